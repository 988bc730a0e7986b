#!/usr/bin/env bash
# End to end: a text file edited in the real `ostrel` window by keys. F4 opens it in an editor
# tab, typing and Ctrl+S write it (in place: its inode and its mode stay); Ctrl+W with unsaved edits asks "Unsaved changes" (Escape keeps
# the tab and its edits, Tab and Enter discard them and the file stays as saved); a file changed by
# another program is read again while the editor has no edits of its own, and when it has,
# Ctrl+S asks first: Escape writes nothing, "Yes" writes anyway; unsaved text at the close comes
# back as a draft at the next start. Screenshots of the editor and
# of both questions: SCREENSHOT less ".png" plus "-<what>.png".
#   editor.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
notes=$left/notes.rs
printf 'fn main() {}\n' >"$notes"
chmod 640 "$notes"

picture() { import -window root "$shot-$1.png" || true; }
holds() { [ "$(cat "$notes")" = "$1" ]; }

start 1 "$left"
sleep 1.5

# F4 on the file: the editor takes the keys; the caret starts at the top.
inode=$(stat -c %i "$notes")
keys End F4
sleep 1
typed "// hello"
keys Return
picture editor
keys ctrl+s
wait_until 'holds "// hello
fn main() {}"' || fail "Ctrl+S did not write the typed text: $(cat "$notes")"
[ "$(stat -c %i "$notes")" = "$inode" ] || fail "the save replaced the file instead of writing it in place"
[ "$(stat -c %a "$notes")" = 640 ] || fail "the save changed the mode to $(stat -c %a "$notes")"
[ "$(ls -A "$left")" = notes.rs ] || fail "the save left files beside it: $(ls -A "$left")"

# Unsaved edits: Ctrl+W asks; Escape keeps the tab, Tab to "Discard Changes" and Enter close
# it without writing.
typed "lost"
keys ctrl+w
picture unsaved-changes
keys Escape
typed "!"
keys ctrl+w Tab Return
sleep 0.5
holds "// hello
fn main() {}" || fail "discarding the edits changed the file: $(cat "$notes")"

# Another program changes the file while the editor is clean: the editor reads it again, so
# the next save builds on the new text without a question.
keys F4
sleep 1
printf 'fn other() {}\n' >"$notes"
sleep 1.5
keys ctrl+End
typed "// mine"
keys ctrl+s
wait_until 'holds "fn other() {}
// mine"' || fail "the clean editor did not take the outside change: $(cat "$notes")"

# With edits of its own the editor keeps them; Ctrl+S asks. Escape writes nothing, nor does
# Enter (the question starts on Cancel); Yes, a Tab away, writes.
typed "!"
sleep 0.3
printf 'fn theirs() {}\n' >"$notes"
sleep 1.5
keys ctrl+s
picture external-change
keys Escape
sleep 0.5
holds "fn theirs() {}" || fail "cancelling the question wrote the file: $(cat "$notes")"
keys ctrl+s
keys Return
sleep 0.5
holds "fn theirs() {}" || fail "Enter on the question wrote the file: $(cat "$notes")"
keys ctrl+s
keys Tab Return
wait_until 'holds "fn other() {}
// mine!"' || fail "\"Yes\" did not write the editor's text: $(cat "$notes")"

# Unsaved text at the window's close is kept as a draft and comes back unsaved at the next
# start; Ctrl+S then writes it.
typed "?"
sleep 1.5
close_and_wait
holds "fn other() {}
// mine!" || fail "closing the window wrote the draft into the file"
drafts=$(sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT count(*) FROM text_drafts')
[ "$drafts" = 1 ] || fail "the unsaved text was not kept as a draft ($drafts rows)"
start 2
sleep 2
picture draft
keys ctrl+s
wait_until 'holds "fn other() {}
// mine!?"' || fail "the restored draft did not come back into its editor: $(cat "$notes")"
close_and_wait
