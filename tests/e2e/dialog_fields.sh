#!/usr/bin/env bash
# End to end: the fields of the real `ostrel` window's dialogs, typed into with real keys.
# F5's destination field suggests the folders of the typed folder: Down highlights, Enter
# takes the row into the field and the next Enter copies there. Find Files with "Containing
# text" finds only the files that hold the text, and Enter in its results shows one; a POSIX
# class in its name pattern works. Screenshots: SCREENSHOT less ".png" plus
# "-<dialog>.png".
#   dialog_fields.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$work/right
mkdir -p "$left" "$right/r1" "$right/r2"

typed() {
  xdotool type --delay 60 "$1"
  sleep 0.5
}
picture() { import -window root "$shot-$1.png" || true; }
# The path of the cursor entry of the active pane, through Ctrl+Shift+C.
copied() {
  : | xclip -selection clipboard
  keys ctrl+shift+c
  xclip -o -selection clipboard 2>/dev/null || true
}

start 1 "$left"
sleep 1
close_and_wait
right_pane_shows "$right"

printf 'copied\n' >"$left/c.txt"
start 2
sleep 1.5

# F5, "/r" after the other pane's folder: r1/ and r2/ are offered; Down Down Enter takes r2.
keys ctrl+r Home Down
keys F5
typed "/r"
sleep 0.5
keys Down Down
picture suggestions
keys Return
keys Return
wait_until '[ -f "$right/r2/c.txt" ]' || fail "the suggested folder r2 did not become the destination"
[ -e "$right/r1/c.txt" ] && fail "the copy went to r1"
[ -e "$right/c.txt" ] && fail "the copy went to the typed folder, not the suggestion"

# Ctrl+Shift+F starts in "Containing text"; Tab goes to the name pattern. Only the .txt file
# that holds the text is found, in a results tab; Enter shows it in the pane.
mkdir -p "$left/deep/x"
printf 'a Needle in the hay\n' >"$left/deep/x/hay.txt"
printf 'no such word\n' >"$left/deep/other.txt"
printf 'needle but markdown\n' >"$left/deep/x/notes.md"
keys ctrl+shift+f
typed "needle"
keys Tab
typed "*.txt"
keys Return
sleep 1.5
picture containing-text
keys Return
sleep 1
[ "$(copied)" = "$left/deep/x/hay.txt" ] || fail "Find Files with a containing text did not find hay.txt: $(copied)"

# A POSIX class in the name pattern reads as in ignore files: "[[:digit:]]*.txt" finds 7.txt,
# not hay.txt beside it, which holds the text too.
printf 'needle seven\n' >"$left/deep/x/7.txt"
keys ctrl+shift+f
keys ctrl+a
typed "needle"
keys Tab
keys ctrl+a
typed "[[:digit:]]*.txt"
keys Return
sleep 1.5
picture posix-class
keys Return
sleep 1
[ "$(copied)" = "$left/deep/x/7.txt" ] || fail "Find Files with [[:digit:]]*.txt did not find 7.txt: $(copied)"
close_and_wait
echo "dialog fields e2e: ok"
