#!/usr/bin/env bash
# End to end: the code-action light bulb of an editor served by a language host (the "words"
# fixture extension). With the caret resting on a misspelled word the bulb appears beside its
# row without any key; Ctrl+. opens its list, Enter performs the quick fix, Ctrl+S writes it,
# and the file on disk holds the correction and nothing else changed. A caret moved off the
# word takes the bulb away. The window's state is read from its inspection file.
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

# Ctrl+. lists the action the bulb stands for; Enter performs it.
keys ctrl+period
wait_minute 'editors_hold "\"Correct to the\" in editors[\"notes.txt\"][\"code_actions\"]"' \
  || fail "Ctrl+. did not list the quick fix: $(cat "$OSTREL_TEST_INSPECT")"
picture list
keys Return
keys ctrl+s
wait_minute '[ "$(head -n 1 "$project/notes.txt")" = "alpha the beta" ]' \
  || fail "the quick fix did not reach the file: $(cat "$project/notes.txt")"
[ "$(cat "$project/notes.txt")" = "$(printf 'alpha the beta\nsecond line')" ] \
  || fail "the file changed beyond the fix: $(cat "$project/notes.txt")"
wait_minute '! bulb' || fail "the bulb stayed after the fix: $(cat "$OSTREL_TEST_INSPECT")"
picture fixed

close_and_wait
echo "code-action bulb: shown on rest, gone off the word, its fix applied by keys and saved"
