#!/usr/bin/env bash
# End to end: the editor's questions never throw work away on a stray Enter. With
# "files.hotExit" off (so unsaved text cannot be kept as a draft): Escape in an edited editor
# asks at once (nothing of the editor's own is open for it to close first) and a second Escape
# puts the question away; Escape again and Enter leave the edit in place (the question starts on
# Cancel, and Enter answers it rather than reaching the text), and Ctrl+S then writes it; Ctrl+Z back to the saved text makes the editor clean again, so
# Ctrl+Q ends the program without asking. A screenshot of the question: SCREENSHOT.
#   editor_guards.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
notes=$left/notes.txt
printf 'saved\n' >"$notes"
config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config"
printf '{"vscode":{"configuration":{"files.hotExit":"off"}}}\n' >"$config/settings.json"
holds() { [ "$(cat "$notes")" = "$1" ]; }

start 1 "$left"
sleep 1.5
keys End F4
sleep 1
typed "kept "
keys Escape Escape
keys Escape
import -window root "$shot" || true
keys Return
keys ctrl+s
wait_until 'holds "kept saved"' || fail "Escape, Escape, Escape, Enter did not keep the edit for Ctrl+S: $(cat "$notes")"

# Typed and undone: the text is the saved one again, and nothing is left to ask about.
typed "gone"
keys ctrl+z
sleep 0.5
keys ctrl+q
wait_for_exit "Ctrl+Q after undoing back to the saved text"
holds "kept saved" || fail "quitting changed the file: $(cat "$notes")"
echo "editor guards e2e: ok"
