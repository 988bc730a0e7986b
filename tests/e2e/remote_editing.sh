#!/usr/bin/env bash
# End to end: the files of a saved FTP connection in the editor and as archives, by keys,
# against a real vsftpd on 127.0.0.1 that this script starts in its own folder. The left pane
# opens the connection's root. Enter on bundle.zip lists its members from the server and F3
# shows one; F4 on notes.txt edits the file and Ctrl+S writes it to the server; after another
# client changed the file, the next Ctrl+S is refused: the server keeps that client's bytes and
# the edits stay open. The window's state is read from its inspection file; a screenshot of
# the refused save: SCREENSHOT.
#   remote_editing.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "remote editing e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

export OSTREL_TEST_INSPECT=$work/inspect.json
saved_ftp_connection Work
fail_shot() { import -window root "${screenshot%.png}-failed.png" || true; fail "$@"; }

printf 'on the server\n' >"$served/notes.txt"
python3 - "$served/bundle.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("inner/a.txt", "inside\n")
    z.writestr("b.txt", "second member\n")
PY
# The server's anonymous user writes over the file another client left.
chmod 666 "$served/notes.txt"

start 1 "ftp://Work"
wait_minute "window_holds \"'notes.txt' in window['listed'] and 'bundle.zip' in window['listed']\"" \
  || fail_shot "the connection was not listed: $(inspect_window "window.get('listed')")"

# Enter on the archive (the name before the last one): its members, read from the server.
keys End Up Return
wait_minute "window_holds \"'inner' in window['listed'] and 'b.txt' in window['listed']\"" \
  || fail_shot "Enter did not open bundle.zip on the server: $(inspect_window "window.get('listed')")"
keys End F3
wait_minute "editors_hold \"editors['b.txt']['text'] == 'second member\\\\n'\"" \
  || fail_shot "F3 did not show the member of the remote archive: $(inspect_editors "list(editors)")"
keys ctrl+w
wait_minute "window_holds \"'b.txt' in window['listed']\"" || fail_shot "Ctrl+W did not go back to the archive's listing"
# Up out of the archive: its parent entry is the first row.
keys Home Return
wait_minute "window_holds \"'notes.txt' in window['listed'] and 'inner' not in window['listed']\"" \
  || fail_shot "the parent entry did not lead back to the connection: $(inspect_window "window.get('listed')")"

# F4 on the last file edits it; Ctrl+S writes it to the server.
keys End F4
wait_minute "editors_hold \"editors['notes.txt']['text'] == 'on the server\\\\n'\"" \
  || fail_shot "F4 did not open the remote file for editing: $(cat "$work"/ostrel-1.log | tail -n 5)"
editors_hold "'read' not in editors['notes.txt']['status'].lower()" \
  || fail_shot "the remote file opened read-only: $(inspect_editors "editors['notes.txt']['status']")"
typed "edited "
keys ctrl+s
wait_minute "[ \"\$(cat '$served/notes.txt')\" = 'edited on the server' ]" \
  || fail_shot "Ctrl+S did not write the file on the server: $(cat "$served/notes.txt")"
wait_minute "editors_hold \"editors['notes.txt']['status'].startswith('Saved')\"" \
  || fail_shot "the editor does not show the save: $(inspect_editors "editors['notes.txt']['status']")"
ls -A "$served" | grep -q '^\.ostrel-upload-' && fail "the save left its staging file"

# Another client writes the file; the next save is refused and the edits stay.
printf 'theirs\n' >"$served/notes.txt"
typed "again "
keys ctrl+s
refusal="Could Not Save File: The remote file changed. Your edits are still open."
# The server's own reason follows the refusal.
wait_minute "window_holds \"any(n.startswith('$refusal') for n in window['notices'])\"" \
  || fail_shot "the save over another client's change was not refused: $(inspect_window "window['notices']")"
import -window root "$screenshot" || true
editors_hold "editors['notes.txt']['status'].startswith('Modified')" \
  || fail "the refused save shows as saved: $(inspect_editors "editors['notes.txt']['status']")"
[ "$(cat "$served/notes.txt")" = theirs ] || fail "the save went over the other client's change: $(cat "$served/notes.txt")"
editors_hold "editors['notes.txt']['text'] == 'edited again on the server\\n'" \
  || fail "the edits did not stay open: $(inspect_editors "repr(editors['notes.txt']['text'])")"
ls -A "$served" | grep -q '^\.ostrel-upload-' && fail "the refused save left its staging file"
echo "remote editing e2e: ok"
