#!/usr/bin/env bash
# Run by demo-session.sh in the prepared working folder: builds Velmora with the stand-in
# service's deployment values (the CMake cache values a real deployment sets to the real
# service's) and runs it there. Ends with 0 when the user closed Velmora (run-velmora.sh).
#
#   demo-velmora.sh SOURCE_DIR BUILD_DIR JOBS
set -euo pipefail
root=$1 build=$2 jobs=$3
cmake -S "$root" -B "$build" \
  -DVELMORA_SERVICE_BASE_URL="$VELMORA_DEMO_BASE_URL" \
  -DVELMORA_SERVICE_PUBLIC_KEY="$VELMORA_DEMO_PUBLIC_KEY" \
  -DVELMORA_MESSENGER_API_BASE="$VELMORA_DEMO_MESSENGER_BASE" >/dev/null
cmake --build "$build" -j"$jobs" --target Velmora
echo "Starting Velmora (simulated setup; log in as \"$VELMORA_DEMO_USER\" / \"$VELMORA_DEMO_PASSWORD\")"
# Velmora finds Nox's files under the user's profile (HOME); only Velmora's own HOME is
# changed, so the build above keeps the user's compiler cache.
if [ -n "${VELMORA_DEMO_PROFILE:-}" ]; then
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" HOME="$VELMORA_DEMO_PROFILE"
fi
exec bash "$root/scripts/run-velmora.sh" "$build/app/Velmora"
