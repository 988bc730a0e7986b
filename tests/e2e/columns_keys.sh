#!/usr/bin/env bash
# End to end: the Columns presentation (Ctrl+4) by keys. A folder under the cursor opens as
# the next column; Right steps into it and Left back out; a file under the cursor leaves no
# column behind it, so Right stays; typing a folder's name opens it as the next column too.
# Ctrl+Shift+C (the copied path) tells where the cursor is.
#   columns_keys.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/alpha" "$files/zz"
printf 'in\n' >"$files/alpha/inner.txt"
printf 'deep\n' >"$files/zz/deep.txt"
printf 'b\n' >"$files/b.txt"

cursor_path() {
  : | xclip -selection clipboard
  xdotool key ctrl+shift+c
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null || true
}
expect_cursor() {
  local got
  got=$(cursor_path)
  [ "$got" = "$1" ] || fail "$2: the cursor is on '$got', expected '$1'"
}

start 1 "$files"
sleep 1.5
keys ctrl+4
# Down onto the folder alpha opens it beside; Right goes into it, Left back out.
keys Down
expect_cursor "$files/alpha" "Down onto alpha"
keys Right
expect_cursor "$files/alpha/inner.txt" "Right into alpha"
keys Left
expect_cursor "$files/alpha" "Left back out of alpha"
# On the file b.txt nothing opens: Right keeps the cursor where it is.
keys End Right
expect_cursor "$files/b.txt" "Right on a file"
# Typing zz finds the folder, which opens beside: Right goes into it.
sleep 1
xdotool type --delay 80 "zz"
sleep 0.5
keys Right
expect_cursor "$files/zz/deep.txt" "Right into the folder typing zz found"
close_and_wait
