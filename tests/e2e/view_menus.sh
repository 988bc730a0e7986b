#!/usr/bin/env bash
# End to end: the title and row actions of an extension's tree view (the host script's fixture
# "views"). The view opens from the palette with "Export Tree" on its title; Shift+F10 opens
# the menu of every title action, and Down Down Enter runs "Share Tree" from its overflow,
# whose command writes title-action.json. On the row "Run the leaf" (context value
# "runnable", with its inline "Pin Row"), Shift+F10 opens the row's menu, and Down Down Enter
# runs "Inspect Row", whose command writes the id of the element it was given into
# row-action.json. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   view_menus.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$project"
echo "a file" >"$project/notes.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" views
export OSTREL_TEST_INSPECT=$work/inspect.json

picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
wait_minute "window_holds \"'Fixture ready' in json.dumps(window.get('status_items'))\"" \
  || fail "the extension did not start: $(tail -5 "$config/ostrel.log" 2>/dev/null)"

keys F1
typed "View: Fixture Tree"
sleep 0.5
keys Return
wait_minute "window_holds \"window.get('modal') is True\"" || fail "the tree view did not open: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1.5
picture title
keys shift+F10
sleep 1
picture menu
keys Down Down Return
wait_until "[ -s '$project/title-action.json' ]" \
  || fail "the title menu ran no command: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/title-action.json" <<'PY' || fail "title-action.json: $(cat "$project/title-action.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer == {"action": "share"}, answer
PY


# The dialog has its keys back: down to the third row, whose menu the key opens now.
keys Down Down
sleep 0.5
keys shift+F10
sleep 1
picture row-menu
keys Down Down Return
wait_until "[ -s '$project/row-action.json' ]" \
  || fail "the row menu ran no command: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/row-action.json" <<'PY' || fail "row-action.json: $(cat "$project/row-action.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer == {"action": "inspect", "id": "leaf", "same": True, "rest": 0}, answer
PY

close_and_wait
echo "A tree view's title and row menus open by Shift+F10 and run the chosen action in the extension's host, a row's with its element"
