#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer target of the database reader and writer
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz) and runs
# it for the given time (default 150 s), seeded with the seed databases, the
# regression inputs and the shared reference files. A crash, leak, hang or
# unbounded allocation fails the run; its input is left in build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-150}
[ "$seconds" -gt 0 ] || { echo "fuzz run skipped"; exit 0; }
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz run skipped: clang++ is not installed"
  exit 0
fi
build="$root/build/fuzz"
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DZELKON_SANITIZE=ON -DZELKON_BUILD_FUZZ=ON -DZELKON_BUILD_TESTS=OFF >/dev/null
fi
# Only the fuzz targets and the libraries below them.
cmake --build "$build" -j "$jobs" --target flt_read_fuzz flt_fuzz_seeds
mkdir -p "$build/seeds" "$build/corpus" "$build/artifacts"
"$build/fuzz/flt_fuzz_seeds" "$build/seeds"
seeds=("$build/seeds" "$root/tests/fltapi/regressions")
shared=${ZELKON_SHARED_DIR:-$root/../shared}/data/flt
[ -d "$shared" ] && seeds+=("$shared")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/fuzz/flt_read_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "${seeds[@]}"
