#!/usr/bin/env bash
# End to end: what the window builds is reached by keys. Shift+F4 with a new name creates the
# file and opens it in the editor, where typed text and Ctrl+S land in it. Tab in the editor
# indents by "editor.tabSize" with spaces (2 by default), a tab character where
# "editor.insertSpaces" is off for the file's language. F3 on a member of a .tar.gz opens it
# read-only. Alt+D goes to a typed folder; `ostrel ARCHIVE` opens the archive. A file
# another program makes is listed without Ctrl+R, the cursor staying on its entry.
#   reachable.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
printf 'old\n' >"$left/existing.txt"
printf 'a\n' >"$left/a-plain.txt"
printf 'b\n' >"$left/b-script.py"
mkdir -p "$work/bundle"
printf 'inside the tarball\n' >"$work/bundle/notes.txt"
tar -czf "$left/c-bundle.tar.gz" -C "$work/bundle" notes.txt
config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config"
printf '{ "vscode": { "configuration": { "[python]": { "editor.insertSpaces": false } } } }\n' >"$config/settings.json"

start 1 "$left"
sleep 1.5

# Shift+F4: a name relative to the pane's folder.
keys shift+F4
sleep 0.5
typed "fresh.txt"
keys Return
wait_until '[ -f "$left/fresh.txt" ]' || fail "Shift+F4 did not create the file"
sleep 1
typed "made here"
keys ctrl+s
wait_until '[ "$(cat "$left/fresh.txt")" = "made here" ]' ||
  fail "the new file was not opened in the editor: it holds '$(cat "$left/fresh.txt")'"

keys ctrl+w
sleep 0.5

# A file made by another program shows up within a second; the cursor stays on its name.
keys Home Down
touch "$left/0-outside.txt"
sleep 1.5

# Tab at the start of a row: two spaces by default, a tab character for Python here.
keys F4
sleep 1
keys Tab
# F2, "Rename / Save File", saves on an editor tab.
keys F2
wait_until '[ "$(cat "$left/a-plain.txt")" = "  a" ]' || fail "Tab did not indent by two spaces: '$(cat "$left/a-plain.txt")'"
keys ctrl+w
sleep 0.5
keys Down F4
sleep 1
keys Tab
keys ctrl+s
tabbed=$(printf '\tb')
wait_until '[ "$(cat "$left/b-script.py")" = "$tabbed" ]' ||
  fail "Tab did not insert a tab character in Python: '$(cat "$left/b-script.py")'"
keys ctrl+w
sleep 0.5

keys Home Down F4
sleep 1
typed "seen"
keys ctrl+s
wait_until '[ "$(cat "$left/0-outside.txt")" = "seen" ]' || fail "the file made outside was not listed"
keys ctrl+w
sleep 0.5

# F3 on a member of a .tar.gz opens it read-only, as the text inside shows (F4 says why it
# cannot edit there).
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
keys Down Down Down Return
sleep 1
printf 'stale' | xclip -selection clipboard
keys End F3
sleep 1
keys ctrl+a ctrl+c
wait_until '[ "$(clipboard)" = "inside the tarball" ]' || fail "F3 on a tarball member showed no text: '$(clipboard)'"
keys ctrl+w
sleep 0.5

# Alt+D, Go to Folder: the typed folder replaces the pane's; a relative name is taken
# from the folder that holds the archive shown.
keys alt+d
sleep 0.5
keys ctrl+a
typed "../bundle"
keys Return
sleep 1

close_and_wait
where | grep -q " $work/bundle " || fail "Go to Folder did not show the folder: $(where)"

# A location argument naming an archive opens it as a folder.
start 2 "$left/c-bundle.tar.gz"
sleep 1.5
close_and_wait
where | grep -q "c-bundle.tar.gz" || fail "the archive argument did not open the archive: $(where)"
