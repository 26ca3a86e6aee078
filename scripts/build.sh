#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures (once) and builds incrementally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
jobs=${ZELKON_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" "$@"
else
  cmake "$dir" "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs"
