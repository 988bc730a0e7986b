#!/usr/bin/env bash
# End to end: the fixture extension "paste" takes part in the editor's paste. A copy in a text
# file is prepared by the extension; Ctrl+V then opens "Paste As" with its two offers and Plain
# Text, and the second offer chosen by keys puts the quoted text (naming what the copy
# prepared) into the file saved by Ctrl+S. Screenshot: SCREENSHOT less ".png" plus "-<what>.png".
#   extension_paste.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config/extensions" "$project"
printf 'word\n' >"$project/notes.txt"
cp -r "$fixtures/paste" "$config/extensions/fixture.paste-1.0.0"
cat >"$config/settings.json" <<JSON
{ "trusted_folders": ["$project"], "vscode": { "node": "$node", "enabled": ["fixture.paste"] } }
JSON
export OSTREL_TEST_INSPECT=$work/inspect.json

start 1 "$project"
wait_until "[ -s '$OSTREL_TEST_INSPECT' ]" || fail "no inspection file"
keys Home Down F4
wait_minute "window_holds \"'notes.txt' in window['transfer_editors']\"" \
  || fail "the extension's paste provider never reached the editor: $(inspect_window "window['transfer_editors']") $(tail -5 "$config/ostrel.log" 2>/dev/null)"
# "word" selected and copied; the paste goes after it.
keys shift+End ctrl+c End
keys ctrl+v
wait_minute "window_holds \"window['transfer_chooser'] == ['Paste Shouted', 'Paste Quoted', 'Plain Text']\"" \
  || fail "Paste As did not list the offers: $(inspect_window "window['transfer_chooser']") $(tail -5 "$config/ostrel.log" 2>/dev/null)"
import -window root "$shot-chooser.png" || true
keys Down Return
wait_minute "editors_hold \"editors['notes.txt']['text'] == 'word\\\"word\\\" (copied 4)\\n'\"" \
  || fail "the chosen offer's edit is not in the editor: $(inspect_editors "editors['notes.txt']['text']")"
import -window root "$shot-pasted.png" || true
keys ctrl+s
wait_until "grep -q 'copied 4' '$project/notes.txt'" || fail "the file holds '$(cat "$project/notes.txt")'"
[ "$(cat "$project/notes.txt")" = 'word"word" (copied 4)' ] || fail "the file holds '$(cat "$project/notes.txt")'"
close_and_wait
echo "An extension's paste provider offers its texts in Paste As and the chosen one is pasted"
