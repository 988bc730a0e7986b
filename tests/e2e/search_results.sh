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

kept=$(saved_temporary_references | sort) || fail "no temporary panel in the saved session"
[ "$kept" = "$(printf '%s\n' "$files/keep/a.txt" "$files/keep/b.txt")" ] || fail "the panel keeps: $kept"
# The results tab is not saved: the left pane comes back with its folder only.
sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' \
  | python3 -c 'import json, sys; kinds = [t.get("kind") for t in json.load(sys.stdin)["panes"][0]["tabs"]]; sys.exit(None if kinds == ["directory"] else "the left pane saved %r" % kinds)' \
  || fail "the left pane did not save its folder only"
echo "search results e2e: ok"
