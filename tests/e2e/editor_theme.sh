#!/usr/bin/env bash
# End to end: the code editor of the real `ostrel` draws its syntax colours from the VS Code
# colour theme that settings.json names. A Rust file opened with F4 under the built-in theme
# shows no magenta; after a restart with a theme whose keyword rule is magenta and whose string
# rule is cyan, the same file shows both. Screenshots: SCREENSHOT less ".png" plus
# "-builtin.png" and "-vscode.png".
#   editor_theme.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
left=$work/left
themes=$work/themes
mkdir -p "$config" "$left" "$themes"
printf 'fn main() {\n    let greeting = "hello hello hello";\n    let answer = 42;\n}\n' >"$left/main.rs"
cat >"$themes/vivid.json" <<'JSON'
{
  "name": "Vivid",
  "type": "dark",
  "colors": { "editor.background": "#181818", "editor.foreground": "#d0d0d0" },
  "tokenColors": [
    { "scope": "keyword", "settings": { "foreground": "#ff00ff" } },
    { "scope": ["storage.type", "keyword.control"], "settings": { "foreground": "#ff00ff", "fontStyle": "bold" } },
    { "scope": "string", "settings": { "foreground": "#00ffff" } }
  ]
}
JSON
printf '{\n  "theme": "ayu"\n}\n' >"$config/settings.json"

# The share of the screenshot's pixels within 12 % of COLOUR.
share() {
  convert "$1" -fill black -opaque white -fuzz 12% -fill white -opaque "$2" -fuzz 0 -fill black +opaque white \
    -format '%[fx:mean]' info:
}

start 1 "$left"
sleep 1.5
keys End F4
sleep 1
import -window root "$shot-builtin.png"
keys ctrl+w
close_and_wait

cat >"$config/settings.json" <<JSON
{
  "theme": "ayu",
  "color_theme": { "path": "$themes/vivid.json", "root": "$themes", "label": null, "mode": null }
}
JSON
start 2 "$left"
sleep 2.5
keys End F4
sleep 1
import -window root "$shot-vscode.png"

python3 - "$(share "$shot-builtin.png" '#ff00ff')" "$(share "$shot-vscode.png" '#ff00ff')" \
  "$(share "$shot-vscode.png" '#00ffff')" <<'PY' || fail "magenta before/after, cyan after: $(share "$shot-builtin.png" '#ff00ff') $(share "$shot-vscode.png" '#ff00ff') $(share "$shot-vscode.png" '#00ffff')"
import sys
before, magenta, cyan = map(float, sys.argv[1:])
sys.exit(0 if before < 0.000005 and magenta > 0.00002 and cyan > 0.00002 else 1)
PY
echo "editor theme: magenta $(share "$shot-builtin.png" '#ff00ff') -> $(share "$shot-vscode.png" '#ff00ff'), cyan $(share "$shot-vscode.png" '#00ffff')"
