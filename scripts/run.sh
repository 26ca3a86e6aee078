#!/usr/bin/env bash
# Installs what is missing, builds Zelkon (a Release build in build/release) and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DZELKON_BUILD_TESTS=OFF
exec "$root/build/release/app/zelkon" "$@"
