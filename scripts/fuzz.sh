#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets of every reader of a file a user can
# hand the program with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (build/fuzz) and runs them side by side within about the given wall time (default
# 150 s): as many at once as there are processors, the time split between the rounds.
# Each is seeded with the seed files of the project's own writers, the regression
# inputs of its extension under tests/*/regressions/ and, for databases, the shared
# reference files. A crash, leak, hang or unbounded allocation fails the run; its
# input is left in build/fuzz/artifacts/ and each target's output in build/fuzz/logs/.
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
else
  # A folder configured by an older tree learns of targets added since.
  cmake "$build" >/dev/null
fi
# Only the fuzz targets and the libraries below them.
cmake --build "$build" -j "$jobs" --target fuzz_all

# Reader name (as in fuzz/CMakeLists.txt) and the names of its regression inputs.
targets=(flt:'*.flt' attr:'*.attr' rcp:'*.rcp' rtp:'*.rtp' rmp:'*.rmp' rsp:'*.rsp' rxp:'*.rxp' rlp:'*.rlp'
  macro:'*macro.cfg' settings:'*zelkon.cfg' p3d:'*.p3d' rvmat:'*.rvmat' xpm:'*.xpm')
rm -rf "$build/seeds" "$build/regressions" "$build/logs"
mkdir -p "$build/seeds" "$build/regressions" "$build/logs" "$build/artifacts"
"$build/fuzz/fuzz_seeds" "$build/seeds"
shared=${ZELKON_SHARED_DIR:-$root/../shared}/data/flt

# The readers' scratch files and the program's own temporary files (saves are synced
# to disk) in memory where there is such a folder, which multiplies the runs; in a
# folder of this run, so that what a crashed target leaves there goes with it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/zelkon-fuzz-run-XXXXXX)
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
parallel=$((jobs < ${#targets[@]} ? jobs : ${#targets[@]}))
each=$((seconds * parallel / ${#targets[@]}))
[ "$each" -gt 0 ] || each=1
echo "fuzzing ${#targets[@]} readers, $parallel at a time, ${each} s each"

run_target() {
  local name=$1 pattern=$2
  mkdir -p "$build/corpus/$name" "$build/regressions/$name"
  find "$root/tests" -path '*/regressions/*' -type f -name "$pattern" -exec cp {} "$build/regressions/$name/" \;
  local dirs=("$build/corpus/$name" "$build/seeds/$name" "$build/regressions/$name")
  [ "$name" = flt ] && [ -d "$shared" ] && dirs+=("$shared")
  if "$build/fuzz/${name}_read_fuzz" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "${dirs[@]}" >"$build/logs/$name.log" 2>&1; then
    echo 0 >"$build/logs/$name.rc"
  else
    echo $? >"$build/logs/$name.rc"
  fi
}

running=0
for entry in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "${entry%%:*}" "${entry#*:}" &
  running=$((running + 1))
done
wait || true

failed=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  log="$build/logs/$name.log"
  if [ "$(cat "$build/logs/$name.rc" 2>/dev/null)" = 0 ] && grep -qE "^Done [0-9]+ runs" "$log"; then
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log")"
  else
    failed=1
    tail -n 80 "$log"
    echo "$name: FAILED (log: $log)"
  fi
done
ls "$build/artifacts" | sed 's/^/artifact: /'
exit $failed
