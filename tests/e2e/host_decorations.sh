#!/usr/bin/env bash
# End to end: a VS Code extension (the host script's fixture "decorate") talks to the open
# editor through its command host. Its decorations colour the text they name, new ranges of
# one type leave the other type's alone, and disposing a type takes its colour back; it lists
# the known languages (one another extension contributes among them), is refused an unknown language
# and sets the editor's language; its input box opens with the part of the value it selected
# (counted in UTF-16 units), which typing replaces. Screenshots: SCREENSHOT less ".png" plus
# "-<what>.png".
#   host_decorations.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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
printf 'first line of text\nsecond line\n' >"$project/notes.txt"
cp -r "$fixtures/decorate" "$config/extensions/fixture.decorate-1.0.0"
# A second extension that only contributes a language.
mkdir -p "$config/extensions/fixture.lang-1.0.0"
cat >"$config/extensions/fixture.lang-1.0.0/package.json" <<'JSON'
{ "publisher": "fixture", "name": "lang", "version": "1.0.0", "engines": { "vscode": "^1.90.0" }, "main": "./extension.js",
  "contributes": { "languages": [{ "id": "fixturelang", "extensions": [".fixture"] }] } }
JSON
echo 'exports.activate = () => {};' >"$config/extensions/fixture.lang-1.0.0/extension.js"
cat >"$config/settings.json" <<JSON
{ "trusted_folders": ["$project"], "vscode": { "node": "$node", "enabled": ["fixture.decorate", "fixture.lang"] } }
JSON
export OSTREL_TEST_INSPECT=$work/inspect.json

picture() { import -window root "$shot-$1.png" || true; }
# How many pixels of the screenshot WHAT have exactly the colour.
pixels() {
  convert "$shot-$1.png" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h+0.5)]' info:
}
run_command() {
  keys F1
  typed "$1"
  keys Return
  sleep 1.5
}
# The field FIELD ("ranges", "version") of notes.txt's coloured ranges.
editor_highlights() {
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, os, sys
try:
    editors = {os.path.basename(e["path"]): e for e in json.load(open(sys.argv[1]))["editors"]}
    print(editors["notes.txt"]["highlights"][sys.argv[2]])
except (OSError, ValueError, KeyError):
    print(-1)
PY
}
editor_language() {
  python3 - "$OSTREL_TEST_INSPECT" <<'PY'
import json, os, sys
try:
    editors = {os.path.basename(e["path"]): e for e in json.load(open(sys.argv[1]))["editors"]}
    print(editors["notes.txt"]["language"])
except (OSError, ValueError, KeyError):
    pass
PY
}

start 1 "$project"
sleep 1.5
keys Home Down F4
sleep 1.5
picture plain
[ "$(pixels plain '#FF00FF')" -eq 0 ] || fail "magenta on screen before any decoration"

run_command "Mark the First Word"
# The host's decorations come when a loaded machine sends them: both types, then measured.
both_marked() { picture marked && [ "$(pixels marked '#FF00FF')" -gt 100 ] && [ "$(pixels marked '#00FFFF')" -gt 100 ]; }
wait_until both_marked || true
magenta=$(pixels marked '#FF00FF')
cyan=$(pixels marked '#00FFFF')
[ "$magenta" -gt 100 ] || fail "the first word is not marked ($magenta magenta pixels): $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$cyan" -gt 100 ] || fail "the second line's word is not marked ($cyan cyan pixels)"

# Marking again replaces the ranges of each type: once the editor took the new ranges it holds
# two, as before (pixels cannot tell, a range drawn twice looks the same).
wait_until '[ "$(editor_highlights ranges)" = 2 ]' || fail "one marking left $(editor_highlights ranges) ranges, not 2"
marked_version=$(editor_highlights version)
run_command "Mark the First Word"
wait_until '[ "$(editor_highlights version)" -gt "$marked_version" ] && [ "$(editor_highlights ranges)" = 2 ]' \
  || fail "marking twice left $(editor_highlights ranges) ranges, not 2"
picture again
[ "$(pixels again '#FF00FF')" -gt 100 ] || fail "marking again took the first word's colour"

# Disposing the first type takes its colour back and leaves the second type's.
run_command "Take the Marks Back"
picture unmarked
[ "$(pixels unmarked '#FF00FF')" -eq 0 ] || fail "the disposed type's colour stayed"
[ "$(pixels unmarked '#00FFFF')" -gt 100 ] || fail "disposing one type took the other type's colour too"

run_command "Try Languages"
wait_until "[ -s '$project/languages.json' ]" || fail "the extension wrote no languages: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/languages.json" <<'PY' || fail "languages.json: $(cat "$project/languages.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
ids = answer["ids"]
assert ids == sorted(set(ids)), ids
assert "fixturelang" in ids and "rust" in ids and "plaintext" in ids, ids
assert answer["refused"] == "Unknown language identifier", answer
assert answer["language"] == "python", answer
PY
wait_until '[ "$(editor_language)" = python ]' || fail "the editor's language is '$(editor_language)', not python"

run_command "Select in a Box"
picture input
typed "X"
keys Return
wait_until "[ -s '$project/selected.txt' ]" || fail "the input box gave no value"
[ "$(cat "$project/selected.txt")" = "$(printf '\xf0\x9f\x98\x80Xbc')" ] \
  || fail "typing over the host's selection gave '$(cat "$project/selected.txt")'"

close_and_wait
echo "Host decorations, languages and the input box's selection reach the editor and come back"
