#!/bin/sh
# Script mode from outside, without a display: `zelkon t.lua x 5` prints what the
# script prints and "Executed t.lua.", exit 0; a failing script prints "FAILED TO
# EXECUTE", the error, exits non-zero and logs "ERROR: " to ZELKON_LOG; output
# without line feeds when ZELKON_NO_LINE_FEED is on.
zelkon=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config"
unset ZELKON_LOG ZELKON_NO_LINE_FEED DISPLAY
status=0
fail() { echo "$*"; status=1; }
cd "$dir" || exit 1

cat >t.lua <<'LUA'
print("args", arg[1], arg[2], type(arg[2]), arg[0])
print(zelk.getVersion(), ZELK_PATH_TO_SCRIPT == "")
LUA
out=$("$zelkon" t.lua x 5 2>&1)
code=$?
[ $code -eq 0 ] || fail "a good script exited $code: $out"
expected="args x 5 string t.lua
2.9 true
Executed t.lua."
[ "$out" = "$expected" ] || fail "a good script printed: $out"

mkdir sub
printf 'print("before")\nlocal t = nil\nt.x = 1\n' >sub/bad.lua
out=$(ZELKON_LOG="$dir/log" "$zelkon" sub/bad.lua 2>"$dir/err")
code=$?
[ $code -ne 0 ] || fail "a failing script exited 0"
[ "$out" = "before" ] || fail "a failing script printed on standard output: $out"
grep -q "^FAILED TO EXECUTE sub/bad.lua.$" "$dir/err" || fail "no FAILED TO EXECUTE line: $(cat "$dir/err")"
grep -q "sub/bad.lua:3: attempt to index" "$dir/err" || fail "the error was not printed: $(cat "$dir/err")"
grep -q "^before$" "$dir/log" || fail "the log lacks the output: $(cat "$dir/log")"
grep -q "^ERROR: sub/bad.lua:3: attempt to index" "$dir/log" || fail "the log lacks the ERROR line: $(cat "$dir/log")"

# An error object that is no text, and a script that cannot be read.
printf 'error({})\n' >table.lua
"$zelkon" table.lua 2>"$dir/err" >/dev/null && fail "error({}) exited 0"
grep -qx "UNDEFINED ERROR MESSAGE" "$dir/err" || fail "error({}) reported: $(cat "$dir/err")"
"$zelkon" missing.lua 2>"$dir/err" >/dev/null && fail "a missing script exited 0"
grep -q "cannot open missing.lua" "$dir/err" || fail "a missing script reported: $(cat "$dir/err")"

printf 'print("a")\nprint("b")\n' >two.lua
out=$(ZELKON_NO_LINE_FEED=on ZELKON_LOG="$dir/log2" "$zelkon" two.lua 2>&1)
[ "$out" = "abExecuted two.lua." ] || fail "without line feeds the output was: $out"
[ "$(cat "$dir/log2")" = "ab" ] || fail "without line feeds the log was: $(cat "$dir/log2")"
exit $status
