#!/usr/bin/env bash
# End to end: F3 opens the viewers in the real window. On a picture it shows the picture (the
# screenshot holds its colour), and Left and Right step to the folder's other picture; on a binary file it shows the
# read-only hex viewer, which takes no digits; the palette's "Edit as Hex" switches it to the hex editor, where two
# typed hex digits overwrite the byte under the cursor and F2 writes exactly that one byte into the file.
# Unsaved edits ask before they are lost: Ctrl+W asks (Escape keeps the tab and its edit, which
# F2 then writes), Ctrl+Q asks, and "Discard Changes" closes the tab without writing.
#   viewers.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

pictures=$work/pictures
bytes=$work/bytes
mkdir -p "$pictures" "$bytes"
# A colour no theme of the program draws.
convert -size 480x320 'xc:#E01010' "$pictures/red.png"
convert -size 480x320 'xc:#10C020' "$pictures/green.png"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4)' >"$bytes/data.bin"
cp "$bytes/data.bin" "$work/original.bin"

start 1 "$pictures"
sleep 1.5
keys End F3
shows_red() {
  import -window root "$shot-picture.png" 2>/dev/null &&
    [ "$(convert "$shot-picture.png" -alpha off -fill black +opaque '#E01010' -fill white -opaque '#E01010' -format '%[fx:maxima.r]' info:)" = 1 ]
}
wait_until shows_red || fail "F3 on the picture did not show it"
# Left and Right step through the folder's pictures in the panel's order (green, then red).
shows_colour() {
  import -window root "$shot-gallery.png" 2>/dev/null &&
    [ "$(convert "$shot-gallery.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:maxima.r]' info:)" = 1 ]
}
shows_green() { shows_colour '#10C020'; }
shows_red_again() { shows_colour '#E01010'; }
keys Left
wait_until shows_green || fail "Left did not show the previous picture of the folder"
keys Right
wait_until shows_red_again || fail "Right did not show the next picture of the folder"
close_and_wait

start 2 "$bytes"
sleep 1.5
keys End F3
sleep 1.5
import -window root "$shot-hex.png" || true
# Read-only: digits and F2 change nothing.
keys 4 1
keys F2
sleep 1
cmp -s "$work/original.bin" "$bytes/data.bin" || fail "the read-only hex viewer changed the file"
keys F1
typed "Edit as Hex"
keys Return
sleep 1
import -window root "$shot-hex-editor.png" || true
# The cursor starts on the first byte: 4 then 1 make it 0x41; F2 saves.
keys 4 1
keys F2
changed_once() {
  [ "$(cmp -l "$work/original.bin" "$bytes/data.bin" 2>/dev/null | wc -l)" = 1 ] &&
    [ "$(cmp -l "$work/original.bin" "$bytes/data.bin" | awk '{print $1, $3}')" = "1 101" ]
}
wait_until changed_once || fail "the hex edit did not change exactly byte 0 to 0x41: $(cmp -l "$work/original.bin" "$bytes/data.bin" | head)"
[ "$(stat -c %s "$bytes/data.bin")" = 1024 ] || fail "the save changed the file's size"
import -window root "$shot-hex-saved.png" || true
byte_at() { cmp -l "$work/original.bin" "$bytes/data.bin" | awk -v at="$1" '$1 == at { print $3 }'; }
keys 4 2
keys ctrl+w
sleep 1
import -window root "$shot-close-question.png" || true
keys Escape
sleep 0.5
keys F2
second_saved() { [ "$(byte_at 2)" = 102 ]; }
wait_until second_saved || fail "after Escape in the question the tab and its edit of byte 1 were not kept"
keys 4 3
keys ctrl+q
sleep 1
kill -0 "$app" 2>/dev/null || fail "Ctrl+Q ended the program without asking about the unsaved hex edit"
keys Escape
sleep 0.5
keys ctrl+w
sleep 1
keys Tab Return
sleep 1
[ -z "$(byte_at 3)" ] || fail "discarding the tab's changes wrote them: byte 2 is now $(byte_at 3)"
# The palette's "View as Dump" shows the same tab as one glyph per byte.
keys F1
typed "View as Dump"
keys Return
sleep 1
import -window root "$shot-dump.png" || true
close_and_wait
echo "viewers e2e: ok"
