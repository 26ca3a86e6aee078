#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/asan"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DZELKON_SANITIZE=ON -DZELKON_BUILD_TESTS=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc 2>/dev/null || echo 2)
cd "$build"
# Tests that need a display run under a virtual X server; the rest never open one.
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" "$@"
else
  ctest --output-on-failure -j "$jobs" "$@"
fi

# A bounded fuzz run of the database reader and writer, built with clang in a
# directory of its own. ZELKON_FUZZ_SECONDS=0 skips it.
# Its own output (thousands of lines) goes to a log that is shown only when it fails.
fuzz_log="$root/build/fuzz-run.log"
mkdir -p "$root/build"
if "$root/scripts/fuzz.sh" "${ZELKON_FUZZ_SECONDS:-150}" >"$fuzz_log" 2>&1; then
  if ! grep -E "^fuzz run skipped" "$fuzz_log"; then
    grep -E "^Done [0-9]+ runs" "$fuzz_log" || true
    echo "fuzz run clean (log: $fuzz_log)"
  fi
else
  tail -n 200 "$fuzz_log"
  echo "fuzz run FAILED (log: $fuzz_log)"
  exit 1
fi

