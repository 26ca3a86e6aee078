#!/usr/bin/env bash
# Installs what is missing, builds Zelkon and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKON_BUILD_TESTS=OFF
exec "$root/build/release/app/zelkon" "$@"
