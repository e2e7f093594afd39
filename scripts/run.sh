#!/usr/bin/env bash
# Installs what is needed, builds everything and starts Velmora.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ -x build/app/Velmora ]; then
  exec build/app/Velmora
fi
echo "Built. The Velmora program is not part of this build yet."
