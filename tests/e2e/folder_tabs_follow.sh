#!/usr/bin/env bash
# End to end, by keys: a folder tab behind another follows its folder. Ctrl+T opens a second
# tab, Enter takes it into "sub"; meanwhile a.txt is removed and new.txt made in the first
# tab's folder, and Ctrl+PageDown back shows them so without Ctrl+R. Then F4 on b.txt, typed
# text and Ctrl+S: once Ctrl+W closes the editor the listing shows the saved size.
#   folder_tabs_follow.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/sub"
printf 'a\n' >"$files/a.txt"
printf 'b\n' >"$files/b.txt"
printf 'inner\n' >"$files/sub/inner.txt"
export OSTREL_TEST_INSPECT=$work/inspect.json

# A member of the inspection file as JSON text ("null" when absent).
inspected() {
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, sys
try:
    print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))
except (OSError, ValueError):
    print("null")
PY
}
listed() { inspected listed; }
# The listed size of NAME in the active folder.
size_of() {
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, sys
try:
    shown = json.load(open(sys.argv[1]))
    print(dict(zip(shown.get("listed") or [], shown.get("sizes") or [])).get(sys.argv[2]))
except (OSError, ValueError):
    print(None)
PY
}

start 1 "$files"
wait_until '[ "$(listed)" = "[\"..\", \"sub\", \"a.txt\", \"b.txt\"]" ]' || fail "the folder was not listed: $(listed)"
keys ctrl+t
keys Home Down Return
wait_until '[ "$(listed)" = "[\"..\", \"inner.txt\"]" ]' || fail "the second tab did not open sub: $(listed)"

rm "$files/a.txt"
printf 'new\n' >"$files/new.txt"
keys ctrl+Next
wait_until '[ "$(listed)" = "[\"..\", \"sub\", \"b.txt\", \"new.txt\"]" ]' \
  || fail "the tab that was behind shows its old listing: $(listed)"

# The editor's save reaches the listing behind its tab.
[ "$(size_of b.txt)" = 2 ] || fail "b.txt is listed with $(size_of b.txt) bytes before the edit"
keys Home Down Down F4
wait_until '[ "$(listed)" = null ]' || fail "F4 did not open the editor: $(listed)"
typed "grown "
keys ctrl+s
wait_until '[ "$(cat "$files/b.txt")" = "grown b" ]' || fail "Ctrl+S did not write b.txt: $(cat "$files/b.txt")"
keys ctrl+w
wait_until '[ "$(size_of b.txt)" = 8 ]' || fail "the listing kept the size before the save: $(size_of b.txt)"
close_and_wait
echo "folder tabs follow their folders: ok"
