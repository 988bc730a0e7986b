#!/usr/bin/env bash
# End to end: what the window builds is reached by keys. Shift+F4 with a new name creates the
# file and opens it in the editor, where typed text and Ctrl+S land in it.
#   reachable.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
printf 'old\n' >"$left/existing.txt"

start 1 "$left"
sleep 1.5

# Shift+F4: a name relative to the pane's folder.
keys shift+F4
sleep 0.5
typed "fresh.txt"
keys Return
wait_until '[ -f "$left/fresh.txt" ]' || fail "Shift+F4 did not create the file"
sleep 1
typed "made here"
keys ctrl+s
wait_until '[ "$(cat "$left/fresh.txt")" = "made here" ]' ||
  fail "the new file was not opened in the editor: it holds '$(cat "$left/fresh.txt")'"

close_and_wait
