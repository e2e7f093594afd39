#!/usr/bin/env bash
# Runs ctest on a small, busy machine: only the cores in CORES (default 0,1), with LOOPS busy loops
# (default 3) on each of them, and as many test jobs as cores. Prints ctest's output and the wall time.
#   scripts/ctest-under-load.sh BUILD_DIR [ctest arguments...]   e.g. scripts/ctest-under-load.sh build -R EndToEnd
set -u
build=${1:?usage: ctest-under-load.sh BUILD_DIR [ctest arguments...]}; shift
cores=${CORES:-0,1}
loops=${LOOPS:-3}
IFS=, read -r -a list <<<"$cores"
hogs=()
cleanup() { [ ${#hogs[@]} -gt 0 ] && kill "${hogs[@]}" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT INT TERM
for c in "${list[@]}"; do
  for ((i = 0; i < loops; i++)); do taskset -c "$c" sh -c 'while :; do :; done' & hogs+=($!); done
done
start=$(date +%s)
(cd "$build" && QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} taskset -c "$cores" \
  ctest -j"${#list[@]}" --output-on-failure --timeout 900 "$@")
rc=$?
echo "ctest-under-load.sh: cores $cores, $loops busy loops each, exit $rc, $(( $(date +%s) - start )) s"
exit $rc
