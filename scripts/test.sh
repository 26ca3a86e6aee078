#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite (arguments go to its
# ctest), runs the tests of threaded code again under ThreadSanitizer, and fuzzes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
build="$root/build/asan"
# Line tables are all a sanitizer's report needs, and they cost a third less to
# compile and link than full debug information. -Og keeps assertions and what a report
# names, takes a quarter longer to compile than -O0, and runs the tests in two thirds of
# the time; it also halves the sanitizers' data that every test's process sets up and
# scans. (-O1 took twice as long to compile, for no more gain.)
debug_flags=(-DCMAKE_C_FLAGS_DEBUG="-g1 -Og" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og")
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DZELKON_SANITIZE=ON -DZELKON_BUILD_TESTS=ON "${debug_flags[@]}"
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 can take a block of dynamic
# thread-local storage (Mesa's, for one) for an old glibc header, and LeakSanitizer's
# thread then crashes at exit ("Tracer caught signal 11") in tests that passed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One test more than processors: the tests that show windows share one display and run
# one at a time, and they leave a part of their processor idle while they wait on it.
jobs=$(( $(nproc 2>/dev/null || echo 2) + 1 ))
# Parallel loops run on three threads in every test, whatever the machine has, so that
# the tests run side by side and a two-core machine runs them as a large one does.
export ZELKON_THREADS=${ZELKON_THREADS:-3}
# Tests that need a display run under a virtual X server; the rest never open one.
# The server is told not to reset when its last client goes: a reset drops a client
# that connects meanwhile, and with tests starting and ending side by side one would
# fail with "Can't open display".
xvfb_args="-screen 0 1600x1000x24 -noreset"
ctest_display() {
  if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "$xvfb_args" ctest "$@"
  else
    ctest "$@"
  fi
}
# Runs ctest in the current directory. Should LeakSanitizer's own thread still crash at
# a process's exit ("Tracer caught signal") after every check of the test has passed,
# and that crash be the only thing that failed, those tests run once more.
run_ctest() {
  local log rc=0
  log=$(mktemp)
  ctest_display --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || rc=$?
  if [ "$rc" -ne 0 ]; then
    local failed crashed
    failed=$(grep -cE '^[[:space:]]*[0-9]+ - .*\((Failed|SEGFAULT|Subprocess aborted|Child aborted|Exception)\)' "$log" || true)
    crashed=$(grep -c 'LeakSanitizer has encountered a fatal error' "$log" || true)
    if [ "$failed" -gt 0 ] && [ "$failed" -eq "$crashed" ] && ! grep -qE '\[  FAILED  \]|ERROR: AddressSanitizer|runtime error:' "$log"; then
      echo "LeakSanitizer crashed at exit in $failed passing test(s): running them again"
      rc=0
      ctest_display --output-on-failure --rerun-failed || rc=$?
    fi
  fi
  rm -f "$log"
  return "$rc"
}
cd "$build"
run_ctest "$@"

# The tests of threaded code under ThreadSanitizer, in a directory of their own: the
# tests' CMake files build each test program there only from its files that hold such
# tests (ZELKON_THREADED_TESTS names them); those that show windows (a worker opening
# while the window moves) run on a virtual display. The parallel layer's grain is
# lowered to one, so that small inputs run their loops in parallel parts too.
tsan="$root/build/tsan"
# The list of threaded tests is taken afresh from the tests' CMake files on every run
# (-U): a cached list would leave out the tests added since the directory was made.
"$root/scripts/build.sh" "$tsan" -DCMAKE_BUILD_TYPE=Debug -DZELKON_SANITIZE=thread \
  -DZELKON_BUILD_TESTS=ON -UZELKON_THREADED_TESTS "${debug_flags[@]}"
threaded=$(sed -n 's/^ZELKON_THREADED_TESTS:STRING=//p' "$tsan/CMakeCache.txt")
(
  cd "$tsan"
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}
  export ZELKON_PARALLEL_GRAIN=1
  run_ctest -R "$threaded"
)

# A bounded fuzz run of every file reader, built with clang in a
# directory of its own. ZELKON_FUZZ_SECONDS=0 skips it.
# Its own output (thousands of lines) goes to a log that is shown only when it fails.
fuzz_log="$root/build/fuzz-run.log"
mkdir -p "$root/build"
if "$root/scripts/fuzz.sh" "${ZELKON_FUZZ_SECONDS:-150}" >"$fuzz_log" 2>&1; then
  if ! grep -E "^fuzz run skipped" "$fuzz_log"; then
    grep -E ": Done [0-9]+ runs" "$fuzz_log" || true
    echo "fuzz run clean (log: $fuzz_log)"
  fi
else
  tail -n 200 "$fuzz_log"
  echo "fuzz run FAILED (log: $fuzz_log)"
  exit 1
fi

