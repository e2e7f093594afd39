#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The tests talk to 127.0.0.1 only; a proxy of the surrounding environment must not step in.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)
JOBS=$jobs bash scripts/test-tsan.sh
# The parsers of outside input under libFuzzer: a few seconds each, stored findings replayed.
bash scripts/fuzz.sh
bash scripts/test-windows.sh
