#!/usr/bin/env bash
# End to end: an extension that asks at activation ("asks-first" fixture: "Set up the tool now?"
# with Yes and No, and it activates only on Yes) is not ended while its question waits. The
# question shows in the real window when a text file opens; the user answers after 40 s, past
# the 30 s activation deadline, with Enter on Yes; the extension then activates and serves the
# file. What the window shows is read from its inspection file (OSTREL_TEST_INSPECT).
#   language_host_slow_answer.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'some notes\n' >"$project/notes.txt"
words_language_host "$modules" "$fixtures" asks-first

start 1 "$project"
wait_minute '[ -s "$OSTREL_TEST_INSPECT" ]' || fail "the window wrote no inspection file"
wait_until "window_holds \"'notes.txt' in window['listed']\"" || fail "the folder was not listed"
keys Home Down F4
wait_minute 'window_holds "window.get(\"host_message\") == \"Set up the tool now?\""' \
  || fail "the extension's question did not show: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
import -window root "$shot.png" || true

# The user takes their time: the answer comes after the activation deadline would have passed.
sleep 40
window_holds 'window.get("host_message") == "Set up the tool now?"' \
  || fail "the question left the screen before it was answered: $(cat "$OSTREL_TEST_INSPECT")"
# A card takes no key by itself: the user moves to the notifications first.
keys ctrl+shift+n Return
wait_minute 'editors_hold "editors[\"notes.txt\"][\"server\"] == \"Asks First\" and editors[\"notes.txt\"][\"ready\"]"' \
  || fail "the extension did not activate after the late answer: $(cat "$OSTREL_TEST_INSPECT")"
! grep -rqs "Timed out activating" "$XDG_CONFIG_HOME" || fail "the activation was timed out"

close_and_wait
echo "language host activation: a question answered after 40 s, and the extension activated"
