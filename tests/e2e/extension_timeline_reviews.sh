#!/usr/bin/env bash
# End to end: the timeline and the comment thread of the host script's fixture "views" in the
# real window, by keys. "Timeline: Show File History" on notes.txt lists the fixture's first
# page of versions; Enter on "Load more" brings the next page and Enter on an entry runs its
# command (the fixture notes its arguments). "Comments: Show Comment Threads" shows the
# fixture's thread; Enter opens it, R goes to its reply box and Enter sends the reply through
# the extension's reply command (the fixture notes the text), which adds it to the thread as a
# Markdown comment. Entries show their icons, and the highlighted one its Markdown tip; the
# reply reads as rich text. Screenshots: SCREENSHOT less
# ".png" plus "-<what>.png".
#   extension_timeline_reviews.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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
inspected() {
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, sys
try:
    print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))
except (OSError, ValueError):
    pass
PY
}
run_command() {
  keys F1
  typed "$1"
  sleep 0.5
  keys Return
  sleep 1.5
}

start 1 "$project"
# The status item says the extension runs (it starts with the program).
wait_until "inspected status_items | grep -q 'Fixture ready'" \
  || fail "the views extension did not start: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
# The cursor to notes.txt by typing its name.
typed "notes"
sleep 0.5
run_command "Timeline: Show File History"
picture timeline
# Three versions and "Load more": the next page, then Version 4 in the place of "Load more".
keys Down Down Down Return
sleep 1.5
picture more
keys Return
wait_until "[ -s '$project/leaf.json' ]" || fail "the timeline entry ran no command: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/leaf.json" <<'PY' || fail "leaf.json: $(cat "$project/leaf.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer["args"] == ["version 4"], answer
PY
keys Escape

run_command "Comments: Show Comment Threads"
keys Return
sleep 1
picture thread
keys r
typed "Looks **fine**"
keys Return
wait_until "[ -s '$project/reply.json' ]" || fail "the reply did not reach the extension: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/reply.json" <<'PY' || fail "reply.json: $(cat "$project/reply.json")"
import json, sys
assert json.load(open(sys.argv[1])) == {"text": "Looks **fine**"}
PY
sleep 1
picture replied
close_and_wait
echo "An extension's timeline pages and runs its entries, and its comment thread takes a reply, by keys"
