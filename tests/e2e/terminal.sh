#!/usr/bin/env bash
# End to end: Toggle Terminal (F12) opens a shell in the left pane's folder; a command typed
# with xdotool runs in it and makes a file there; the shell sees as many columns as the pane
# holds and its colours are drawn; F12 hides the pane again.
#   terminal.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
export SHELL=/bin/bash

start 1 "$files"
sleep 1.5
keys F12
sleep 1.5 # the shell starts and prints its prompt
typed 'printf hi > made-in-terminal'
keys Return
wait_until '[ "$(cat "$files/made-in-terminal" 2>/dev/null)" = hi ]' ||
  fail "the command typed into the terminal made no file: $(ls -la "$files")"
# The grid follows the pane's width, and colours reach the screen: a red background block.
typed 'tput cols > columns; printf "\\033[41m%s\\033[0m\\n" "          "'
keys Return
wait_until '[ -s "$files/columns" ]' || fail "tput cols wrote nothing"
[ "$(cat "$files/columns")" -gt 100 ] || fail "the terminal kept $(cat "$files/columns") columns in a wide pane"
red_shown() {
  import -window root "$screenshot" 2>/dev/null &&
    [ "$(convert "$screenshot" -alpha off -fill black +opaque '#F28779' -fill white -opaque '#F28779' -format '%[fx:maxima.r]' info:)" = 1 ]
}
wait_until red_shown || fail "the red background of the printed block is not on the screen"
keys F12
close_and_wait
echo "terminal e2e: ok"
