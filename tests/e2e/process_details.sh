#!/usr/bin/env bash
# End to end: F3 on a process of the Processes listing shows its details in a read-only text
# tab ("process.txt"); the text can be selected and copied (Ctrl+A, Ctrl+C) but not typed
# into, and Escape closes the tab, back to the listing (Ctrl+W then closes the listing, so
# the saved session tells whether Escape did).
#   process_details.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
export OSTREL_TEST_INSPECT=$work/inspect.json

files=$work/files
mkdir -p "$files"
mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}}\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"
# A name no other run gives its sleeper (the runs share one process list), short enough
# for the kernel to keep it whole.
ln -s "$(command -v sleep)" "$work/ostrel-dtl-nap"
"$work/ostrel-dtl-nap" 120 &
nap=$!
pids+=($nap)

palette() {
  keys F1
  typed "$1"
  keys Return
}
copied() {
  : | xclip -selection clipboard >/dev/null 2>&1
  keys ctrl+a ctrl+c
  xclip -o -selection clipboard 2>/dev/null || true
}

start 1 "$files"
sleep 1.5
palette "Processes"
wait_minute "window_holds \"window.get('listing', {}).get('processes') and window['listing']['rows'] > 1\"" \
  || fail "the Processes listing showed no processes: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# Type-to-find puts the cursor on the sleeper.
xdotool type --delay 80 "ostrel-dtl-n"
sleep 0.5
keys F3
sleep 0.5
details=$(copied)
grep -q "^Process    ostrel-dtl-nap$" <<<"$details" || fail "the details tab shows: $details"
grep -q "^PID        $nap$" <<<"$details" || fail "the details name another process: $details"
grep -q "^Executable .*sleep$" <<<"$details" || fail "the details lack the executable: $details"
# The listing hides the io columns and skips reading them; the details read them.
grep -q "^Written    [0-9]*\.[0-9] MiB$" <<<"$details" || fail "the details lack the written bytes: $details"
# Typing changes nothing: the text is read-only.
typed "x"
[ "$(copied)" = "$details" ] || fail "typing changed the read-only details"
import -window root "$screenshot"
keys Escape
keys ctrl+w
close_and_wait

sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
session = json.load(sys.stdin)
kinds = [tab.get("kind") for tab in session["panes"][0]["tabs"]]
if "processes" in kinds:
    sys.exit("the left pane still holds %r: Escape did not close the details" % kinds)
' || fail "Escape did not close the details tab"
echo "process details e2e: ok"
