#!/bin/sh
# The program from outside, on X servers of its own: `zelkon cow.flt` (a 16.1 file)
# says that it converted the file while it opens, and that box stays above the main
# window, also once the start-up picture has gone, without a window manager and
# with one (openbox). Skipped (77) without Xvfb or the shared reference files; the
# window-manager half without openbox.
zelkon=$1
xwindows=$2
data=${3:-}
[ -n "${ZELKON_SHARED_DIR:-}" ] && data="$ZELKON_SHARED_DIR/data/flt"
command -v Xvfb >/dev/null 2>&1 || exit 77
[ -n "$data" ] && [ -f "$data/osg/cow.flt" ] || exit 77
dir=$(mktemp -d) || exit 1
server=""
manager=""
program=""
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
cleanup() {
  stop "$program"
  stop "$manager"
  stop "$server"
  rm -rf "$dir"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$dir/config"
unset ZELKON_LOG
cp "$data/osg/cow.flt" "$dir/cow.flt"
status=0
fail() { echo "$*"; status=1; }

# The line number of the first window of `stacking` (bottom first) that matches.
line_of() { grep -n "$1" "$dir/stacking" | head -n 1 | cut -d: -f1; }

run_case() {
  wm=$1
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
  server=$!
  i=0
  while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$dir/display" ] || { fail "$wm: no X server"; stop "$server"; server=""; return; }
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
  if [ "$wm" = openbox ]; then
    openbox >/dev/null 2>&1 &
    manager=$!
    i=0
    # Its window list on the root window says it runs.
    while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && [ $i -lt 100 ]; do
      sleep 0.1
      i=$((i + 1))
    done
  fi

  "$zelkon" "$dir/cow.flt" >"$dir/out" 2>&1 &
  program=$!
  # Until the main window and the box are up and the start-up picture (320 x 200,
  # untitled) has gone; then the order holds for another second.
  seen=0
  checked=0
  i=0
  while [ $i -lt 240 ] && kill -0 "$program" 2>/dev/null; do
    i=$((i + 1))
    sleep 0.25
    "$xwindows" stacking | awk -v pid="$program" '$2 == pid' >"$dir/stacking"
    main=$(line_of " Zelkon - $dir/cow.flt\$")
    box=$(grep -n " Zelkon\$" "$dir/stacking" | awk '{ split($0, f, " "); if (f[4] != 55) print }' | head -n 1 | cut -d: -f1)
    splash=$(grep -c " 320 200 \$" "$dir/stacking")
    [ -n "$main" ] && [ -n "$box" ] && [ "$splash" -eq 0 ] || continue
    seen=$((seen + 1))
    if [ "$box" -lt "$main" ]; then
      fail "$wm: the message box is below the main window: $(cat "$dir/stacking")"
      break
    fi
    [ $seen -ge 4 ] && { checked=1; break; }
  done
  [ $checked -eq 1 ] || [ $status -ne 0 ] || fail "$wm: never saw the box over the main window: $(cat "$dir/stacking") $(cat "$dir/out")"
  grep -q "Converted cow.flt" "$dir/out" && fail "$wm: the conversion notice went to the log, not to a box"
  stop "$program"
  program=""
  stop "$manager"
  manager=""
  stop "$server"
  server=""
}

run_case none
command -v openbox >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1 && run_case openbox
exit $status
