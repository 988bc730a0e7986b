#!/usr/bin/env bash
# End to end: a custom editor with unsaved changes (the host script's fixture "custom", an
# appended line) is never closed behind its extension's back. Ctrl+Q asks before quitting and
# Escape keeps the program and the page; the window's close request (Alt+F4) asks too; Ctrl+W
# goes to the extension, whose "Save changes to notes.fixture before closing?" Enter answers
# with "Save": the file gets the line and the tab closes; then Ctrl+Q ends the program at once.
# Screenshots beside SCREENSHOT.
#   custom_editor_guards.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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

page_window() { xdotool search --onlyvisible --name '^notes\.fixture$' 2>/dev/null | head -n1; }
file_is() { [ "$(cat "$project/notes.fixture")" = "$1" ]; }
alive() { kill -0 "$app" 2>/dev/null; }

start 1 "$project"
sleep 1.5
keys End F4
wait_until '[ -n "$(page_window)" ]' || wait_until '[ -n "$(page_window)" ]' \
  || fail "no custom editor page appeared: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
xdotool mousemove --window "$(page_window)" 100 100 click 1
sleep 1
# The page holds the keyboard; its Ctrl+Tab hands it to the folder pane, which types to the window.
xdotool key ctrl+Tab
sleep 1

# Quitting asks: the question covers the page, and Escape brings both back.
keys ctrl+q
wait_until '[ -z "$(page_window)" ]' || fail "Ctrl+Q did not ask about the custom editor's unsaved line"
alive || fail "Ctrl+Q ended the program with the custom editor's unsaved line"
import -window root "${shot%.png}-quit.png" || true
keys Escape
wait_until '[ -n "$(page_window)" ]' || fail "Escape in the quit question did not bring the page back"
alive || fail "Escape in the quit question ended the program"

# The window's close request asks the same way.
keys alt+F4
wait_until '[ -z "$(page_window)" ]' || fail "closing the window did not ask about the custom editor's unsaved line"
alive || fail "closing the window ended the program with the custom editor's unsaved line"
import -window root "$shot" || true
keys Escape
wait_until '[ -n "$(page_window)" ]' || fail "Escape in the close question did not bring the page back"
file_is $'one\ntwo' || fail "a question wrote the file: $(cat "$project/notes.fixture")"

# Ctrl+W (the window's, with the custom editor's pane active) goes to the extension, which asks.
keys ctrl+Tab
keys ctrl+w
wait_until '[ -z "$(page_window)" ]' || fail "Ctrl+W left the page shown"
sleep 1
import -window root "${shot%.png}-save.png" || true
alive || fail "the program ended at Ctrl+W"
# The extension's question is a card, answered once the notifications have the keys.
keys ctrl+shift+n Return
wait_until "file_is \$'one\ntwo\nadded'" || fail "Save in the extension's question did not write the line: $(cat "$project/notes.fixture")"
sleep 1
[ -z "$(page_window)" ] || fail "the tab stayed open after Save"

# Nothing unsaved is left: Ctrl+Q ends the program without a question.
keys ctrl+q
wait_for_exit "Ctrl+Q with every change saved"
echo "A dirty custom editor is asked about by Ctrl+Q, the window's close and Ctrl+W, and saves through its extension"
