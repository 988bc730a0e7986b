#!/usr/bin/env bash
# End to end: F4 on a ".fixture" file opens the custom editor of a VS Code extension (the host
# script's fixture "custom") in a pane tab that embeds its page. A click on the page's button
# appends a line to the document; Ctrl+S typed in the page writes the file; Ctrl+Z undoes the
# line and a second Ctrl+S writes the file as it was; Ctrl+W in the page closes the tab. A
# screenshot of the tab: SCREENSHOT.
#   custom_editor.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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
printf 'one\ntwo\n' >"$project/notes.fixture"
# What the window holds, so that a close waits for the save to end.
export OSTREL_TEST_INSPECT=$work/inspect.json

page_window() { xdotool search --onlyvisible --name '^notes\.fixture$' 2>/dev/null | head -n1; }
file_is() { [ "$(cat "$project/notes.fixture")" = "$1" ]; }

start 1 "$project"
sleep 1.5
keys End F4
wait_until '[ -n "$(page_window)" ]' || wait_until '[ -n "$(page_window)" ]' \
  || fail "no custom editor page appeared: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
page=$(page_window)
sleep 1
xdotool mousemove --window "$page" 100 100 click 1
sleep 1
import -window root "${shot%.png}-edited.png" || true
xdotool key ctrl+s
wait_until "file_is \$'one\ntwo\nadded'" || fail "Ctrl+S did not write the appended line: $(cat "$project/notes.fixture")"
sleep 0.5
import -window root "$shot" || true
xdotool key ctrl+z
sleep 0.5
xdotool key ctrl+s
wait_until "file_is \$'one\ntwo'" || fail "Ctrl+Z and Ctrl+S did not write the file back: $(cat "$project/notes.fixture")"
custom_editor_saved notes.fixture
# Ctrl+W typed in the page closes the tab, as it would the window's other tabs.
xdotool key ctrl+w
wait_until '[ -z "$(page_window)" ]' || fail "Ctrl+W typed in the page left the custom editor's tab open"
# Gone, not hidden under a question: Escape would bring a hidden page back.
keys Escape
sleep 1
[ -z "$(page_window)" ] || fail "the page was only hidden under a dialog"
import -window root "${shot%.png}-closed.png" || true
close_and_wait
echo "A custom editor opened by F4 edits, saves, undoes and closes its file by keys in its page"
