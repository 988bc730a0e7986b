#!/usr/bin/env bash
# End to end: previews of the members of a .tar.bz2 one after another, from the last member
# up (out of archive order, so every read starts a new decoding pass while earlier ones still
# run), never hang the window: after the walk the preview shows the member under the cursor.
# A screenshot of the last preview: SCREENSHOT.
#   archive_previews.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
members=$work/members
mkdir -p "$files" "$members"
# Members of a few hundred KiB each keep the decoding threads busy while the next read starts.
for i in $(seq -w 0 59); do
  { echo "member $i"; head -c 300000 /dev/zero | tr '\0' 'x'; echo; } >"$members/m$i.txt"
done
tar -cjf "$files/pack.tar.bz2" -C "$members" $(cd "$members" && ls)

clipboard() {
  : | xclip -selection clipboard >/dev/null 2>&1
  keys "$@"
  timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}
palette() {
  keys F1
  typed "$1"
  keys Return
}
first_line_of_preview() {
  keys Tab
  local text
  text=$(clipboard ctrl+Home shift+End ctrl+c)
  keys Tab
  echo "$text"
}

start 1 "$files"
sleep 1.5
keys Home Down Return
sleep 1
keys End
palette "Preview in Opposite Panel"
sleep 0.5
# Up through the members without waiting for each preview.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --delay 40 $(printf 'Up %.0s' $(seq 40))
wait_until '[ "$(first_line_of_preview)" = "member 19" ]' \
  || fail "after walking up the members the preview does not show m19.txt: $(first_line_of_preview)"
import -window root "$shot" || true
echo "archive previews e2e: ok"
