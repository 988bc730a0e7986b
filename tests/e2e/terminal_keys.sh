#!/usr/bin/env bash
# End to end: the terminal by keys, with the panels shown and hidden. F12 opens a shell that
# writes a file; F12 hides it; Ctrl+O hides the panels, and the terminal that fills the window
# has the keys (a line typed there writes a file). F12 there hides and shows it again, and
# Ctrl+O from inside it brings the panels back with the keys in the pane (F7 makes a folder).
# The window's keys pass through the terminal: F1 opens the palette, Ctrl+L the command line
# (its "cd .." moves the pane). After `exit` the ended shell swallows neither F1 nor F12 with an
# error. A terminal height written into settings.json is the running window's (its saved
# session follows). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   terminal_keys.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/inner"
export SHELL=/bin/sh OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }
made() { wait_minute "[ -e '$1' ]" || fail "$2"; }
session_value() {
  sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"
}

start 1 "$files/inner"
wait_minute '[ -s "$OSTREL_TEST_INSPECT" ]' || fail "the window wrote no inspection file"

keys F12
sleep 1
typed 'echo one > one.txt'
keys Return
made "$files/inner/one.txt" "the shell F12 opened took no line"
keys F12

# Panels hidden: the terminal fills the window and has the keys.
keys ctrl+o
sleep 1
typed 'echo two > two.txt'
keys Return
made "$files/inner/two.txt" "with the panels hidden the terminal did not have the keys"
picture hidden-panels
# F12 hides the terminal (nothing but the command line is left) and shows it again.
keys F12
keys F12
sleep 1
typed 'echo three > three.txt'
keys Return
made "$files/inner/three.txt" "F12 twice did not give the terminal the keys back"
# Ctrl+O from inside the terminal: the panels come back with the keys in the pane.
keys ctrl+o
keys F7
typed 'made-by-f7'
keys Return
made "$files/inner/made-by-f7" "Ctrl+O in the terminal did not give the pane its keys back"

# F1 in the terminal opens the palette. The terminal is still shown below the panels: F12
# hides it, F12 again shows it with the keys.
focus_terminal() {
  if [ "$(session_value terminal_visible)" = True ]; then
    keys F12
    wait_minute '[ "$(session_value terminal_visible)" = False ]' || fail "F12 did not hide the terminal"
  fi
  keys F12
  wait_minute '[ "$(session_value terminal_visible)" = True ]' || fail "F12 did not show the terminal"
}
focus_terminal
keys F1
wait_minute 'window_holds "window[\"modal\"]"' || fail "F1 in the terminal opened no palette"
keys Escape
wait_minute 'window_holds "not window[\"modal\"]"' || fail "Escape did not close the palette"
# Ctrl+L in the terminal: the command line's "cd .." moves the pane (F7 left it in the new
# folder) back to inner/, not the shell.
keys ctrl+l
typed 'cd ..'
keys Return
wait_minute 'window_holds "\"one.txt\" in window[\"listed\"]"' || fail "cd .. from the command line did not move the pane: $(cat "$OSTREL_TEST_INSPECT")"

# The shell ends: F1 and F12 still reach the window, without an error notice.
focus_terminal
typed 'exit'
keys Return
sleep 1
keys F1
wait_minute 'window_holds "window[\"modal\"]"' || fail "F1 opened no palette over the ended shell: $(cat "$OSTREL_TEST_INSPECT")"
window_holds "not window[\"notice\"]" || fail "the ended shell answered F1 with a notice: $(cat "$OSTREL_TEST_INSPECT")"
keys Escape
wait_minute 'window_holds "not window[\"modal\"]"' || fail "Escape did not close the palette"
picture ended-shell
keys F12
wait_minute '[ "$(session_value terminal_visible)" = False ]' || fail "F12 did not hide the terminal of the ended shell"
window_holds "not window[\"notice\"]" || fail "the ended shell answered F12 with a notice"

# The terminal height of settings.json reaches the running window.
keys F12
wait_minute '[ "$(session_value terminal_visible)" = True ]' || fail "F12 did not show the terminal again"
printf '{ "terminal_height": 333.0 }\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"
wait_minute '[ "$(session_value terminal_height)" = 333.0 ]' \
  || fail "the running window kept its terminal height: $(session_value terminal_height)"
picture height

close_and_wait
echo "terminal keys e2e: ok"
