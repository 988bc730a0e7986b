#!/usr/bin/env bash
# End to end: the settings page by keys shows and steps from the values the window uses, and
# never loses the keyboard. Space on "Show hidden files" hides the hidden entries, and a
# second Space shows them again; "+" three times and "−" once step the font size from 13 to
# 15. Shift+Tab before the search field gives the keys to the other pane, Tab brings them back
# to the page, where typing and Tab reach its controls again.
#   settings_keys.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config" "$work/folder"
printf 'x\n' >"$work/folder/.hidden-file"
printf 'x\n' >"$work/folder/shown.txt"
printf '{\n  "theme": "light"\n}\n' >"$config/settings.json"

# A member of the window's saved session.
session() {
  sqlite3 "$config/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' 2>/dev/null \
    | python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin)[sys.argv[1]]))' "$1" 2>/dev/null
}
saved() {
  local member=$1 want=$2
  wait_until '[ "$(session "$member")" = "$want" ]' || fail "the session keeps $member $(session "$member"), not $want"
}

start 1 "$work/folder"
sleep 1
saved show_hidden true
keys F9
# The search is focused; the next stops are the two scope buttons, the category tree and
# the first control of the listed section.
typed "hidden"
keys Tab Tab Tab Tab space
saved show_hidden false
import -window "$window" "$screenshot"
keys space
saved show_hidden true
keys space
saved show_hidden false

# Out to the other pane and back: the search field has the keys again.
keys shift+Tab shift+Tab shift+Tab shift+Tab
keys shift+Tab
keys Tab
keys ctrl+a
typed "hidden"
keys Tab Tab Tab Tab space
saved show_hidden true

keys shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a
typed "font size"
# Past the "−" button to "+".
keys Tab Tab Tab Tab Tab space space space
saved font_size 16.0
keys shift+Tab space
saved font_size 15.0
close_and_wait
echo "settings keys e2e: ok"
