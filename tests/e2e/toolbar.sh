#!/usr/bin/env bash
# End to end: the real `ostrel` window under a virtual X server draws its context toolbar
# above the panels, and its buttons work: a click on "Go to Parent Folder" takes the left
# pane one folder up, and with the panels hidden Tab reaches the toolbar's "Toggle File
# Panels" and Enter presses it; the customiser is driven by keys alone and saves its
# layout. The state is read back from the saved session and settings.json.
#   toolbar.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

state=$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3
export OSTREL_TEST_INSPECT=$work/inspect.json
modal_open() { window_holds "window.get('modal') is True"; }
mkdir -p "$work/top/middle/bottom"

left_path() {
  sqlite3 "$state" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
session = json.load(sys.stdin)
pane = session["panes"][0]
print(pane["tabs"][pane["active"]]["path"])'
}

start 1 "$work/top/middle/bottom"
# The toolbar row (34 px) holds glyphs in more than the background and one more colour; a
# loaded machine may show the window before its first frame is drawn, so shots are retaken.
toolbar_colours() {
  import -window "$window" "$screenshot" || return 1
  read -r w _ <<<"$(window_size "$window")"
  colours=$(convert "$screenshot" -crop "${w}x34+0+0" +repage -format %k info:)
  [ "$colours" -gt 4 ]
}
colours=0
wait_minute toolbar_colours || fail "the toolbar row looks empty ($colours colours)"
[ -s "$screenshot" ] || fail "no screenshot"

panels_visible() { sqlite3 "$state" "SELECT json_extract(session, '\$.panels_visible') FROM windows ORDER BY id LIMIT 1"; }

# Back and forward (32 + 2 px each) after the 8 px padding, a separator (13 px), then the
# parent button, 32 px wide: its middle is at 8 + 34 + 34 + 13 + 16.
xdotool mousemove --window "$window" 105 17 click 1
wait_minute '[ "$(left_path)" = "$work/top/middle" ]' || fail "the parent button did not go up (left pane at $(left_path))"

# By keyboard: Ctrl+O hides the panels and gives the keys to the terminal that fills the
# window; F12 hides it and leaves the keys at the window root; Tab goes through the toolbar's
# buttons to "Toggle File Panels" (the fifth stop) and Enter presses it.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --delay 80 ctrl+o
wait_minute '[ "$(panels_visible)" = 0 ]' || fail "ctrl+o did not hide the panels"
terminal_visible() { sqlite3 "$state" "SELECT json_extract(session, '\$.terminal_visible') FROM windows ORDER BY id LIMIT 1"; }
wait_minute '[ "$(terminal_visible)" = 1 ]' || fail "ctrl+o did not show the terminal"
xdotool key --delay 80 F12
wait_minute '[ "$(terminal_visible)" = 0 ]' || fail "F12 did not hide the terminal"
xdotool key --delay 80 Tab Tab Tab Tab Tab Return
wait_minute '[ "$(panels_visible)" = 1 ]' || fail "Enter on the toolbar's panels button did not show the panels again"

# The customiser without a mouse: F1 and its name open it on the "Files" layout; the
# filter and Down reach the "Zoom In" choice and Enter adds it; Up twice enters the strip,
# Delete removes its first chip ("Go to Parent Folder"); Down and Enter are Done.
settings=$XDG_CONFIG_HOME/io.ostrel.native/settings.json
xdotool key --delay 80 F1
wait_minute modal_open || fail "F1 opened no palette"
xdotool type --delay 40 "customize toolbar"
sleep 0.5
xdotool key --delay 80 Return
sleep 0.8
wait_minute modal_open || fail "the palette did not open the customiser"
xdotool type --delay 40 "zoom in"
sleep 0.5
xdotool key --delay 120 Down Return Up Up Delete Down
sleep 0.5
import -window "$window" "${screenshot%.png}-customiser.png"
xdotool key --delay 80 Return
sleep 0.8
files_layout() {
  python3 -c 'import json, sys; print(" ".join(json.load(open(sys.argv[1]))["toolbar"]["layouts"].get("Files", [])))' "$settings" 2>/dev/null
}
saved_layout() { [ -s "$settings" ] && [ "$(files_layout)" = "| new-file view edit | copy move rename mkdir trash | create-archive refresh zoom-in" ]; }
wait_minute saved_layout \
  || fail "the customiser did not save the keyed edits (Files: $(files_layout))"
close_and_wait
echo "toolbar e2e: ok"
