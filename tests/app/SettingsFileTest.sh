#!/bin/sh
# The program started with a damaged settings file, or a FIFO or a device in its
# place: the window comes up (a FIFO never blocks the start), one warning says what
# happened, the file is kept as zelkon.cfg.broken, and closing the window writes
# fresh settings beside it. A value out of range is refused with one warning and
# no setting aside. Skipped (77) without a display.
zelkon=$1
xwindows=$2
[ -n "$DISPLAY" ] || exit 77
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
unset ZELKON_LOG
status=0
fail() { echo "$*"; status=1; }
. "$(dirname "$0")/WindowWatch.sh"

# run <case> <dialogs>: starts the program on the prepared settings folder, closes the
# dialogs as they come (expecting <dialogs>) and then the main window; sets $dialogs and $code.
run() {
  "$zelkon" >"$dir/out" 2>&1 &
  pid=$!
  watch_windows "$pid" "Zelkon" "$2"
  [ -n "$main" ] || fail "$1: the main window never came up"
  [ -n "$main" ] && "$xwindows" close "$main"
  j=0
  while kill -0 "$pid" 2>/dev/null && [ $j -lt 40 ]; do sleep 0.25; j=$((j + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "$1: the program did not end"
  fi
  wait "$pid"
  code=$?
}

for kind in garbage fifo device; do
  export XDG_CONFIG_HOME="$dir/$kind"
  cfg="$XDG_CONFIG_HOME/Zelkon/zelkon.cfg"
  mkdir -p "$XDG_CONFIG_HOME/Zelkon"
  case $kind in
    garbage) printf 'not the settings of anything' >"$cfg" ;;
    fifo) mkfifo "$cfg" ;;
    device) ln -s /dev/zero "$cfg" ;;
  esac
  run $kind 1
  [ $dialogs -eq 1 ] || fail "$kind: expected one warning, saw $dialogs: $(cat "$dir/out")"
  [ $code -eq 0 ] || fail "$kind: exit code $code: $(cat "$dir/out")"
  case $kind in
    garbage) [ "$(cat "$cfg.broken")" = "not the settings of anything" ] || fail "garbage: the damaged file was not kept" ;;
    fifo) [ -p "$cfg.broken" ] || fail "fifo: the FIFO was not set aside" ;;
    device) [ -L "$cfg.broken" ] || fail "device: the link was not set aside" ;;
  esac
  [ -f "$cfg" ] && [ -s "$cfg" ] && [ ! -L "$cfg" ] || fail "$kind: no fresh settings file written"
  # The fresh file starts the next run without a word.
  run "$kind again" 0
  [ $dialogs -eq 0 ] || fail "$kind: a warning again on the next start"
done

# A good file whose pan sensitivity (int32 after the version and the window state)
# is 500: one warning names it, the default is used and written back.
export XDG_CONFIG_HOME="$dir/garbage"
cfg="$XDG_CONFIG_HOME/Zelkon/zelkon.cfg"
printf '\000\000\001\364' | dd of="$cfg" bs=1 seek=$((8 + 4120 + 16)) conv=notrunc 2>/dev/null
run "pan out of range" 1
[ $dialogs -eq 1 ] || fail "pan out of range: expected one warning, saw $dialogs: $(cat "$dir/out")"
[ -e "$cfg.broken-2" ] && fail "pan out of range: a good file was set aside"
run "pan out of range again" 0
[ $dialogs -eq 0 ] || fail "pan out of range: a warning again on the next start"
exit $status
