#!/usr/bin/env bash
# End to end: F4 on a search result edits its file at the match. Find Files with a containing
# text, by keys; Down to the match on line 14, F4: the other pane's editor has the caret on the
# match, where typed text lands; Ctrl+S writes it to the file.
#   search_edit.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/notes" "$XDG_CONFIG_HOME/io.ostrel.native"
for i in $(seq 1 13); do printf 'line %s\n' "$i"; done >"$files/notes/animals.txt"
printf '  the quokka smiles\nlast line\n' >>"$files/notes/animals.txt"
printf 'no animal here\n' >"$files/other.txt"
printf '{"toolbar": {"display": "hidden"}}\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

start 1 "$files"
sleep 1.5
keys ctrl+shift+f
typed "quokka"
keys Return
sleep 1.5
# The file's header, then its match.
keys Down F4
sleep 1.5
typed "happy "
import -window "$window" "$screenshot" || true
keys ctrl+s
wait_until "sed -n 14p '$files/notes/animals.txt' | grep -qx '  the happy quokka smiles'" \
  || fail "line 14 is: $(sed -n 14p "$files/notes/animals.txt")"
[ "$(wc -l <"$files/notes/animals.txt")" = 15 ] || fail "the file has $(wc -l <"$files/notes/animals.txt") lines"
close_and_wait
echo "search edit e2e: ok"
