#!/usr/bin/env bash
# End to end: a Temporary Panel reference into a saved FTP connection (a real vsftpd on
# 127.0.0.1 that this script starts) opens as the file does in its own folder. The left pane
# shows the connection; "Send to Temporary Panel" puts remote.txt in a panel on the right; Tab
# into it, F3 reads a copy (read-only), Ctrl+W closes it, F4 edits the file on the server and
# Ctrl+S writes the edit there. What the editors show is read from the window's inspection
# file (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   temporary_remote.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "temporary remote e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

saved_ftp_connection Work
printf 'from the server\n' >"$served/remote.txt"
export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }

start 1 "ftp://Work"
wait_minute "window_holds \"'remote.txt' in window.get('listed', [])\"" \
  || fail "the connection was not listed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# Rows: "..", remote.txt.
keys Down F1
typed "Send to Temporary Panel"
keys Return
wait_minute "window_holds \"not window['modal']\"" || fail "the palette stayed open"
keys Tab
wait_minute "window_holds \"window.get('listing', {}).get('rows') == 1\"" \
  || fail "the Temporary Panel holds no reference: $(cat "$OSTREL_TEST_INSPECT")"

keys F3
wait_minute 'editors_hold "editors[\"remote.txt\"][\"text\"] == \"from the server\\n\""' \
  || { picture failed; fail "F3 on the reference opened nothing: $(cat "$OSTREL_TEST_INSPECT")"; }
editors_hold 'editors["remote.txt"]["status"] == "Read only"' || fail "F3 did not open it read-only: $(cat "$OSTREL_TEST_INSPECT")"
picture viewed
keys ctrl+w
wait_minute "window_holds \"not window['editors']\"" || fail "Ctrl+W did not close the copy: $(cat "$OSTREL_TEST_INSPECT")"

keys F4
wait_minute 'editors_hold "editors[\"remote.txt\"][\"path\"].startswith(\"ftp://\")"' \
  || { picture failed; fail "F4 on the reference did not open the file on the server: $(cat "$OSTREL_TEST_INSPECT")"; }
keys ctrl+End
typed "and back"
picture edited
keys ctrl+s
wait_minute "[ \"\$(cat '$served/remote.txt')\" = \"\$(printf 'from the server\nand back')\" ]" \
  || fail "Ctrl+S did not write the edit to the server: $(cat "$served/remote.txt"); $(cat "$OSTREL_TEST_INSPECT")"

close_and_wait
echo "temporary remote: a reference into the FTP connection opened by F3 and F4 and saved back"
