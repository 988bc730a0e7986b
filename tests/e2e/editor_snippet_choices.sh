#!/usr/bin/env bash
# End to end: a snippet choice chosen by keys in the real window. The "choices" fixture
# extension (in a language host under the npm Node.js) completes "le" with a snippet whose
# placeholder offers info, warn and error, its label described; Enter puts it in, Down Down
# Enter chooses "error", Ctrl+S saves, and the file on disk holds the choice.
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   editor_snippet_choices.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'first line\n' >"$project/notes.txt"

words_language_host "$modules" "$fixtures" choices

picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5
keys Home Down F4
wait_minute 'editors_hold "editors[\"notes.txt\"][\"server\"] == \"choices\""' \
  || fail "no host document for notes.txt: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

# A word begun on a new line: the extension's list, the snippet first.
keys ctrl+End
typed 'le'
offered() { editors_hold '"level" in editors["notes.txt"]["completions"]'; }
wait_minute offered || { keys ctrl+space; wait_minute offered; } \
  || fail "the completion list did not offer level: $(cat "$OSTREL_TEST_INSPECT")"
picture completion
keys Return
wait_minute 'editors_hold "editors[\"notes.txt\"].get(\"snippet_choices\") == [\"info\", \"warn\", \"error\"]"' \
  || fail "the placeholder offered no choices: $(cat "$OSTREL_TEST_INSPECT")"
editors_hold 'editors["notes.txt"]["text"] == "first line\nlevel(info);"' \
  || fail "the snippet went in wrong: $(inspect_editors 'editors["notes.txt"]["text"]')"
picture choices

keys Down Down
wait_minute 'editors_hold "editors[\"notes.txt\"].get(\"snippet_choice\") == 2"' \
  || fail "Down Down did not mark the third choice: $(cat "$OSTREL_TEST_INSPECT")"
keys Return
wait_minute 'editors_hold "editors[\"notes.txt\"][\"text\"] == \"first line\\nlevel(error);\""' \
  || fail "Enter did not put the choice in: $(inspect_editors 'editors["notes.txt"]["text"]')"
editors_hold '"snippet_choices" not in editors["notes.txt"]' || fail "the list stayed after the choice"
picture chosen

keys ctrl+s
wait_until '[ "$(cat "$project/notes.txt")" = "$(printf "first line\nlevel(error);")" ]' \
  || fail "the saved file holds: $(cat "$project/notes.txt")"
close_and_wait
echo "snippet choice: offered, chosen by keys and saved"
