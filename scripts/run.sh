#!/usr/bin/env bash
# Installs what is needed, builds Velmora and opens it on this machine against a SIMULATED
# setup: a stand-in web service on 127.0.0.1 and simulated emulator instances running a
# simulated game (scripts/demo-session.sh). The stand-ins stop when Velmora exits, and
# with this script however it ends. One session per state folder: a second start there
# refuses at once and changes nothing.
#
#   VELMORA_DEMO_DIR        state and build folder (default build-demo in the checkout; a
#                           relative folder is taken from the current folder)
#   VELMORA_DEMO_PORT       the stand-in service's port, built into this Velmora (default 18443)
#   VELMORA_DEMO_INSTANCES  simulated instances (default 3)
#   VELMORA_DEMO_EMULATOR   LDPlayer (default) or NoxPlayer: which emulator is simulated
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${VELMORA_DEMO_DIR:-$root/build-demo}
port=${VELMORA_DEMO_PORT:-18443}
instances=${VELMORA_DEMO_INSTANCES:-3}
emulator=${VELMORA_DEMO_EMULATOR:-LDPlayer}
jobs=${JOBS:-$(nproc)}
mkdir -p "$state"
state=$(cd "$state" && pwd)
build="$state/build"

# Taken before anything is built or installed; demo-session.sh, which this script becomes,
# keeps it.
source "$root/scripts/demo-lock.sh"
take_demo_lock "$state" || exit 1
export VELMORA_DEMO_LOCK_FD=$demo_lock_fd

cd "$root"
WITH_WINDOWS=0 bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs" --target velmora_webservice_program velmora_gamesim_program

exec scripts/demo-session.sh --state "$state" --port "$port" --instances "$instances" \
  --emulator "$emulator" \
  --service "$build/tests/webservice/velmora_webservice" \
  --gamesim "$build/tests/gamesim/velmora_gamesim" \
  --bin "$build/app/bin" \
  -- bash "$root/scripts/demo-velmora.sh" "$root" "$build" "$jobs"
