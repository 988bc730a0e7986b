#!/usr/bin/env bash
# End to end: an extension in a language host asks the user a question with two buttons
# ("words" fixture: a document that says "ask me" gets "Keep the words?" with Keep and Drop,
# and the extension writes the answer beside the document). The question shows in the real
# window as a card that leaves the keys where they were; Ctrl+Shift+N moves them to the card,
# Right and Enter choose Drop, and the answer reaches the extension. What the window shows is read from its inspection file (OSTREL_TEST_INSPECT).
#   language_host_message.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'please ask me\n' >"$project/ask.txt"

# The host script goes to the test's own temporary folder, to see it go.
words_language_host "$modules" "$fixtures"

inspect() {
  [ -s "$OSTREL_TEST_INSPECT" ] || return 0
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$OSTREL_TEST_INSPECT" "${1:-host_message}"
}
wait_long() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

start 1 "$project"
sleep 1.5

keys Home Down F4
wait_long '[ "$(inspect)" = "Keep the words?" ]' || fail "the extension's question did not show: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
wait_long '[ "$(inspect prompt_notification)" = "Keep the words?" ]' || fail "the question is no card: $(cat "$OSTREL_TEST_INSPECT")"
[ "$(inspect notifications_focused)" = False ] || fail "the card took the keys: $(cat "$OSTREL_TEST_INSPECT")"
[ "$(inspect modal)" = False ] || fail "the question opened a dialog: $(cat "$OSTREL_TEST_INSPECT")"
import -window root "$shot.png" || true
[ ! -e "$project/answer.txt" ] || fail "answered before the user chose: $(cat "$project/answer.txt")"

keys ctrl+shift+n Right Return
wait_long '[ -s "$project/answer.txt" ]' || fail "the choice never reached the extension"
[ "$(cat "$project/answer.txt")" = Drop ] || fail "the extension heard $(cat "$project/answer.txt"), not Drop"
wait_long '[ -z "$(inspect)" ] && [ -z "$(inspect prompt_notification)" ]' || fail "the question stayed on screen after the choice"

close_and_wait
echo "language host message: the question showed and the chosen button reached the extension"
