#!/bin/sh
# Runs cmake/run-under-wine.sh over a fake wine that plays a scripted run of a test program
# and records the arguments of each run; checks which runs happen and the final status.
#   run_under_wine_test.sh RUNNER
runner=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/run-under-wine-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The fake wine: run N plays "$work/play.N" (a shell fragment; missing: passes quietly).
cat >"$work/wine" <<'FAKE'
#!/bin/sh
shift  # the program
n=$(( $(cat "$FAKE_WINE_DIR/runs" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$FAKE_WINE_DIR/runs"
echo "$*" >"$FAKE_WINE_DIR/arguments.$n"
[ -f "$FAKE_WINE_DIR/play.$n" ] || exit 0
. "$FAKE_WINE_DIR/play.$n"
FAKE
chmod +x "$work/wine"

passed=0
failed=0
# check NAME EXPECTED_STATUS EXPECTED_RUNS EXPECTED_SECOND_ARGUMENTS [RUNNER ARGUMENTS...]
check() {
  name=$1 want_status=$2 want_runs=$3 want_second=$4
  shift 4
  VELMORA_WINE="$work/wine" FAKE_WINE_DIR="$work" sh "$runner" program.exe "$@" \
    >"$work/stdout" 2>"$work/stderr"
  status=$?
  runs=$(cat "$work/runs" 2>/dev/null || echo 0)
  second=$(cat "$work/arguments.2" 2>/dev/null)
  if [ "$status" = "$want_status" ] && [ "$runs" = "$want_runs" ] && [ "$second" = "$want_second" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: status $status (want $want_status), runs $runs (want $want_runs)," \
      "second run's arguments '$second' (want '$want_second')"
    sed 's/^/    /' "$work/stdout" "$work/stderr"
  fi
  rm -f "$work"/runs "$work"/arguments.* "$work"/play.*
}

start_failure='echo "CreateProcess error 1359" >&2'

# 1. The one failed case showed wine's failed start: only it runs again, and passes.
cat >"$work/play.1" <<PLAY
echo "[==========] Running 2 tests"
echo "[ RUN      ] Suite.StartsAdb"
$start_failure
echo "[  FAILED  ] Suite.StartsAdb (3 ms)"
echo "[ RUN      ] Suite.Other"
echo "[       OK ] Suite.Other (1 ms)"
echo "[  FAILED  ] Suite.StartsAdb"
exit 1
PLAY
check "only the case with wine's failed start" 0 2 "--gtest_filter=Suite.StartsAdb"

# 1b. The same when wine's failed start came inside cmd.exe, as the process layer names it.
cat >"$work/play.1" <<PLAY
echo "[ RUN      ] Suite.ReadsFocus"
echo "[system] cmd.exe could not start the program of its line (status 9009)" >&2
echo "[  FAILED  ] Suite.ReadsFocus (3 ms)"
exit 1
PLAY
check "a case with cmd.exe's failed start" 0 2 "--gtest_filter=Suite.ReadsFocus"

# 1c. The same with the line ends a Windows program writes (carriage return, line feed),
# for a run of that one case, as ctest runs each case there.
cat >"$work/play.1" <<'PLAY'
printf '[ RUN      ] Suite.StartsAdb\r\n'
printf '[adb] CreateProcess() failure, error 1359\r\n'
printf '[  FAILED  ] Suite.StartsAdb (3 ms)\r\n'
printf '[  FAILED  ] Suite.StartsAdb\r\n'
exit 1
PLAY
check "a Windows program's line ends" 0 2 "--gtest_filter=Suite.StartsAdb"

# 2. A real failure beside wine's failed start: nothing runs again, the failure stands.
cat >"$work/play.1" <<PLAY
echo "[ RUN      ] Suite.StartsAdb"
$start_failure
echo "[  FAILED  ] Suite.StartsAdb (3 ms)"
echo "[ RUN      ] Suite.Real"
echo "Expected: 3, actual: 4"
echo "[  FAILED  ] Suite.Real (1 ms)"
exit 1
PLAY
check "a real failure beside it" 1 1 ""

# 3. Wine's failed start in a case that passed; another case failed on its own.
cat >"$work/play.1" <<PLAY
echo "[ RUN      ] Suite.StartsAdb"
$start_failure
echo "[       OK ] Suite.StartsAdb (3 ms)"
echo "[ RUN      ] Suite.Real"
echo "[  FAILED  ] Suite.Real (1 ms)"
exit 1
PLAY
check "the text in a passed case" 1 1 ""

# 4. The second run's own failure is the result.
cat >"$work/play.1" <<PLAY
echo "[ RUN      ] Suite.StartsAdb"
$start_failure
echo "[  FAILED  ] Suite.StartsAdb (3 ms)"
exit 1
PLAY
echo 'exit 1' >"$work/play.2"
check "a second run that fails again" 1 2 "--gtest_filter=Suite.StartsAdb"

# 5. A case that never ended (the program crashed in it) is no wine start failure.
cat >"$work/play.1" <<PLAY
echo "[ RUN      ] Suite.StartsAdb"
$start_failure
echo "[  FAILED  ] Suite.StartsAdb (3 ms)"
echo "[ RUN      ] Suite.Crashes"
exit 3
PLAY
check "a case that never ended" 3 1 ""

# 6. A program that is no GoogleTest program runs again as a whole.
printf '%s\nexit 1\n' "$start_failure" >"$work/play.1"
check "another program" 0 2 "--flag"  --flag

# 7. A program that wrote nothing at all runs again as a whole.
echo 'exit 1' >"$work/play.1"
check "a program that wrote nothing" 0 2 ""

# 7b. A program of which wine's start.exe said it could not start it runs again as a whole.
cat >"$work/play.1" <<'PLAY'
printf 'Application could not be started, or no application associated with the specified file.\r\nShellExecuteEx failed: File not found.\r\n' >&2
exit 1
PLAY
check "a program wine's start.exe did not start" 0 2 ""

# 7c. A program that failed on its own after that complaint's words is not run again.
cat >"$work/play.1" <<'PLAY'
echo "ShellExecuteEx failed: File not found." >&2
echo "FAIL!  : Test::case() a real failure"
exit 1
PLAY
check "a real failure beside those words" 1 1 ""

# 8. A listing of the cases keeps standard error out of standard output.
printf 'echo "Suite."\necho "  Case"\necho "noise" >&2\n' >"$work/play.1"
VELMORA_WINE="$work/wine" FAKE_WINE_DIR="$work" sh "$runner" program.exe --gtest_list_tests \
  >"$work/stdout" 2>/dev/null
if [ "$(cat "$work/stdout")" = "$(printf 'Suite.\n  Case')" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: a listing's standard output holds: $(cat "$work/stdout")"
fi
rm -f "$work"/runs "$work"/arguments.* "$work"/play.*

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
