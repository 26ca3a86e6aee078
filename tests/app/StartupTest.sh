#!/bin/sh
# The program from outside: without a display the record-size dump and script mode
# run and end; on a display `zelkon a.flt bad.flt c.flt` opens a and c, warns once
# about bad.flt, names c in its title, and closing the window exits 0 and writes
# the settings file. Skipped (77) without a display or the shared reference files.
zelkon=$1
xwindows=$2
data=${3:-}
[ -n "${ZELKON_SHARED_DIR:-}" ] && data="$ZELKON_SHARED_DIR/data/flt"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config"
unset ZELKON_LOG
status=0
fail() { echo "$*"; status=1; }
. "$(dirname "$0")/WindowWatch.sh"

# Neither path opens the display: with none set they must still do their work.
out=$(env -u DISPLAY ZELKON_DEBUG_STRUCT_SIZES= "$zelkon" 2>&1) || fail "struct-size dump failed: $out"
echo "$out" | grep -q "no display" && fail "struct-size dump wanted a display"
[ -n "$out" ] || fail "struct-size dump printed nothing"
out=$(env -u DISPLAY "$zelkon" "$dir/script.lua" 2>&1)
code=$?
echo "$out" | grep -q "no display" && fail "script mode wanted a display"
echo "$out" | grep -q "FAILED TO EXECUTE $dir/script.lua." || fail "script mode printed: $out"
[ $code -ne 0 ] || fail "a script that could not run exited 0"

[ -n "$DISPLAY" ] || exit $([ $status -eq 0 ] && echo 77 || echo 1)
[ -n "$data" ] && [ -f "$data/osg/cow.flt" ] && [ -f "$data/osg/glider.flt" ] || exit $([ $status -eq 0 ] && echo 77 || echo 1)
cp "$data/osg/cow.flt" "$dir/a.flt"
cp "$data/osg/glider.flt" "$dir/c.flt"
echo "not an OpenFlight file" > "$dir/bad.flt"

"$zelkon" "$dir/a.flt" "$dir/bad.flt" "$dir/c.flt" >"$dir/out" 2>&1 &
pid=$!
# The messages about the files are closed as they come.
watch_windows "$pid" "Zelkon - $dir/c.flt" 3
[ -n "$main" ] || fail "the title never named c.flt: $(cat "$dir/windows")"
# cow.flt and glider.flt are converted from 16.1 (one notice each), bad.flt warns once.
[ $dialogs -eq 3 ] || fail "expected 3 dialogs (two conversion notices, one warning), saw $dialogs"
[ -n "$main" ] && "$xwindows" close "$main"
j=0
while kill -0 "$pid" 2>/dev/null && [ $j -lt 40 ]; do sleep 0.25; j=$((j + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  fail "closing the main window did not end the program"
fi
wait "$pid"
code=$?
[ $code -eq 0 ] || fail "exit code $code after closing the window: $(cat "$dir/out")"
[ -s "$XDG_CONFIG_HOME/Zelkon/zelkon.cfg" ] || fail "no settings file written"
exit $status
