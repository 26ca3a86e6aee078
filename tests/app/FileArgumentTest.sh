#!/bin/sh
# zelkon <file>: the file name never reaches the toolkit's option parser, which
# would print its option list. The program keeps running with its window up
# until it is ended. Needs a display; skipped (77) without one.
zelkon=$1
[ -n "$DISPLAY" ] || exit 77
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" ZELKON_LOG="$dir/zelkon.log"
status=0
for name in model.flt -display scene.osgt; do
  "$zelkon" "$dir/$name" "$name" >"$dir/out" 2>&1 &
  pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "zelkon $name ended on its own (exit $?)"
    status=1
  else
    kill "$pid"
    wait "$pid" 2>/dev/null
  fi
  if grep -q "options are" "$dir/out"; then
    echo "zelkon $name printed the toolkit's option list:"
    cat "$dir/out"
    status=1
  fi
done
exit $status
