#!/bin/sh
# Runs one Windows program under wine for ctest. Wine hands its own standard error on to
# every program started inside, whatever handles that program was given; a test's child
# that outlives the test would keep ctest's pipe open and ctest would wait for it. So
# the output goes through files, passed on once the program itself has ended.
#   run-under-wine.sh [--dll-dir DIR] [--qtest-log] PROGRAM [ARGUMENTS...]
# --dll-dir: a build-machine folder of DLLs the program loads (Qt and the compiler's).
# --qtest-log: a Qt Test program. Without a console it sends its log to the debugger
#   channel instead of standard output, so it writes a log file, printed afterwards.
qtest_log=
while :; do
  case "${1:-}" in
    --dll-dir)
      WINEPATH="Z:$(printf '%s' "$2" | tr / '\\')${WINEPATH:+;$WINEPATH}"
      export WINEPATH
      shift 2 ;;
    --qtest-log) qtest_log=1; shift ;;
    *) break ;;
  esac
done
wine=${VELMORA_WINE:-}
if [ -z "$wine" ]; then
  wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
fi
# On a loaded machine wine now and then fails a process start with ERROR_INTERNAL_ERROR
# (1359), which Windows does not give for a program that exists. The process layer, the
# tests' own starts and the memory-server client name such a failure on standard error:
# a failed program that shows one runs once more, both runs' output kept. Any other
# failure stands. A failed program that wrote nothing at all never ran: wine did not start
# it, which it also does now and then on a loaded machine; it runs once more too.
wine_start_failure='(CreateProcess|create process).*[Ee]rror:? 1359([^0-9]|$)'

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-run.XXXXXX") || exit 1
run_once() {
  rm -f "$dir/out" "$dir/err" "$dir/log.txt"
  if [ -n "$qtest_log" ]; then
    "$wine" "$@" -o "Z:$(printf '%s' "$dir/log.txt" | tr / '\\'),txt" >"$dir/out" 2>"$dir/err" </dev/null
  else
    "$wine" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  fi
  status=$?
  cat "$dir/out"
  [ -z "$qtest_log" ] || cat "$dir/log.txt" 2>/dev/null
  cat "$dir/err" >&2
}
run_once "$@"
if [ "$status" != 0 ]; then
  if cat "$dir/out" "$dir/err" "$dir/log.txt" 2>/dev/null | grep -Eq "$wine_start_failure"; then
    echo "run-under-wine: wine failed a process start (error 1359); running the program once more" >&2
    run_once "$@"
  elif [ -z "$(cat "$dir/out" "$dir/err" "$dir/log.txt" 2>/dev/null)" ]; then
    echo "run-under-wine: the program wrote nothing and ended with $status (wine did not start it); running it once more" >&2
    run_once "$@"
  fi
fi
rm -rf "$dir"
exit $status
