#!/usr/bin/env bash
# End to end: keys never reach an editor behind a dialog. With notes.txt open in an editor
# (F4), F11 opens the Extensions dialog over it; Tab (twelve times) goes round the dialog's own
# controls and typed letters go nowhere: the file on disk and the editor's text stay as they
# were and the editor stays unmodified.
# Escape closes the dialog and the keys are the editor's again: typed text and Ctrl+S reach the
# file. A screenshot of the dialog over the editor: SCREENSHOT.
#   dialog_keys.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

export OSTREL_TEST_INSPECT=$work/inspect.json
left=$work/left
mkdir -p "$left"
notes=$left/notes.txt
printf 'saved\n' >"$notes"
holds() { [ "$(cat "$notes")" = "$1" ]; }

start 1 "$left"
wait_until "[ -s '$OSTREL_TEST_INSPECT' ]" || fail "no inspection file"
wait_until "window_holds \"'notes.txt' in window['listed']\"" || fail "the folder was not listed: $(inspect_window "window.get('listed')")"
keys End F4
wait_until "editors_hold \"editors['notes.txt']['text'] == 'saved\\\\n'\"" || fail "F4 did not open notes.txt in an editor"

keys F11
wait_until "window_holds \"window['modal']\"" || fail "F11 did not open the Extensions dialog"
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
typed "lost"
sleep 0.5
import -window root "$shot" || true
window_holds "window['modal']" || fail "the keys closed the Extensions dialog"
editors_hold "editors['notes.txt']['text'] == 'saved\\n'" \
  || fail "keys behind the Extensions dialog reached the editor: $(inspect_editors "repr(editors['notes.txt']['text'])")"
editors_hold "editors['notes.txt']['status'].startswith('Saved')" \
  || fail "the editor behind the dialog is modified: $(inspect_editors "editors['notes.txt']['status']")"
holds "saved" || fail "the file changed behind the dialog: $(cat "$notes")"

# Escape closes the dialog; the text takes the keys again.
keys Escape
wait_until "window_holds \"not window['modal']\"" || fail "Escape did not close the Extensions dialog"
typed "kept "
keys ctrl+s
wait_until 'holds "kept saved"' || fail "after the dialog the keys did not reach the editor: $(cat "$notes")"
keys ctrl+q
wait_for_exit "Ctrl+Q with every edit saved"
echo "dialog keys e2e: ok"
