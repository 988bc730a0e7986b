#!/usr/bin/env bash
# End to end: the information and configuration commands reached by keys through the palette
# (F1). "Ostrel: About" and "Ostrel: Show Organization Policies" open a message dialog of the
# desktop that Enter ("OK") closes. On the settings page (F9), "Edit keybindings.json" makes
# the file with its starter binding and opens it, and "Archive password cache" asks for the
# minutes that go into settings.json. A screenshot of the About dialog: SCREENSHOT.
#   information.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
config=$XDG_CONFIG_HOME/io.ostrel.native

start 1 "$left"
sleep 1.5

windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
palette() {
  keys F1
  typed "$1"
  keys Return
}

# Each information command: one more window of the program (its dialog), gone after Enter.
shown=$(windows)
for command in "Ostrel: About" "Ostrel: Show Organization Policies"; do
  palette "$command"
  wait_until "[ \$(windows) -gt $shown ]" || fail "\"$command\" showed no dialog"
  [ "$command" = "Ostrel: About" ] && { import -window root "$shot" || true; }
  xdotool key Return
  wait_until "[ \$(windows) -eq $shown ]" || fail "Enter did not close the dialog of \"$command\""
done
# The settings page: the search is focused; four Tabs reach the listed row's button.
keys F9
typed "keybindings"
keys Tab Tab Tab Tab Return
wait_until "[ -f '$config/keybindings.json' ]" || fail "Edit keybindings.json made no file"
grep -q '"command": "copy-path"' "$config/keybindings.json" || fail "keybindings.json lacks its starter binding"
# Again on a fresh page.
close_and_wait
start 2 "$left"
sleep 1.5
keys F9
typed "archive password"
keys Tab Tab Tab Tab Return ctrl+a
typed "30"
keys Return
wait_until "grep -q '\"archive_password_cache_minutes\": 30' '$config/settings.json'" ||
  fail "the archive password cache minutes did not reach settings.json"
grep -q "is not available yet" "$config/ostrel.log" 2>/dev/null && fail "a command said it is not available yet"
close_and_wait
echo "information e2e: ok"
