#!/usr/bin/env bash
# End to end: the command line by keys. Ctrl+L puts the keys in it; "cd" into a folder that
# is not there shows an error and keeps the line; "cd sub" moves the left pane into the
# folder; a shell line then runs in a terminal that opens in that folder and makes a file
# there. With the terminal hidden again (F12), Alt+D (Go to Folder) opens with the pane's
# path selected, so a typed path replaces it.
#   command_line.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/sub"
printf 'x\n' >"$files/sub/listed.txt"
export SHELL=/bin/bash
export OSTREL_TEST_INSPECT=$work/inspect.json

start 1 "$files"
keys ctrl+l
typed 'cd nowhere'
keys Return
# The error notice's OK gives the keys back to the pane; the line is still there.
wait_minute 'window_holds "window[\"notice\"]"' || fail "no notice for a folder that is not there"
keys Return
wait_minute 'window_holds "not window[\"notice\"]"' || fail "the notice's OK did not close it"
keys ctrl+l ctrl+a
typed 'cd   sub  '
keys Return
wait_minute 'window_holds "\"listed.txt\" in window[\"listed\"]"' || fail "cd sub did not move the pane: $(cat "$OSTREL_TEST_INSPECT")"
typed 'printf hi > made-by-command-line'
keys Return
wait_minute '[ "$(cat "$files/sub/made-by-command-line" 2>/dev/null)" = hi ]' ||
  fail "the shell line made no file in the pane's folder: $(ls -la "$files" "$files/sub")"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
keys F12
keys alt+d
typed "$files"
keys Return
close_and_wait
read -r _ path _ <<<"$(where 0)"
[ "$path" = "$files" ] || fail "the left pane shows $path, expected $files"
echo "command line e2e: ok"
