#!/usr/bin/env bash
# scripts/run-velmora.sh turns Velmora's exit status into the script's: a close by the user
# (Velmora ends with 1) is success; a stop at start (0) and any other status are failures.
# The fake program stands in for Velmora and ends with each status in turn.
#   run_velmora_test.sh FAKE_PROGRAM RUN_VELMORA_SCRIPT
set -euo pipefail
fake=$1 script=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$fake" "$dir/Velmora"
export FAKEPROG_DIR="$dir"

expect() {  # Velmora's status, the script's
  printf '[velmora*]\nexit=%s\n' "$1" >"$dir/rules.txt"
  local status=0
  (cd "$dir" && bash "$script" "$dir/Velmora") >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne "$2" ]; then
    echo "Velmora ending with $1: run-velmora.sh ended with $status, not $2" >&2
    cat "$dir/out" >&2
    exit 1
  fi
}
expect 1 0
expect 0 1
grep -q "stopped at start" "$dir/out"
expect 3 3
expect 134 134
echo "run-velmora.sh: every status as expected"
