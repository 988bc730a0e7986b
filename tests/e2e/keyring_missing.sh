#!/usr/bin/env bash
# End to end: a desktop without a keyring. With a display and no session bus, saving a WebDAV
# connection with a password in the Remote Connections dialog, by keys, is refused in the
# program's words ("no keyring (Secret Service) is running", with the way out), never the
# library's about dbus-launch, and settings.json gets no connection.
#   keyring_missing.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
unset DBUS_SESSION_BUS_ADDRESS
export OSTREL_TEST_INSPECT=$work/inspect.json

settings=$XDG_CONFIG_HOME/io.ostrel.native/settings.json
mkdir -p "$work/local" "$(dirname "$settings")"
printf '{\n  "theme": "light"\n}\n' >"$settings"

notices() {
  python3 -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1])).get("notices", [])))' "$OSTREL_TEST_INSPECT" 2>/dev/null
}

start 1 "$work/local"
sleep 1.5
keys F1
typed "Remote Connections"
keys Return
# WebDAV: its protocol button, name, server (plain http, the box ticked), user and password.
keys alt+n alt+w
typed "Dav"
keys Tab
typed "http://127.0.0.1:9/"
keys Tab Tab
typed "alice"
keys Tab
typed "secret"
keys alt+n Return
wait_until 'notices | grep -q "no keyring (Secret Service) is running"' \
  || fail "the notices are: $(notices)"
import -window "$window" "$screenshot" || true
notices | grep -q "dbus-launch" && fail "the library's words reached the user: $(notices)"
notices | grep -q "Start one, or leave the password empty to save the connection without it" \
  || fail "the way out is not told: $(notices)"
grep -q '"Dav"' "$settings" && fail "the connection was saved: $(cat "$settings")"
# The notice's OK, the dialog's Escape: the window closes as usual.
keys Escape
keys Escape
keys Escape
close_and_wait
echo "keyring missing e2e: ok"
