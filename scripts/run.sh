#!/usr/bin/env bash
# Installs what is needed, builds Velmora and opens it on this machine against a SIMULATED
# setup: a stand-in web service on 127.0.0.1 and simulated emulator instances running a
# simulated game (scripts/demo-session.sh). The stand-ins stop when Velmora exits.
#
#   VELMORA_DEMO_DIR        state and build folder (default build-demo)
#   VELMORA_DEMO_PORT       the stand-in service's port, built into this Velmora (default 18443)
#   VELMORA_DEMO_INSTANCES  simulated instances (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
state=${VELMORA_DEMO_DIR:-$root/build-demo}
port=${VELMORA_DEMO_PORT:-18443}
instances=${VELMORA_DEMO_INSTANCES:-3}
jobs=${JOBS:-$(nproc)}
build="$state/build"

WITH_WINDOWS=0 bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs" --target velmora_webservice_program velmora_gamesim_program

exec scripts/demo-session.sh --state "$state" --port "$port" --instances "$instances" \
  --service "$build/tests/webservice/velmora_webservice" \
  --gamesim "$build/tests/gamesim/velmora_gamesim" \
  --bin "$build/app/bin" \
  -- bash "$root/scripts/demo-velmora.sh" "$root" "$build" "$jobs"
