#!/usr/bin/env bash
# End to end: "Preview in Opposite Panel" (Super+F3, which the test's window manager keeps
# for itself, so the palette runs it) previews the file under the cursor in the other pane,
# and the preview follows the cursor (its text, copied with Ctrl+A and Ctrl+C after Tab,
# tells which file it shows); Escape in the folder pane closes it. "Edit in Opposite Panel"
# (Super+F4) opens the file for editing in the other pane; the edit is saved with Ctrl+S
# and Escape goes back to the folder. Inside a ZIP archive a text member is previewed too.
#   quick_view.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
printf 'alpha text\n' >"$files/a.txt"
printf 'beta text\n' >"$files/b.txt"
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], "w"); z.writestr("c.txt", "gamma text\n"); z.writestr("d.png", b"\x89PNG"); z.close()' "$files/pack.zip"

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
preview_text() {
  keys Tab
  local text
  text=$(clipboard ctrl+a ctrl+c)
  keys Tab
  echo "$text"
}

start 1 "$files"
sleep 1.5
keys Home Down
palette "Preview in Opposite Panel"
sleep 0.5
[ "$(preview_text)" = "alpha text" ] || fail "the preview does not show a.txt"
keys Down
sleep 0.5
import -window root "$screenshot"
[ "$(preview_text)" = "beta text" ] || fail "the preview did not follow the cursor to b.txt"
# Escape in the folder pane closes the preview the folder opened.
keys Escape
keys Tab End Up
[ "$(clipboard ctrl+shift+c)" = "$files/b.txt" ] || fail "Escape left the preview open"
keys Tab

# Super+F4: edit in the other pane, save, and back with Escape.
keys Home Down
palette "Edit in Opposite Panel"
sleep 1
keys ctrl+Home
typed "X"
keys ctrl+s
wait_until '[ "$(cat "$files/a.txt")" = "Xalpha text" ]' || fail "the quick edit did not save: $(cat "$files/a.txt")"
keys Escape
[ "$(clipboard ctrl+shift+c)" = "$files/a.txt" ] || fail "Escape did not go back to the folder's cursor"

# Inside a ZIP archive the preview reads a text member as F3 does.
keys Home Down Down Down Return
sleep 1
keys Home Down
palette "Preview in Opposite Panel"
sleep 1
[ "$(preview_text)" = "gamma text" ] || fail "the preview does not show the archive's c.txt"
close_and_wait
echo "quick view e2e: ok"
