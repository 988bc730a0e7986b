#!/usr/bin/env bash
# End to end: the code-action light bulb of an editor served by a language host (the "words"
# fixture extension). With the caret resting on a misspelled word the bulb appears beside its
# row without any key; a caret moved to a row without a problem takes it away and back on the
# word it comes again; Ctrl+. opens the list it stands for and Escape closes it, the file on
# disk untouched; Ctrl+. and Enter apply the extension's fix (a workspace edit) to the editor,
# and Ctrl+S writes it. The window's state is read from its inspection file.
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   code_action_bulb.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'alpha teh beta\nsecond line\n' >"$project/notes.txt"

words_language_host "$modules" "$fixtures"

picture() { import -window root "$shot-$1.png" || true; }
bulb() { editors_hold 'editors["notes.txt"]["code_action_bulb"]'; }

start 1 "$project"
sleep 1.5

keys Home Down F4
wait_minute '[ "$(inspect_editors "editors[\"notes.txt\"][\"server\"]")" = Words ]' \
  || fail "no host document for notes.txt: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
wait_minute 'editors_hold "any(d[\"message\"] == \"Misspelled word: teh\" for d in editors[\"notes.txt\"][\"diagnostics\"])"' \
  || fail "no diagnostic from the extension: $(cat "$OSTREL_TEST_INSPECT")"

# The caret comes to rest inside "teh": the bulb shows by itself.
keys ctrl+Home Right Right Right Right Right Right Right
wait_minute bulb || fail "no light bulb on the misspelled word: $(cat "$OSTREL_TEST_INSPECT")"
picture bulb

# Off the word, on a row without a diagnostic, it goes.
keys Down
wait_minute '! bulb' || fail "the bulb stayed on a row without a problem: $(cat "$OSTREL_TEST_INSPECT")"
keys Up
wait_minute bulb || fail "no light bulb back on the misspelled word: $(cat "$OSTREL_TEST_INSPECT")"

# Ctrl+. lists the action the bulb stands for (from the answer the bulb holds); Escape closes
# the list and leaves the text and the bulb as they were.
keys ctrl+period
wait_minute 'editors_hold "\"Correct to the\" in editors[\"notes.txt\"][\"code_actions\"]"' \
  || fail "Ctrl+. did not list the quick fix: $(cat "$OSTREL_TEST_INSPECT")"
picture list
keys Escape
wait_minute 'editors_hold "editors[\"notes.txt\"][\"code_actions\"] == []"' \
  || fail "Escape left the list open: $(cat "$OSTREL_TEST_INSPECT")"
bulb || fail "the bulb went with the list: $(cat "$OSTREL_TEST_INSPECT")"
[ "$(cat "$project/notes.txt")" = "$(printf 'alpha teh beta\nsecond line')" ] \
  || fail "the file changed: $(cat "$project/notes.txt")"

# Ctrl+. and Enter apply the fix: the extension's workspace edit goes into the editor, the
# problem goes with it, and Ctrl+S writes the corrected text.
keys ctrl+period
wait_minute 'editors_hold "\"Correct to the\" in editors[\"notes.txt\"][\"code_actions\"]"' \
  || fail "Ctrl+. did not list the quick fix again: $(cat "$OSTREL_TEST_INSPECT")"
keys Return
wait_minute 'editors_hold "editors[\"notes.txt\"][\"diagnostics\"] == [] and editors[\"notes.txt\"][\"code_actions\"] == []"' \
  || fail "the fix did not reach the editor: $(cat "$OSTREL_TEST_INSPECT")"
picture fixed
keys ctrl+s
fixed=$(printf 'alpha the beta\nsecond line')
wait_minute '[ "$(cat "$project/notes.txt")" = "$fixed" ]' \
  || fail "Ctrl+S did not write the fixed text: $(cat "$project/notes.txt")"

close_and_wait
echo "code-action bulb: shown on rest, gone off the word, its list opened and closed by keys, its fix applied and saved"
