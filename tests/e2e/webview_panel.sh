#!/usr/bin/env bash
# End to end: a VS Code extension (the host script's fixture "webview") opens a webview panel
# from the command palette, embedded as a tab of the active pane (a native child window of
# the main window). Its page shows a button; a click posts a message that the extension
# writes to "webview-message.txt" in the workspace folder, and the extension's answer reaches
# the page. F1 typed inside the page opens the palette, which hides the page (it would cover
# the palette) until Escape closes it. After a restart the panel comes back through its
# serializer and still answers. A screenshot of the tab: SCREENSHOT.
#   webview_panel.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config/extensions" "$project"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" webview

page_window() { xdotool search --onlyvisible --name '^Echo Page$' 2>/dev/null | head -n1; }
# Whether the page's window is mapped now.
page_shown() { [ -n "$(page_window)" ]; }

start 1 "$project"
sleep 1.5
keys F1
typed "Open the Echo Page"
keys Return
wait_until '[ -n "$(page_window)" ]' || fail "no webview page appeared: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
page=$(page_window)
sleep 1
xdotool mousemove --window "$page" 100 100 click 1
wait_until "[ -s '$project/webview-message.txt' ]" || fail "the page's message did not reach the extension"
[ "$(cat "$project/webview-message.txt")" = clicked ] || fail "the extension wrote '$(cat "$project/webview-message.txt")'"
sleep 1
import -window root "$shot" || true
# The click gave the page the keyboard: F1 there opens the window's palette over a hidden
# page, whose picture stands in its place (the page is light, the window dark).
read -r px py pw ph < <(xwininfo -id "$page" | python3 -c '
import re, sys
text = sys.stdin.read()
value = lambda name: re.search(name + r":\s+(-?\d+)", text).group(1)
print(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))')
xdotool key F1
wait_until '! page_shown' || fail "the page still covers the window after F1 inside it"
sleep 0.5
import -window root "${shot%.png}-covered.png"
corner=$(convert "${shot%.png}-covered.png" -format "%[fx:int(255*p{$((px + 20)),$((py + ph - 20))}.r)]" info:)
[ "$corner" -gt 200 ] || fail "no picture of the page under the palette (red $corner at the page's corner)"
xdotool key Escape
wait_until 'page_shown' || fail "the page did not come back when the palette closed"
close_and_wait
# The panel has a serializer: after a restart its tab asks the extension for the page again,
# and the restored page's button reaches the extension as before.
rm -f "$project/webview-message.txt"
start 2
wait_until '[ -n "$(page_window)" ]' || wait_until '[ -n "$(page_window)" ]' \
  || fail "the page did not come back after a restart: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
import -window root "${shot%.png}-restored.png" || true
xdotool mousemove --window "$(page_window)" 100 100 click 1
wait_until "[ -s '$project/webview-message.txt' ]" || fail "the restored page's message did not reach the extension"
close_and_wait
echo "A webview panel's button posts a message that its extension receives, also after a restart"
