#!/usr/bin/env bash
# End to end: a webview page that paints itself only with VS Code's theme properties
# (var(--vscode-editor-background), the fixture "themed") wears the window's theme. It opens
# from the palette in the light theme; the Color Theme picker's Up and Enter choose Catppuccin
# Mocha and the page turns dark with the window; choosing the light theme again brings it
# back light. Screenshots: SHOT (light), SHOT-dark.png and SHOT-light-again.png.
#   webview_theme.sh OSTREL_BINARY NODE FIXTURES SHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config" "$project"
printf '{\n  "theme": "light"\n}\n' >"$config/settings.json"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" themed

page_window() { xdotool search --onlyvisible --name '^Themed Page$' 2>/dev/null | head -n1; }

# The mean lightness (0..1) of the page's middle, from a shot of the whole screen.
page_lightness() {
  local page geometry
  page=$(page_window)
  [ -n "$page" ] || { echo -1; return; }
  geometry=$(xwininfo -id "$page" | python3 -c '
import re, sys
text = sys.stdin.read()
value = lambda name: int(re.search(name + r":\s+(-?\d+)", text).group(1))
x, y, w, h = (value(n) for n in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
print(f"{w // 2}x{h // 2}+{x + w // 4}+{y + h // 4}")')
  import -window root "$1"
  convert "$1" -crop "$geometry" -colorspace Gray -format '%[fx:mean]' info:
}

# Shoots into $1 until the page's lightness passes the test $2 (a Python comparison on x),
# so that a loaded machine's slower frame is waited for; fails naming $3 otherwise.
page_until() {
  local x
  for _ in $(seq 60); do
    x=$(page_lightness "$1")
    python3 -c "import sys; x=float(sys.argv[1]); sys.exit(0 if x >= 0 and ($2) else 1)" "$x" && return 0
    sleep 0.25
  done
  fail "$3 (lightness of the page $x)"
}

choose_theme() {
  keys F1
  wait_minute 'window_holds "window[\"modal\"]"' || fail "the palette did not open"
  typed "color theme"
  keys Return
  keys "$1" Return
}

export OSTREL_TEST_INSPECT=$work/inspect.json
start 1 "$project"
sleep 1.5
keys F1
typed "Open the Themed Page"
keys Return
wait_until '[ -n "$(page_window)" ]' || fail "no webview page appeared: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
page_until "$shot" 'x > 0.6' "the page is not light in the light theme"
choose_theme Up
wait_minute "grep -q '\"theme\": \"mocha\"' '$config/settings.json'" || fail "no dark theme chosen: $(cat "$config/settings.json")"
wait_until '[ -n "$(page_window)" ]' || fail "the page did not come back after the picker"
page_until "${shot%.png}-dark.png" 'x < 0.3' "the page did not turn dark with the window"
choose_theme Down
wait_minute "grep -q '\"theme\": \"light\"' '$config/settings.json'" || fail "the light theme was not chosen again: $(cat "$config/settings.json")"
page_until "${shot%.png}-light-again.png" 'x > 0.6' "the page did not turn light again"
close_and_wait
echo "A webview page styled with the theme's properties follows the window's theme"
