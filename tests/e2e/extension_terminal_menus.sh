#!/usr/bin/env bash
# End to end: what the fixture extension "terminals" adds to the terminal pane, by keys. Its
# link provider finds "pseudo-terminal" in the lines its pseudo-terminal shows; Ctrl+Shift+O
# lists the link and Enter hands it back to the extension, which notes the line; while Ctrl is
# held the link is underlined. Its terminal
# profile is chosen in the "New Terminal" menu from the palette, and the profile's shell runs
# (it writes a file). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   extension_terminal_menus.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
install_fixture_extensions "$config" "$project" "$node" "$fixtures" terminals

picture() { import -window root "$shot-$1.png" || true; }
run_command() {
  keys F1
  typed "$1"
  keys Return
  sleep 1.5
}

start 1 "$project"
sleep 1.5
# The pseudo-terminal starts the extension's host; its first line holds the link.
run_command "Open a Pseudo-Terminal"
keys ctrl+shift+o
picture links
keys Return
wait_until "[ -s '$project/link.txt' ]" || fail "the link did not reach the extension: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
grep -q '^Hello from the fixture pseudo-terminal' "$project/link.txt" || fail "the extension opened a link of '$(cat "$project/link.txt")'"
# Holding Ctrl underlines every link at once (the picture shows it).
xdotool keydown ctrl
sleep 0.7
picture ctrl
xdotool keyup ctrl
keys F12

run_command "Terminal: New Terminal"
picture menu
keys Down Return
wait_until "[ -s '$project/profile-ran.txt' ]" || fail "the profile's shell did not run: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/profile-ran.txt")" = ran ] || fail "the profile's shell wrote '$(cat "$project/profile-ran.txt")'"
picture profile
keys F12
close_and_wait
echo "An extension's terminal link opens by keys, and its profile starts from the New Terminal menu"
