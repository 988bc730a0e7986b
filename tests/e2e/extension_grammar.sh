#!/usr/bin/env bash
# End to end: an installed extension without an entry point contributes a language, its
# TextMate grammar and a colour theme. With that theme chosen in settings.json, F4 on a file of
# the language opens an editor that the extension's grammar highlights (the window's inspection
# file says which scope and language it took, and that the theme's token rules style it) and
# the screenshot shows the theme's keyword and string colours.
# Screenshot: SCREENSHOT.
#   extension_grammar.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
extension=$config/extensions/acme.zeta-1.0.0/extension
left=$work/left
mkdir -p "$extension/syntaxes" "$extension/themes" "$left"
cat >"$extension/package.json" <<'JSON'
{
  "publisher": "acme", "name": "zeta", "version": "1.0.0",
  "contributes": {
    "languages": [{ "id": "zeta", "extensions": [".zeta"] }],
    "grammars": [{ "language": "zeta", "scopeName": "source.zeta", "path": "./syntaxes/zeta.tmLanguage.json" }],
    "themes": [{ "label": "Zeta Vivid", "uiTheme": "vs-dark", "path": "./themes/vivid.json" }]
  }
}
JSON
cat >"$extension/syntaxes/zeta.tmLanguage.json" <<'JSON'
// Comments are allowed here.
{
  "scopeName": "source.zeta",
  "patterns": [
    { "match": "#.*$", "name": "comment.line.number-sign.zeta" },
    { "match": "\\b(let|fn)\\b", "name": "keyword.control.zeta" },
    { "begin": "\"", "end": "\"", "name": "string.quoted.double.zeta" },
    { "begin": "'", "end": "'", "name": "string.quoted.single.zeta" }
  ]
}
JSON
cat >"$extension/themes/vivid.json" <<'JSON'
{
  "name": "Zeta Vivid",
  "type": "dark",
  "colors": { "editor.background": "#181818", "editor.foreground": "#d0d0d0" },
  "tokenColors": [
    { "scope": "keyword", "settings": { "foreground": "#808080" } },
    { "scope": "keyword.control", "settings": { "foreground": "#ff00ff", "fontStyle": "bold" } },
    { "scope": "string - string.quoted.single", "settings": { "foreground": "#00ffff" } }
  ]
}
JSON
cat >"$left/main.zeta" <<'ZETA'
let greeting = "hello hello hello hello"
fn answer = 'not cyan at all'
let again = "world world world world"
# a comment
ZETA
cat >"$config/settings.json" <<JSON
{
  "theme": "ayu",
  "color_theme": { "path": "$extension/themes/vivid.json", "root": "$extension", "label": null, "mode": null }
}
JSON

# The share of the screenshot's pixels within 12 % of COLOUR.
share() {
  convert "$1" -fill black -opaque white -fuzz 12% -fill white -opaque "$2" -fuzz 0 -fill black +opaque white \
    -format '%[fx:mean]' info:
}

export OSTREL_TEST_INSPECT=$work/inspect.json
start 1 "$left"
sleep 1.5
keys End F4
wait_minute 'editors_hold "editors[\"main.zeta\"][\"textmate\"][\"scope\"] == \"source.zeta\" and editors[\"main.zeta\"][\"textmate\"][\"themed\"]"' \
  || fail "main.zeta is not highlighted by the extension's grammar and theme: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
editors_hold 'editors["main.zeta"]["textmate"]["language"] == "zeta"' || fail "main.zeta did not take the language zeta"
sleep 0.5
import -window root "$shot"
magenta=$(share "$shot" '#ff00ff')
cyan=$(share "$shot" '#00ffff')
python3 - "$magenta" "$cyan" <<'PY' || fail "keyword magenta $magenta, string cyan $cyan"
import sys
magenta, cyan = map(float, sys.argv[1:])
sys.exit(0 if magenta > 0.00002 and cyan > 0.00004 else 1)
PY
echo "extension grammar: magenta $magenta, cyan $cyan"
close_and_wait
