#!/usr/bin/env bash
# End to end: an extension in a language host shows a quick pick and a virtual document in the
# real window ("words" fixture). A document that says "pick me" gets "Which way?" with north,
# south and west; Down and Enter choose south, and the extension writes it beside the document.
# A document that says "show me" gets a summary of the extension's own "words" scheme in a
# read-only tab of the other pane; Escape closes that tab again. What the window shows is read
# from its inspection file (OSTREL_TEST_INSPECT).
#   language_host_prompt.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'pick me\n' >"$project/a-pick.txt"
printf 'please show me\n' >"$project/b-show.txt"

words_language_host "$modules" "$fixtures"

inspect() {
  [ -s "$OSTREL_TEST_INSPECT" ] || return 0
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, sys
inspected = json.load(open(sys.argv[1]))
try:
    print(eval(sys.argv[2]))
except (KeyError, IndexError, TypeError):
    pass
PY
}
wait_long() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

start 1 "$project"
sleep 1.5

keys Home Down F4
wait_long '[ "$(inspect "inspected[\"host_prompt\"][\"placeholder\"]")" = "Which way?" ]' \
  || fail "the extension's quick pick did not show: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
[ "$(inspect 'inspected["host_prompt"]["rows"]')" = "['north', 'south', 'west']" ] \
  || fail "the quick pick shows $(inspect 'inspected["host_prompt"]["rows"]')"
import -window root "$shot-pick.png" || true
[ ! -e "$project/pick.txt" ] || fail "answered before the user chose: $(cat "$project/pick.txt")"

keys Down Return
wait_long '[ -s "$project/pick.txt" ]' || fail "the choice never reached the extension"
[ "$(cat "$project/pick.txt")" = south ] || fail "the extension heard $(cat "$project/pick.txt"), not south"
wait_long '[ -z "$(inspect "inspected[\"host_prompt\"]")" ]' || fail "the quick pick stayed on screen after the choice"

# Back to the file panel, the next file: its summary opens beside it.
keys ctrl+w
sleep 0.5
keys Home Down Down F4
wait_long 'inspect "\"3 words\" in inspected[\"host_views\"][\"words:/summary.txt\"]" | grep -q True' \
  || fail "the virtual document did not show: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
import -window root "$shot-virtual.png" || true
keys Escape
wait_long '[ -z "$(inspect "inspected[\"host_views\"]")" ]' || fail "the virtual document's tab did not close: $(cat "$OSTREL_TEST_INSPECT")"

close_and_wait
echo "language host prompt: the quick pick's choice and the virtual document reached the window"
