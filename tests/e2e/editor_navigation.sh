#!/usr/bin/env bash
# End to end: Alt+Left and Alt+Right walk the editors visited. a.txt opened (F4) and its caret
# moved to the end (Ctrl+End), then b.txt opened from the folder tab: Alt+Left shows a.txt
# with its caret at the end again, Alt+Right b.txt with its caret at the start; a.txt closed
# (Ctrl+W), Alt+Left from b.txt opens it again with its caret at the end.
#   editor_navigation.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
for name in a b; do
  for i in $(seq 40); do echo "$name line $i"; done >"$left/$name.txt"
done
size=$(wc -c <"$left/a.txt")
export OSTREL_TEST_INSPECT=$work/inspect.json
active_is() { window_holds "window.get(\"active_editor\", \"\").endswith(\"/$1\")"; }
caret_of() { editors_hold "editors[\"$1\"][\"caret\"] == $2"; }
shows() {
  wait_minute "active_is $1 && caret_of $1 $2" \
    || fail "$3 did not show $1 with its caret at $2: $(inspect_window '(window.get("active_editor"), [(e["path"], e["caret"]) for e in window["editors"]])')"
}

start 1 "$left"
wait_minute 'window_holds "window[\"listed\"][-2:] == [\"a.txt\", \"b.txt\"] and len(window[\"listed\"]) == 3"' \
  || fail "the folder was not listed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
keys Home Down F4
shows a.txt 0 "F4 on a.txt"
keys ctrl+End
shows a.txt "$size" "Ctrl+End"
keys ctrl+Next
wait_minute 'window_holds "\"active_editor\" not in window"' || fail "Ctrl+PageDown did not go back to the folder tab"
keys Down F4
shows b.txt 0 "F4 on b.txt"
keys alt+Left
shows a.txt "$size" "Alt+Left from b.txt"
keys alt+Right
shows b.txt 0 "Alt+Right from a.txt"

# A closed file opens again where it was left.
keys alt+Left
shows a.txt "$size" "Alt+Left again"
keys ctrl+w
wait_minute '! editors_hold "\"a.txt\" in editors"' || fail "Ctrl+W did not close a.txt"
for _ in 1 2 3; do
  active_is b.txt && break
  keys ctrl+Next
done
shows b.txt 0 "going back to b.txt's tab"
keys alt+Left
shows a.txt "$size" "Alt+Left to the closed a.txt"
echo "editor navigation e2e: ok"
