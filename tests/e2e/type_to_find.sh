#!/usr/bin/env bash
# End to end: typing a name's first letters in the file panel puts the cursor on the first
# entry that starts with them (any case); letters more than 900 ms apart start a new search;
# a letter that matches nothing leaves the cursor. Ctrl+Shift+C
# (the copied path) tells where the cursor is.
#   type_to_find.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/Reports"
for name in alpha readme.md report.txt zeta.txt; do printf '%s\n' "$name" >"$files/$name"; done

cursor_path() {
  : | xclip -selection clipboard
  xdotool key ctrl+shift+c
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null || true
}
expect_cursor() {
  local got
  got=$(cursor_path)
  [ "$got" = "$files/$1" ] || fail "$2: the cursor is on '$got', expected '$files/$1'"
}

start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

# Folders list first: "re" finds the folder Reports, "rea" (typed at once) readme.md.
xdotool type --delay 80 "re"
sleep 0.3
expect_cursor Reports "typing re"
sleep 1.2
xdotool type --delay 80 "rea"
sleep 0.3
expect_cursor readme.md "typing rea"
# After a pause the search starts again: "z" alone.
sleep 1.2
xdotool type --delay 80 "z"
sleep 0.3
expect_cursor zeta.txt "typing z after a pause"
# No match keeps the cursor.
sleep 1.2
xdotool type --delay 80 "q"
sleep 0.3
expect_cursor zeta.txt "typing q, which matches nothing"
close_and_wait
