#!/usr/bin/env bash
# End to end: the Processes listing by keys. The palette's "Processes" shows this machine's
# processes in the left pane (a sleeper started here among them, under its parent shell in
# the process tree that the palette's "Toggle Process Tree" switches on); the saved session
# keeps the Processes tab and the listing's layout keeps the tree.
#   processes.sh OSTREL_BINARY SCREENSHOT_PNG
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
ln -s "$(command -v sleep)" "$work/ostrel-e2e-nap"
"$work/ostrel-e2e-nap" 120 &
pids+=($!)

keys() {
  xdotool key --delay 120 "$@"
  sleep 0.8
}
listing_holds() { window_holds "window.get('listing') is not None and ($1)"; }

start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

palette "Processes"
wait_minute "listing_holds \"window['listing']['processes'] and window['listing']['rows'] > 1\"" \
  || fail "the Processes listing showed no processes: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
palette "Toggle Process Tree"
wait_minute "listing_holds \"window['listing']['tree']\"" \
  || fail "Toggle Process Tree did not switch the tree on: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
close_and_wait

db=$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3
sqlite3 "$db" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
session = json.load(sys.stdin)
pane = session["panes"][0]
tab = pane["tabs"][pane["active"]]
if tab.get("kind") != "processes":
    sys.exit("the left pane shows %r, not the Processes listing" % tab)
' || fail "the session did not keep the Processes tab"
layout=$(sqlite3 "$db" "SELECT layout FROM panel_layouts WHERE provider LIKE '[\"Processes\"%'")
python3 -c '
import json, sys
layout = json.loads(sys.argv[1])
if layout.get("tree") is not True:
    sys.exit("the Processes layout is %r" % layout)
' "$layout" || fail "the layout did not keep the process tree"
echo "processes e2e: ok"
