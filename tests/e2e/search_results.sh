#!/usr/bin/env bash
# End to end: Find Files with a containing text, by keys. The results come in a tab whose
# path filter has the keys; typing narrows the files, and "Send to Temporary Panel" from the
# palette sends what the filter keeps to a panel on the other side. The saved session keeps
# that panel with exactly those references, and no results tab.
#   search_results.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/keep" "$files/drop"
printf 'one needle\n' >"$files/keep/a.txt"
printf 'needle twice\nneedle\n' >"$files/keep/b.txt"
printf 'a needle too\n' >"$files/drop/c.txt"
printf 'only hay\n' >"$files/keep/hay.txt"
mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}}\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 120 "$@"
  sleep 0.8
}
typed() {
  xdotool type --delay 60 "$1"
  sleep 0.6
}

start 1 "$files"
sleep 1.5

keys ctrl+shift+f
typed "needle"
keys Return
sleep 1.5
# The filter has the keys: "KEEP" keeps the two files below keep/, regardless of case.
typed "KEEP"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
keys F1
typed "Send to Temporary Panel"
keys Return
close_and_wait

sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
session = json.load(sys.stdin)
pane = session["panes"][1]
tab = pane["tabs"][pane["active"]]
if tab.get("kind") != "temporary":
    sys.exit("the right pane shows %r, not a temporary panel" % tab)
paths = sorted(entry[0] for entry in tab["entries"])
expected = [sys.argv[1] + "/keep/a.txt", sys.argv[1] + "/keep/b.txt"]
if paths != expected:
    sys.exit("the panel keeps %r, expected %r" % (paths, expected))
kinds = [t.get("kind") for t in session["panes"][0]["tabs"]]
if kinds != ["directory"]:
    sys.exit("the left pane saved %r" % kinds)
' "$files" || fail "the session does not keep the sent results"
echo "search results e2e: ok"
