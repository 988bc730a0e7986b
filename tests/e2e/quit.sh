#!/usr/bin/env bash
# End to end: Ctrl+Q in the real `ostrel` window. Unsaved text that hot exit keeps does not
# stop it: the session with its draft is saved and the program ends, and the draft is there
# for the next start. With "files.hotExit" set to "off" the same text cannot be restored, so
# Ctrl+Q asks "Discard unsaved changes that cannot be restored across all windows?": Escape
# keeps the program running, and so does Enter (the question starts on Cancel); Tab to "Quit
# Ostrel" and Enter end it. A screenshot of the question:
# SCREENSHOT.
#   quit.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
notes=$left/notes.rs
printf 'fn main() {}\n' >"$notes"
config=$XDG_CONFIG_HOME/io.ostrel.native
db=$config/state.sqlite3
drafts() { sqlite3 "$db" 'SELECT text FROM text_drafts'; }

start 1 "$left"
sleep 1.5
keys End F4
sleep 1
typed "// kept"
keys ctrl+q
wait_for_exit "Ctrl+Q with unsaved text that hot exit keeps"
drafts | grep -q '^// keptfn main() {}$' || fail "Ctrl+Q did not save the draft first: $(drafts)"
[ "$(cat "$notes")" = "fn main() {}" ] || fail "Ctrl+Q wrote the file: $(cat "$notes")"

# Hot exit off: the restored draft's text cannot be restored again, so Ctrl+Q asks.
mkdir -p "$config"
printf '{"vscode":{"configuration":{"files.hotExit":"off"}}}\n' >"$config/settings.json"
start 2
sleep 2
keys ctrl+q
sleep 1
import -window root "$shot" || true
kill -0 "$app" 2>/dev/null || fail "Ctrl+Q ended the program without asking about the unsaved text"
keys Escape
sleep 1
kill -0 "$app" 2>/dev/null || fail "Escape in the question ended the program"
keys ctrl+q
sleep 1
keys Return
sleep 1
kill -0 "$app" 2>/dev/null || fail "Enter in the question ended the program: it starts on Cancel"
keys ctrl+q
sleep 1
keys Tab Return
wait_for_exit "Quit Ostrel in the question"
[ "$(cat "$notes")" = "fn main() {}" ] || fail "quitting wrote the file: $(cat "$notes")"
echo "quit e2e: ok"
