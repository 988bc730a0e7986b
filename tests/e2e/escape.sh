#!/usr/bin/env bash
# End to end: Escape closes what the active tab shows for a file. F4 opens an editor tab and
# Escape closes it again, back to the folder; an editor with unsaved text asks first
# ("Unsaved changes": Escape keeps the tab). The saved session tells what the pane shows.
#   escape.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
printf 'one\n' >"$files/a.txt"

start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

# Escape on a clean editor closes its tab.
keys End F4
sleep 1
keys Escape
close_and_wait
read -r _ path _ <<<"$(where)"
[ "$path" = "$files" ] || fail "Escape left the editor tab open: the pane shows $path"

# With unsaved text, Escape asks; Escape on the question keeps the tab and its text.
start 2
sleep 1.5
keys End F4
sleep 1
typed "x"
keys Escape
keys Escape
keys ctrl+s
wait_until '[ "$(cat "$files/a.txt")" = "xone" ]' || fail "the editor did not stay with its text: $(cat "$files/a.txt")"
close_and_wait
