#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (a build folder of their own) and
# runs each: first every stored crash input of tests/fuzz/crashes/<name>/ once, then
# fuzzing for FUZZ_SECONDS from the seeds of tests/fuzz/corpus/<name>/. Any finding fails
# the run; its input lands in <build>/findings/<name>/.
#   FUZZ_SECONDS  fuzzing time per harness (default 5)
#   FUZZ_JOBS     harnesses run at the same time (default 2)
#   FUZZ_ONLY     run only the harnesses named here (blank-separated)
#   FUZZ_TMPDIR   where the harnesses keep their scratch files (default /dev/shm)
#   FUZZ_BUILD_DIR, FUZZ_BUILD_JOBS  build folder (build-fuzz) and build jobs (nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-5}
jobs=${FUZZ_JOBS:-2}
build=${FUZZ_BUILD_DIR:-build-fuzz}
start=$(date +%s)

cmake -S tests/fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-$(nproc)}"
built=$(date +%s)

names=${FUZZ_ONLY:-$(cat "$build/fuzzers.txt")}
mkdir -p "$build/logs"
# The file harnesses write for every input: a memory-backed folder runs them many times faster.
scratch=${FUZZ_TMPDIR:-/dev/shm}
if [ -d "$scratch" ] && [ -w "$scratch" ]; then
  export TMPDIR=$scratch
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One harness: replay, then fuzz. Its output goes to its log; the exit code tells.
run_one() {
  local name=$1 program="$build/fuzz_$1" log="$build/logs/$1.log"
  local crashes="tests/fuzz/crashes/$name" work="$build/corpus/$name" found="$build/findings/$name/"
  mkdir -p "$work" "$found"
  : >"$log"
  if [ -d "$crashes" ] && [ -n "$(ls -A "$crashes")" ]; then
    "$program" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 "$crashes"/* >>"$log" 2>&1 || return 1
  fi
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$found" "$work" "tests/fuzz/corpus/$name" >>"$log" 2>&1
}

declare -A pids=()
failed=()
finish_one() {
  local name=$1
  if wait "${pids[$name]}"; then
    local execs rate
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/logs/$name.log" | tail -1)
    printf 'fuzz %-20s ok   %10s runs %8s/s\n' "$name" "${execs:-?}" "${rate:-?}"
  else
    failed+=("$name")
    printf 'fuzz %-20s FAILED, log: %s\n' "$name" "$build/logs/$name.log"
    tail -40 "$build/logs/$name.log" | sed 's/^/    /'
  fi
  unset "pids[$name]"
}

for name in $names; do
  while [ ${#pids[@]} -ge "$jobs" ]; do
    wait -n || true
    for running in "${!pids[@]}"; do
      kill -0 "${pids[$running]}" 2>/dev/null || finish_one "$running"
    done
  done
  run_one "$name" &
  pids[$name]=$!
done
for running in "${!pids[@]}"; do
  finish_one "$running"
done

end=$(date +%s)
echo "fuzz: build $((built - start)) s, runs $((end - built)) s, ${#failed[@]} finding(s)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Inputs are in $build/findings/<name>/; once mended, keep each in tests/fuzz/crashes/<name>/." >&2
  exit 1
fi
