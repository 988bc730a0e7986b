#!/usr/bin/env bash
# End to end: colour and file icon themes of the real `ostrel` by keys alone. From the light
# theme the Color Theme picker switches to Catppuccin Mocha, then "Load color theme from path…"
# takes an unpacked VS Code extension whose theme paints the panels purple; each time the
# window's dominant colour follows and settings.json records the choice. "Load file icon theme
# from path…" then takes an icon extension that maps the language rust to a green square, which
# shows beside main.rs.
#   themes_by_keys.sh OSTREL_BINARY MOCHA_PNG VSCODE_PNG ICONS_PNG
set -euo pipefail

ostrel=$1
mocha_png=$2
vscode_png=$3
icons_png=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config" "$work/folder"
printf '{\n  "theme": "light"\n}\n' >"$config/settings.json"
printf 'fn main() {}\n' >"$work/folder/main.rs"
printf 'notes\n' >"$work/folder/notes.txt"

# A colour theme extension: its side bar (the panels) is #5a1e6e.
colors=$work/extensions/purple
mkdir -p "$colors/themes"
cat >"$colors/package.json" <<'JSON'
{ "name": "purple", "publisher": "tests", "version": "1.0.0",
  "contributes": { "themes": [ { "label": "Purple Night", "uiTheme": "vs-dark", "path": "./themes/purple.json" } ] } }
JSON
cat >"$colors/themes/purple.json" <<'JSON'
{ "name": "Purple Night", "type": "dark",
  "colors": { "editor.background": "#5a1e6e", "sideBar.background": "#5a1e6e", "foreground": "#f0f0f0" },
  "tokenColors": [] }
JSON

# A file icon theme extension: rust files (by language id) get a pure green square.
icons=$work/extensions/green-icons
mkdir -p "$icons/icons"
cat >"$icons/package.json" <<'JSON'
{ "name": "green-icons", "publisher": "tests", "version": "1.0.0",
  "contributes": { "iconThemes": [ { "id": "green", "label": "Green Icons", "path": "./icons/theme.json" } ] } }
JSON
cat >"$icons/icons/theme.json" <<'JSON'
{ "iconDefinitions": { "rust": { "iconPath": "./rust.svg" } }, "languageIds": { "rust": "rust" } }
JSON
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#00ff00"/></svg>\n' \
  >"$icons/icons/rust.svg"

# The most frequent colour of the window's lower half (below any picker), as RRGGBB.
dominant() {
  convert "$1" -gravity south -crop 100%x40%+0+0 +repage -depth 8 -format %c histogram:info:- \
    | sort -rn | head -n1 | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'a-f' 'A-F'
}

# How many pixels of the shot are exactly pure green.
green_pixels() {
  convert "$1" -depth 8 -format %c histogram:info:- | awk '/#00FF00/ { n += $1 } END { print n + 0 }'
}

# Shoots the window into $1 until the shell test $2 holds for it (a loaded machine draws late);
# the last shot stays for the report.
shoot_until() {
  for _ in $(seq 60); do
    import -window "$window" "$1"
    shot=$1
    eval "$2" && return 0
    sleep 0.25
  done
  return 1
}

picker() {
  keys F1
  typed "$1"
  keys Return
}

start 1 "$work/folder"
sleep 1

# A built-in dark theme.
picker "color theme"
typed "mocha"
keys Return
shoot_until "$mocha_png" '[ "$(dominant "$shot")" = 1E1E2E ]' \
  || fail "after Catppuccin Mocha the window's colour is $(dominant "$mocha_png")"
wait_until 'grep -q "\"theme\": \"mocha\"" "$config/settings.json"' \
  || fail "settings.json after Mocha: $(cat "$config/settings.json")"

# A VS Code colour theme from the extension's folder.
picker "color theme"
typed "load color"
keys Return
typed "$colors"
keys Return
shoot_until "$vscode_png" '[ "$(dominant "$shot")" = 5A1E6E ]' \
  || fail "after the VS Code theme the window's colour is $(dominant "$vscode_png")"
wait_until 'grep -q "purple.json" "$config/settings.json"' \
  || fail "settings.json after the VS Code theme: $(cat "$config/settings.json")"

# A file icon theme from the icon extension's folder.
picker "file icon theme"
typed "load file icon"
keys Return
keys ctrl+a
typed "$icons"
keys Return
shoot_until "$icons_png" '[ "$(green_pixels "$shot")" -ge 100 ]' \
  || fail "no green icon beside main.rs ($(green_pixels "$icons_png") green pixels)"
wait_until 'grep -q "green-icons" "$config/settings.json"' \
  || fail "settings.json after the icon theme: $(cat "$config/settings.json")"
close_and_wait

grep -q '"color_theme"' "$config/settings.json" || fail "settings.json lost the colour theme: $(cat "$config/settings.json")"
echo "themes by keys e2e: ok"
