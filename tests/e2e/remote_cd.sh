#!/usr/bin/env bash
# End to end: "cd" with a relative path in the command line of a pane on a saved FTP
# connection (a real vsftpd on 127.0.0.1 that this script starts) stays on the connection:
# "cd docs/deeper" lists the server's folder (not the home folder's "docs", which exists too),
# and "cd ../.." comes back to the connection's root. What the pane lists is read from the window's inspection file
# (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   remote_cd.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "remote cd e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

saved_ftp_connection Work
mkdir -p "$served/docs/deeper"
printf 'two\n' >"$served/docs/deeper/two.txt"
printf 'top\n' >"$served/top.txt"
# A local folder of the same name where a relative path would land if it left the connection.
mkdir -p "$HOME/docs/deeper"
printf 'local\n' >"$HOME/docs/deeper/local-only.txt"
export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }
lists() { wait_minute "window_holds \"'$1' in window.get('listed', [])\""; }

start 1 "ftp://Work"
lists top.txt || fail "the connection's root was not listed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

keys ctrl+l
typed 'cd docs/deeper'
keys Return
lists two.txt || { picture failed; fail "cd docs/deeper did not list the server's folder: $(cat "$OSTREL_TEST_INSPECT")"; }
window_holds "'local-only.txt' not in window['listed'] and not window['notices']" \
  || fail "cd left the connection: $(cat "$OSTREL_TEST_INSPECT")"
picture deeper

keys ctrl+l ctrl+a
typed 'cd ../..'
keys Return
lists docs || fail "cd ../.. did not come back to the connection's root: $(cat "$OSTREL_TEST_INSPECT")"
window_holds "'top.txt' in window['listed']" || fail "the root lists $(inspect_window "window.get('listed')")"
picture root

close_and_wait
echo "remote cd: relative paths in the command line stayed on the FTP connection"
