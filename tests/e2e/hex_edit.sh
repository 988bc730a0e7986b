#!/usr/bin/env bash
# End to end: F4 on a binary file opens the hex editor (not an error): two hex digits typed
# over the first byte and Ctrl+S write that byte into the file, the rest unchanged; Ctrl+End
# goes to the last byte, which two more digits and Ctrl+S overwrite.
#   hex_edit.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
printf '\000\001\002\003' >"$files/a.bin"

start 1 "$files"
# Rows: "..", a.bin.
keys Down F4
typed '41'
keys ctrl+s
first_byte() { od -An -tx1 -N4 "$files/a.bin" | tr -d ' \n'; }
wait_until '[ "$(first_byte)" = 41010203 ]' || fail "the hex editor saved $(first_byte), expected 41010203"
keys ctrl+End
typed '7f'
keys ctrl+s
wait_until '[ "$(first_byte)" = 4101027f ]' || fail "after Ctrl+End the hex editor saved $(first_byte), expected 4101027f"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
close_and_wait
echo "hex edit e2e: ok"
