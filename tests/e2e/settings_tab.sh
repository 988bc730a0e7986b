#!/usr/bin/env bash
# End to end: Tab and Shift+Tab leave the settings page. F9 opens it with its search
# focused; Shift+Tab from there gives the keys to the other pane (End and Ctrl+Shift+C there
# copy its last entry's path), Tab from that pane comes back to the page, and Tab through
# the page's controls goes out to the other pane again after the last one.
#   settings_tab.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
printf 'x\n' >"$files/only.txt"

copied() {
  : | xclip -selection clipboard >/dev/null 2>&1
  keys End ctrl+shift+c
  timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}

start 1 "$files"
sleep 1.5
keys F9
xdotool type --delay 40 "@id:editor.formatOnSave"
sleep 0.5
keys shift+Tab

[ "$(copied)" = "$files/only.txt" ] || fail "Shift+Tab on the settings search did not leave the page"
keys Tab
for step in $(seq 20); do
  keys Tab
  [ "$(copied)" = "$files/only.txt" ] && break
  [ "$step" = 20 ] && fail "20 presses of Tab did not leave the settings page"
done
close_and_wait
echo "settings tab e2e: ok"
