#!/usr/bin/env bash
# End to end: the Temporary Panel by keys. "Send to Temporary Panel" from the palette opens a
# panel on the other side with the entry under the cursor; F5 toward it adds the marked
# entries (held once) and copies nothing; Tab into it and F8 removes a reference but no
# file. The saved session keeps the panel's references. References follow what the panes
# do to their files: a folder moved by Shift+F6 takes its file and its archive's member along, a
# file trashed by F8 leaves the panel.
#   temporary_panel.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
export OSTREL_TEST_INSPECT=$work/inspect.json

files=$work/files
mkdir -p "$files/adir"
for name in b.txt c.txt d.txt; do printf '%s\n' "$name" >"$files/$name"; done
printf 'e\n' >"$files/adir/e.txt"
(cd "$work" && printf 'm\n' >m.txt && zip -q "$files/adir/pack.zip" m.txt && rm m.txt)
mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}}\n' >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

keys() {
  xdotool key --delay 120 "$@"
  sleep 0.8 # the session follows 200 ms after a change
}

start 1 "$files"
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true

# Rows: "..", adir, b.txt, c.txt, d.txt. The cursor on b.txt, sent through the palette.
keys Down Down F1
xdotool type --delay 60 "Send to Temporary Panel"
sleep 0.5
keys Return
# b.txt and c.txt marked (Insert marks and moves down), F5: b.txt is held already, c.txt joins.
keys Insert Insert F5
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
# Into the panel: the cursor is on its first reference (b.txt); F8 removes it.
keys Tab F8
close_and_wait

kept=$(saved_temporary_references) || fail "no temporary panel in the saved session"
[ "$kept" = "$files/c.txt" ] || fail "the temporary panel keeps $kept, expected $files/c.txt"
for name in b.txt c.txt d.txt; do [ -f "$files/$name" ] || fail "$name is gone from disk"; done
[ "$(ls "$files" | wc -l)" = 4 ] || fail "something was copied into the folder"

# Again with the panel on the right: e.txt and pack.zip's m.txt join it by F5 (rows of adir:
# "..", e.txt, pack.zip; Enter opens the archive, ".." leaves it).
start 2
sleep 1.5
xdotool windowactivate --sync "$window" 2>/dev/null || true
# The session comes back with the panel active: Tab to the files.
# Each key waits for the listing it acts on: a loaded machine lists a folder late.
lists() { wait_until "window_holds \"'$1' in window.get('listed', [])\"" || fail "$2: the pane lists $(inspect_window "window.get('listed')")"; }
keys Tab Home Down Return
lists e.txt "Enter did not open adir"
keys Down F5 End Return
lists m.txt "Enter did not open pack.zip"
keys Down F5 Home Return
lists pack.zip "\"..\" did not leave the archive"
keys Home Return
lists adir "\"..\" did not leave adir"
# Shift+F6 renames adir to "moved"; then c.txt goes to the trash.
keys Home Down shift+F6
keys ctrl+a
xdotool type --delay 40 "moved"
keys Return
wait_until "[ -f '$files/moved/e.txt' ]" || fail "F6 did not move adir"
keys Home Down Down Down F8
sleep 0.5
keys Return
wait_until "[ ! -e '$files/c.txt' ]" || fail "F8 did not trash c.txt"
close_and_wait
kept=$(saved_temporary_references | tr '\n' ' ') || fail "no temporary panel in the saved session"
[ "$kept" = "$files/moved/e.txt {'format': 'ostrel.zip', 'source': '$files/moved/pack.zip', 'member': 'm.txt'} " ] ||
  fail "after the move and the trash the temporary panel keeps $kept"
echo "temporary panel e2e: ok"
