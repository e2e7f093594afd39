#!/usr/bin/env bash
# Runs Velmora in the current folder and ends as a script should: 0 when the user closed
# it, non-zero when it did not run or failed. Velmora itself ends with 1 once its window
# has been closed, and with 0 when it stopped at start (another copy runs, or its library
# folder could not be set).
# Velmora gets SIGTERM when this script dies, however it dies (parent-death signal).
#   run-velmora.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
status=0
setpriv --pdeathsig TERM -- "$@" || status=$?
case $status in
  1) exit 0 ;;
  0)
    echo "run-velmora: Velmora stopped at start (another copy is running, or its library" \
         "folder could not be set)" >&2
    exit 1 ;;
  *)
    echo "run-velmora: Velmora ended with status $status" >&2
    exit "$status" ;;
esac
