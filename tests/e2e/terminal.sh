#!/usr/bin/env bash
# End to end: Toggle Terminal (F12) opens a shell in the left pane's folder; a command typed
# with xdotool runs in it and makes a file there; F12 hides the pane again.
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
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
keys F12
close_and_wait
echo "terminal e2e: ok"
