#!/usr/bin/env bash
# End to end: keys typed into the real `ostrel` window under a virtual X server reach its
# commands. Ctrl+Tab switches the active pane (read back from the saved session); a user
# binding in keybindings.json is honoured after a restart; a broken keybindings.json keeps
# the built-in keys and prints its error; the command palette (F1) runs the command its typed
# words name. Everything lives in a temporary home folder.
#   window_keys.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
db=$config/state.sqlite3

# The window takes its first keys half a second after it shows.
start_window() {
  start "$@"
  sleep 0.5
}

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 80 "$@"
  sleep 0.8 # the session is saved 200 ms after a change
}

active_pane() { sqlite3 "$db" "SELECT json_extract(session, '\$.active') FROM windows ORDER BY id LIMIT 1"; }

# Ctrl+Tab switches the pane, twice back again.
start_window 1
keys ctrl+Tab
close_and_wait
[ "$(active_pane)" = 1 ] || fail "ctrl+Tab did not make the right pane active (active: $(active_pane))"

# The command palette (F1) runs what its typed words name: "Switch Panel" back to pane 0.
start_window 4
keys F1
xdotool type --delay 40 "switch panel"
sleep 0.5
keys Return
close_and_wait
[ "$(active_pane)" = 0 ] || fail "the palette did not run Switch Panel (active: $(active_pane))"

# A user binding runs after the next start.
printf '[\n  {"key": "ctrl-k", "command": "switch", "context": "Ostrel"}\n]\n' >"$config/keybindings.json"
start_window 2
keys ctrl+k
close_and_wait
[ "$(active_pane)" = 1 ] || fail "the user binding ctrl-k did not switch panes"
grep -q 'Cannot read keybindings' "$work/ostrel-2.log" && fail "a valid keybindings.json was reported"

# A broken file is reported and the built-in keys stay.
printf '[\n  {"key": "ctrl-k", "command": "switch"},\n]\n' >"$config/keybindings.json"
start_window 3
keys ctrl+Tab
# F10 closes the window through the close guard; the program ends with its last window.
keys F10
wait_for_exit "F10 closed its last window"
grep -q '^Cannot read keybindings: ' "$work/ostrel-3.log" || fail "the broken keybindings.json was not reported"
[ "$(active_pane)" = 0 ] || fail "the built-in ctrl+Tab stopped working with a broken keybindings.json"
echo "window keys e2e: ok"
