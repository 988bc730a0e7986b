#!/usr/bin/env bash
# End to end: F4 on a text file over the editor's 16 MiB limit says so in a card of the
# notification list, which holds neither the keys nor the window: F7 right after it makes a
# folder by keys, and the window closes without a notice to read first. The screenshot shows
# the card.
#   too_large_card.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

folder=$work/folder
mkdir -p "$folder" "$XDG_CONFIG_HOME/io.ostrel.native"
python3 -c 'import sys; open(sys.argv[1], "w").write(("x" * 99 + "\n") * 170000)' "$folder/big.log"
export OSTREL_TEST_INSPECT=$work/inspect.json

start 1 "$folder"
wait_minute '[ -s "$OSTREL_TEST_INSPECT" ]' || fail "the window wrote no inspection file"
# "..", then big.log.
keys Home Down F4
wait_minute 'window_holds "window[\"notifications\"] >= 1"' \
  || fail "F4 on a file over 16 MiB showed no card: $(cat "$OSTREL_TEST_INSPECT")"
window_holds 'not window["notice"]' || fail "the limit was told in a notice that holds the window: $(cat "$OSTREL_TEST_INSPECT")"
grep -q "File exceeds the 16 MiB text editor limit" "$XDG_CONFIG_HOME/io.ostrel.native/ostrel.log" \
  || fail "the application log does not say why the file did not open"
import -window root "$screenshot" || true
keys F7
typed "made"
keys Return
wait_until '[ -d "$folder/made" ]' || fail "F7 after the card made no folder: the keys did not reach the panel"
close_and_wait
echo "too large card e2e: ok"
