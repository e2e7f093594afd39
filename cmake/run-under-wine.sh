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
# (1359), which Windows does not give for a program that exists; inside cmd.exe the same
# failure ends cmd with 9009 and a complaint that the program is not known, with no code.
# The process layer, the tests' own starts and the memory-server client name such a
# failure in their output (the process layer names cmd's 9009 as well). Only
# what that failure touched runs once more, both runs' output kept: of a GoogleTest program
# the failed cases whose own output (from their "[ RUN ]" line to their result line) shows
# it, and only when every failed case does; any other program as a whole. Any other failure
# stands. A failed program that wrote nothing at all never ran: wine did not start it,
# which it also does now and then on a loaded machine; it runs once more too, as does one
# whose only output is the complaint of wine's start.exe that it could not start it
# ("ShellExecuteEx failed: File not found." for a program that is there).
wine_did_not_start='^(Application could not be started, or no application associated with the specified file\.|ShellExecuteEx failed: .*)$'
wine_start_failure='(CreateProcess|create process).*[Ee]rror:? 1359([^0-9]|$)|cmd[.]exe could not start the program of its line'

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-run.XXXXXX") || exit 1
# Standard output and error go to one file, so a case's lines stay in the order written;
# a listing of GoogleTest cases keeps its standard output to itself, as ctest reads it.
merge_output=1
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && merge_output=
done
run_once() {
  rm -f "$dir/out" "$dir/err" "$dir/log.txt"
  : >"$dir/err"
  if [ -n "$qtest_log" ]; then
    "$wine" "$@" -o "Z:$(printf '%s' "$dir/log.txt" | tr / '\\'),txt" >"$dir/out" 2>"$dir/err" </dev/null
  elif [ -n "$merge_output" ]; then
    "$wine" "$@" >"$dir/out" 2>&1 </dev/null
  else
    "$wine" "$@" >"$dir/out" 2>"$dir/err" </dev/null
  fi
  status=$?
  cat "$dir/out"
  [ -z "$qtest_log" ] || cat "$dir/log.txt" 2>/dev/null
  cat "$dir/err" >&2
}

# Of a GoogleTest run's output: "gtest CASE:CASE..." when every failed case shows wine's
# failed start in its own lines, "gtest-other" when a failed case does not (or one never
# ended), nothing for any other program's output.
cases_to_run_again() {
  awk -v pattern="$wine_start_failure" '
    { sub(/\r$/, "") }  # a Windows program ends its lines with a carriage return too
    /^\[ RUN      \] / { current = $4; shown = 0; gtest = 1; next }
    /^\[       OK \] / { current = ""; next }
    /^\[  FAILED  \] .* \([0-9]+ ms\)$/ {
      if (current == "") next
      if (shown) again = again (again == "" ? "" : ":") current; else other = 1
      current = ""
      next
    }
    current != "" && $0 ~ pattern { shown = 1 }
    END {
      if (!gtest) exit
      if (current != "" || other) print "gtest-other"
      else if (again != "") print "gtest " again
    }' "$@"
}

run_once "$@"
if [ "$status" != 0 ]; then
  output_files=
  for file in "$dir/out" "$dir/err" "$dir/log.txt"; do
    [ -f "$file" ] && output_files="$output_files $file"
  done
  # shellcheck disable=SC2086
  again=$(cases_to_run_again $output_files)
  if [ -z "$(cat $output_files)" ]; then
    echo "run-under-wine: the program wrote nothing and ended with $status (wine did not start it); running it once more" >&2
    run_once "$@"
  elif [ -z "$(cat $output_files | tr -d '\r' | grep -v '^$' | grep -Ev "$wine_did_not_start")" ]; then
    echo "run-under-wine: wine's start.exe could not start the program (status $status); running it once more" >&2
    run_once "$@"
  elif [ "${again%% *}" = gtest ]; then
    echo "run-under-wine: wine failed a process start (error 1359, or cmd.exe's 9009) in ${again#gtest }; running those cases once more" >&2
    run_once "$@" "--gtest_filter=${again#gtest }"
  elif [ -z "$again" ] && cat $output_files | grep -Eq "$wine_start_failure"; then
    echo "run-under-wine: wine failed a process start (error 1359, or cmd.exe's 9009); running the program once more" >&2
    run_once "$@"
  fi
fi
rm -rf "$dir"
exit $status
