#!/usr/bin/env bash
# End to end: the file panel is driven by keys alone. Down, End, Insert, Ctrl+A, Escape and
# Ctrl+Shift+C (the copied paths tell what is marked), Enter into a folder and Backspace out
# of it, Ctrl+R for a file made meanwhile, and Tab to the other pane; the saved session names
# where the cursor and the active pane ended up.
#   panel_keys.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/adir" "$files/bdir"
printf 'inner\n' >"$files/bdir/inner.txt"
printf 'c\n' >"$files/c.txt"
printf 'd\n' >"$files/d.txt"

keys() {
  xdotool key --delay 120 "$@"
  sleep 0.8 # the session follows 200 ms after a change
}

copied() {
  : | xclip -selection clipboard
  keys ctrl+shift+c
  xclip -o -selection clipboard 2>/dev/null || true
}

expect_copied() {
  local got
  got=$(copied)
  [ "$got" = "$1" ] || fail "$2: copied '${got//$'\n'/|}', expected '${1//$'\n'/|}'"
}


start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

# Rows: "..", adir, bdir, c.txt, d.txt.
keys Down Insert Insert
expect_copied "$files/adir"$'\n'"$files/bdir" "Insert marks and moves down"
keys Escape End
expect_copied "$files/d.txt" "Escape clears the marks and End reaches the last row"
keys ctrl+a
expect_copied "$files/adir"$'\n'"$files/bdir"$'\n'"$files/c.txt"$'\n'"$files/d.txt" "Ctrl+A marks every entry"
keys Escape Home Down Down Return
sleep 0.5
[ "$(where | cut -d' ' -f1-2)" = "0 $files/bdir" ] || fail "Enter did not open bdir: $(where)"
keys BackSpace
sleep 0.5
[ "$(where)" = "0 $files bdir" ] || fail "Backspace did not return to the parent with bdir under the cursor: $(where)"
printf 'e\n' >"$files/e.txt"
keys ctrl+r
sleep 0.5
keys End
expect_copied "$files/e.txt" "Ctrl+R did not list the new file"
keys Tab
[ "$(where | cut -d' ' -f1)" = 1 ] || fail "Tab did not make the right pane active: $(where)"
close_and_wait
echo "panel keys e2e: ok"
