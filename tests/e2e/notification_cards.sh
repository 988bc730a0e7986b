#!/usr/bin/env bash
# End to end: an extension's notification cards never take the keyboard ("nag" fixture). In an
# editor the user types "one two ", the extension asks for consent (its key binding), and what
# follows ("three four" and Return) still reaches the editor while the card waits; Ctrl+Shift+N
# moves the keys to the notification stack, Escape gives them back to the editor, and there
# again Right and Return answer "Deny". Then the extension floods the window with 1500 errors
# and 1500 questions: a handful of cards shows (the rest collapse into their count), no notice
# holds the window, and F1 still opens the palette. What the window shows is read from its
# inspection file (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   notification_cards.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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
printf 'body\n' >"$project/notes.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" nag
export OSTREL_TEST_INSPECT=$work/inspect.json

picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5

keys Home Down F4
wait_minute 'window_holds "window[\"active_editor\"].endswith(\"notes.txt\")"' \
  || fail "the editor did not open: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
typed "one two "
keys ctrl+alt+k
wait_minute 'window_holds "window[\"prompt_notification\"].startswith(\"Allow this extension to run\")"' \
  || fail "the extension's question did not show: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
window_holds 'not window["notifications_focused"] and not window["modal"]' \
  || fail "the card took the keys: $(cat "$OSTREL_TEST_INSPECT")"
typed "three four"
keys Return
picture typing
keys ctrl+s
wait_minute "grep -q 'one two three four' '$project/notes.txt'" \
  || fail "the typing did not reach the editor: $(cat "$project/notes.txt")"
[ "$(cat "$project/notes.txt")" = "$(printf 'one two three four\nbody')" ] || fail "notes.txt holds '$(cat "$project/notes.txt")'"
[ ! -e "$project/consent.txt" ] || fail "the typing answered the question: $(cat "$project/consent.txt")"

# By keys, once moved there: Escape gives them back, then Right and Return answer.
keys ctrl+shift+n
wait_minute 'window_holds "window[\"notifications_focused\"]"' || fail "Ctrl+Shift+N did not move the keys to the notifications"
keys Escape
wait_minute 'window_holds "not window[\"notifications_focused\"]"' || fail "Escape did not give the keys back"
[ ! -e "$project/consent.txt" ] || fail "Escape answered the question: $(cat "$project/consent.txt")"
keys ctrl+shift+n Right Return
wait_minute "[ -s '$project/consent.txt' ]" || fail "the answer never reached the extension"
[ "$(cat "$project/consent.txt")" = Deny ] || fail "the extension heard $(cat "$project/consent.txt"), not Deny"
wait_minute 'window_holds "not window[\"notifications_focused\"]"' || fail "the keys stayed with the notifications after the answer"
typed "x"
keys ctrl+s
wait_minute "grep -q '^xbody' '$project/notes.txt'" || fail "the keys did not come back to the editor: $(cat "$project/notes.txt")"

# The flood: a few cards, no notice, and the window's own keys still work.
palette "Nag: Flood the Window"
wait_minute "[ -s '$project/flooded.txt' ]" || fail "the extension did not flood the window"
wait_minute 'window_holds "window[\"prompt_notification\"] is not None and window[\"prompt_notification\"].startswith(\"Question\")"' \
  || fail "no question of the flood showed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
picture flood
window_holds 'not window["notice"]' || fail "an extension's error became a notice that holds the window"
window_holds 'window["notifications"] <= 6' || fail "the flood was not collapsed: $(inspect_window 'window["notifications"]') cards"
keys F1
wait_minute 'window_holds "window[\"modal\"]"' || fail "F1 opened no palette during the flood: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
picture palette
keys Escape
wait_minute 'window_holds "not window[\"modal\"]"' || fail "Escape did not close the palette"

close_and_wait
echo "notification cards: the typing stayed in the editor, the stack answered by keys, and the flood left F1 working"
