#!/usr/bin/env bash
# End to end: the menus and searches of the real window, by keys alone. Jump To (through the
# palette) puts the cursor on the entry whose name holds the typed text; the right panel's
# menu (Alt+F2) runs "Same Path as Opposite Panel"; Find Files (Alt+F7) finds a file deep in
# a prepared tree and Super+Enter goes to it. The saved session tells which folder each pane
# shows, the copied path (Ctrl+Shift+C) which entry is under the cursor.
#   menus.sh OSTREL_BINARY [SCREENSHOT_PREFIX]
set -euo pipefail

ostrel=$1
shots=${2:-}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files/gamma" "$files/sub/deep" "$files/sub/other"
for name in alpha.txt beta.txt delta.txt omega.txt; do printf '%s\n' "$name" >"$files/$name"; done
printf 'found me\n' >"$files/sub/deep/needle.txt"
printf 'not me\n' >"$files/sub/other/haystack.txt"

keys() {
  xdotool key --delay 120 "$@"
  sleep 0.8 # the session follows 200 ms after a change
}

typed() {
  xdotool type --delay 60 "$1"
  sleep 0.5
}

# The path under the cursor, as Ctrl+Shift+C copies it (nothing is marked here).
copied() {
  : | xclip -selection clipboard
  keys ctrl+shift+c
  xclip -o -selection clipboard 2>/dev/null || true
}

shot() {
  [ -n "$shots" ] || return 0
  import -window root "$shots-$1.png"
}


start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

# Jump To from the palette: "ome" matches omega.txt only; Escape keeps the cursor there.
keys F1
shot palette
typed "jump to"
keys Return
typed "ome"
shot jump-to
keys Escape
[ "$(copied)" = "$files/omega.txt" ] || fail "Jump To did not put the cursor on omega.txt: $(copied)"
# Down steps to the next match in jump order: folders first, then by name.
keys F1
typed "jump to"
keys Return
typed "a"
keys Down Escape
[ "$(copied)" = "$files/alpha.txt" ] || fail "Down in Jump To did not reach the first file after gamma: $(copied)"

# Into gamma, then the right panel's menu: its first row shows the left panel's folder.
keys Home Down Return
sleep 0.5
[ "$(where | cut -d' ' -f1-2)" = "0 $files/gamma" ] || fail "Enter did not open gamma: $(where)"
keys alt+F2
shot panel-menu
keys Return
sleep 0.5
[ "$(where 1 | cut -d' ' -f1-2)" = "1 $files/gamma" ] || fail "the right panel menu did not show the opposite folder: $(where 1)"
keys alt+F2 Down Escape
[ "$(where 1 | cut -d' ' -f2)" = "$files/gamma" ] || fail "Escape in the panel menu still ran a row: $(where 1)"

# Find Files below the right panel's folder: back to the root of the tree first.
keys BackSpace
sleep 0.5
[ "$(where | cut -d' ' -f1-2)" = "1 $files" ] || fail "Backspace did not return the right panel to the tree: $(where)"
keys alt+F7
typed "needle.*"
keys Return
sleep 1.5
shot find-files
keys super+Return
sleep 0.8
[ "$(where | cut -d' ' -f1-2)" = "1 $files/sub/deep" ] || fail "Find Files did not show the found file's folder: $(where)"
[ "$(copied)" = "$files/sub/deep/needle.txt" ] || fail "Find Files did not put the cursor on the found file: $(copied)"

close_and_wait
echo "menus e2e: ok"
