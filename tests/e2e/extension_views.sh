#!/usr/bin/env bash
# End to end: the views a VS Code extension (the host script's fixture "views") puts into the
# window. Its status bar item shows its text in the bottom bar (and its file decorations put a
# "T" beside notes.txt, seen in the "-status" screenshot); its tree view opens from the
# palette, Enter opens a branch, and Enter on a leaf runs the leaf's command with its
# arguments. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   extension_views.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config/extensions" "$project"
echo "a file" >"$project/notes.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" views
export OSTREL_TEST_INSPECT=$work/inspect.json

picture() { import -window root "$shot-$1.png" || true; }
inspected() {
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, sys
try:
    print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))
except (OSError, ValueError):
    pass
PY
}

start 1 "$project"
wait_until "inspected status_items | grep -q 'Fixture ready'" \
  || fail "the extension's status item is not in the bottom bar: $(inspected status_items) $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 0.5
picture status

keys F1
typed "View: Fixture Tree"
sleep 0.5
picture palette
keys Return
sleep 1
wait_until "inspected modal | grep -q true" || fail "the tree view did not open: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1.5
picture tree
# The first row is the closed branch "Fruits": Enter opens it, then the leaf is four rows down.
keys Return
sleep 1.5
picture opened
keys Down Down Down Down Return
wait_until "[ -s '$project/leaf.json' ]" || fail "the tree's leaf ran no command: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/leaf.json" <<'PY' || fail "leaf.json: $(cat "$project/leaf.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer == {"args": ["from-tree", 2], "log": ["expand fruits"]}, answer
PY
wait_until "inspected modal | grep -q false" || fail "the tree view stayed open after its leaf ran"

close_and_wait
echo "An extension's status item and tree view reach the window, and the tree's leaf runs its command by Enter"
