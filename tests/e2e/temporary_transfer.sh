#!/usr/bin/env bash
# End to end: F5 and F6 in a Temporary Panel ask first. Two files sent to the panel, the left
# pane into another folder, Tab into the panel: F5 shows the copy prompt with that folder and
# Return copies the first file; F6 on the second one moves it.
#   temporary_transfer.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/dest"
for name in x.txt y.txt; do printf '%s\n' "$name" >"$files/$name"; done
mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}}\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

start 1 "$files"
# Rows: "..", dest, x.txt, y.txt. Both files marked and sent through the palette.
keys Down Down Insert Insert F1
typed "Send to Temporary Panel"
keys Return
# The left pane into dest, then into the panel (its cursor on x.txt).
keys Home Down Return Tab
keys F5
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
[ ! -e "$files/dest/x.txt" ] || fail "F5 copied before its prompt was answered"
keys Return
wait_until "[ -f '$files/dest/x.txt' ]" || fail "the copy prompt's Return copied nothing"
[ -f "$files/x.txt" ] || fail "the copy took x.txt away"
keys Down F6 Return
wait_until "[ -f '$files/dest/y.txt' ] && [ ! -e '$files/y.txt' ]" || fail "F6 did not move y.txt: $(ls "$files" "$files/dest")"
close_and_wait
echo "temporary transfer e2e: ok"
