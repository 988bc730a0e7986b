#!/usr/bin/env bash
# End to end: the terminal's scroll-back by keys. A red line printed before 300 more lines
# is off the screen; Shift+Page Up brings it back a page at a time, Shift+Page Down and
# Shift+End return, Shift+Home goes to the oldest lines; a typed key brings the view to the
# bottom. F12 keeps the pane's visibility in the saved session.
#   terminal_scrollback.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
export SHELL=/bin/bash

session_flag() {
  sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
def find(value):
    if isinstance(value, dict):
        if "terminal_visible" in value:
            return value["terminal_visible"]
        for item in value.values():
            found = find(item)
            if found is not None:
                return found
    return None
print(str(find(json.load(sys.stdin))).lower())'
}

red_shown() {
  import -window root "$screenshot" 2>/dev/null &&
    [ "$(convert "$screenshot" -alpha off -fill black +opaque '#F28779' -fill white -opaque '#F28779' -format '%[fx:maxima.r]' info:)" = 1 ]
}

start 1 "$files"
sleep 1.5
keys F12
wait_until '[ "$(session_flag)" = true ]' || fail "F12 left the session's terminal flag at $(session_flag)"
typed 'printf "\\033[41m%s\\033[0m\\n" "          "; seq 1 300; printf done > finished'
keys Return
wait_until '[ -s "$files/finished" ]' || fail "the printing command did not run"
red_shown && fail "the red line is still on the screen after 300 more lines"

# A page at a time: not on the first page back, on one of the pages after.
keys shift+Prior
red_shown && fail "one page back already shows a line 300 lines up"
pages=1
until red_shown; do
  [ "$pages" -lt 60 ] || fail "Shift+Page Up never reached the red line"
  keys shift+Prior
  pages=$((pages + 1))
done
keys shift+Next
keys shift+End
wait_until '! red_shown' || fail "Shift+End left the view scrolled back"
keys shift+Home
wait_until red_shown || fail "Shift+Home did not show the oldest lines"
# Typing returns to the bottom.
typed 'x'
wait_until '! red_shown' || fail "a typed key left the view scrolled back"
keys BackSpace
keys F12
wait_until '[ "$(session_flag)" = false ]' || fail "F12 did not clear the session's terminal flag"
close_and_wait
echo "terminal scroll-back e2e: ok"
