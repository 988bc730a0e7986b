#!/usr/bin/env bash
# End to end: the real `ostrel` lists two prepared folders, one in each panel. A first run
# on the left folder writes the session; the session is then pointed at the right folder
# for pane 1 (details there), and the second run must list both: a click on the third row
# of each panel puts the cursor on a named entry, which the saved session then names.
#   two_panels.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

state=$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3

# The two folders: names sort folders first, then by name.
left=$work/left
right=$work/right
mkdir -p "$left/archive" "$right"
for name in alpha.txt beta.md gamma.log; do printf 'left %s\n' "$name" >"$left/$name"; done
for name in delta.txt epsilon.txt zeta.txt; do printf 'right %s\n' "$name" >"$right/$name"; done

session_json() { sqlite3 "$state" 'SELECT session FROM windows ORDER BY id LIMIT 1'; }

# First run: both panels on the left folder.
start 1 "$left"
sleep 1
close_and_wait
[ -f "$state" ] || fail "no state database in the temporary profile"

# Pane 1 shows the right folder in details; the session says so.
session_json | python3 -c '
import json, sys
session = json.load(sys.stdin)
session["panes"][1]["tabs"] = [{"kind": "directory", "path": sys.argv[1], "columns": [], "scroll_x": 0.0}]
session["presentations"] = ["brief", "details"]
print(json.dumps(session))' "$right" >"$work/session.json"
sqlite3 "$state" "UPDATE windows SET session = CAST(readfile('$work/session.json') AS TEXT)"

# Second run: both folders listed.
start 2
sleep 2
read -r w h <<<"$(window_size "$window")"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
# Rows are 26 px high below the 34 px toolbar row, the 28 px tab bar, the frame's 1 px and
# the 34 px breadcrumbs; the details panel has its 26 px header on top. Row 2 is the second
# entry after "..".
half=$(( (w - 17) / 2 ))
toolbar=34 # the context toolbar's row above the panes
xdotool mousemove --window "$window" 60 $(( toolbar + 28 + 1 + 34 + 2 * 26 + 13 )) click 1
sleep 0.3
xdotool mousemove --window "$window" $(( 4 + half + 9 + 60 )) $(( toolbar + 28 + 1 + 34 + 26 + 2 * 26 + 13 )) click 1
sleep 0.5
close_and_wait

session_json | python3 -c '
import json, sys
session = json.load(sys.stdin)
def cursor(pane):
    tab = session["panes"][pane]["tabs"][session["panes"][pane]["active"]]
    columns = tab.get("columns") or []
    return tab["path"], (columns[0].get("cursor") if columns else None)
left, right = cursor(0), cursor(1)
expected_left = (sys.argv[1], "alpha.txt")
expected_right = (sys.argv[2], "epsilon.txt")
if left != expected_left or right != expected_right:
    sys.exit("panes saved %r and %r, expected %r and %r" % (left, right, expected_left, expected_right))
' "$left" "$right" || fail "the clicks did not land on the listed entries"
echo "two panels e2e: ok"
