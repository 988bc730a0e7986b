#!/usr/bin/env bash
# End to end: what a custom editor tab does beyond editing (the host script's fixture
# "custom"). "workbench.editorAssociations" gives "*.lines" files the fixture's editor, which
# its own selector does not claim: F4 on list.lines opens it there. Ctrl+Tab, F4 on
# notes.fixture in the other pane, a click on the page's button appends a line, and Ctrl+Shift+R typed in the page asks to revert:
# Enter takes "Revert", another append and Ctrl+S leave one appended line in the file. After a
# restart the tab (kept since the edit pinned it; list.lines stayed a preview) comes back with
# its page, and its button and Ctrl+S reach the file again; "Edit in Opposite Panel" on
# list.lines opens it in the other pane.
# Screenshots beside SCREENSHOT.
#   custom_editor_session.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
install_fixture_extensions "$config" "$project" "$node" "$fixtures" custom
python3 - "$config/settings.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["vscode"]["configuration"] = {"workbench.editorAssociations": {"*.lines": "fixture.lines"}}
json.dump(settings, open(sys.argv[1], "w"))
PY
# What the window shows (its active pane, an open palette), so that keys wait for it.
export OSTREL_TEST_INSPECT=$work/inspect.json
printf 'one\ntwo\n' >"$project/notes.fixture"
printf 'x\n' >"$project/list.lines"

page_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
page_window() { page_of 'notes\.fixture'; }
file_is() { [ "$(cat "$project/notes.fixture")" = "$1" ]; }
append() {
  xdotool mousemove --window "$(page_window)" 100 100 click 1
  sleep 1
}

start 1 "$project"
sleep 1.5
keys End Up F4
wait_until '[ -n "$(page_of "list\.lines")" ]' || wait_until '[ -n "$(page_of "list\.lines")" ]' \
  || fail "the association did not open list.lines in the custom editor: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
import -window root "${shot%.png}-associated.png" || true
# The page holds the keyboard: its Ctrl+Tab moves to the other pane, which lists the folder too.
xdotool key ctrl+Tab
sleep 1
keys End F4
wait_until '[ -n "$(page_window)" ]' || fail "no custom editor page for notes.fixture: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
append
# The page holds the keyboard: its Ctrl+Shift+R is the tab's Revert, which asks first.
xdotool key ctrl+shift+r
wait_until '[ -z "$(page_window)" ]' || fail "Ctrl+Shift+R in the page did not ask to revert"
sleep 0.5
import -window root "${shot%.png}-revert.png" || true
# The extension's question is a card, answered once the notifications have the keys.
keys ctrl+shift+n Return
wait_until '[ -n "$(page_window)" ]' || fail "the page did not come back after the revert question"
sleep 0.5
append
xdotool key ctrl+s
wait_until "file_is \$'one\ntwo\nadded'" || fail "after Revert, an append and Ctrl+S the file holds: $(cat "$project/notes.fixture")"
custom_editor_saved notes.fixture
close_and_wait

start 2
wait_until '[ -n "$(page_window)" ]' || wait_until '[ -n "$(page_window)" ]' \
  || fail "the custom editor tab did not come back after a restart: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
import -window root "$shot" || true
append
xdotool key ctrl+s
wait_until "file_is \$'one\ntwo\nadded\nadded'" || fail "the restored editor did not save its append: $(cat "$project/notes.fixture")"
custom_editor_saved notes.fixture
# Back in the folder pane, "Edit in Opposite Panel" (Super+F4, which the test's window manager
# keeps for itself, so the palette runs it) opens list.lines by its association in the other pane.
# Typed to the window itself: a chord the page hands over may arrive after the keys below.
keys ctrl+Tab
wait_minute 'inspect_window "window[\"active_pane\"] == 0" | grep -q True' \
  || fail "Ctrl+Tab did not bring the folder pane back: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
open_opposite() {
  keys End Up F1
  wait_minute 'inspect_window "window[\"modal\"]" | grep -q True' || fail "F1 opened no palette: $(cat "$OSTREL_TEST_INSPECT")"
  typed "Edit in Opposite Panel"
  keys Return
  wait_minute '[ -n "$(page_of "list\.lines")" ]'
}
# On a loaded machine the listing can take End and Up before the page has handed the keys back,
# so the command runs on ".." and opens nothing: the walk is made once more.
open_opposite || open_opposite \
  || fail "Edit in Opposite Panel did not open list.lines in the custom editor: $(cat "$OSTREL_TEST_INSPECT")"
sleep 1
import -window root "${shot%.png}-opposite.png" || true
close_and_wait
echo "A custom editor opens by association, reverts by its key and comes back after a restart"
