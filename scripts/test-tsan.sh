#!/usr/bin/env bash
# The bot's and the memory-server client's tests built with ThreadSanitizer; any report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_C_FLAGS="-fsanitize=thread -O1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j"$jobs" --target bot_tests memclient_tests fake_tools
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan/qt.supp"
cd build-tsan
# Only the suites of the two programs built here.
suites=$( { tests/bot/bot_tests --gtest_list_tests; tests/memclient/memclient_tests --gtest_list_tests; } |
  grep -v '^ ' | tr -d '.' | sort -u | paste -sd'|')
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600 -R "^(${suites})\\."
