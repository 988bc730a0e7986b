#!/usr/bin/env bash
# End to end: the questions the real `ostrel` window asks before it changes files, answered by
# keys. F7 makes a folder from the typed name; Shift+Delete deletes only after its question
# (Escape keeps the entry); Enter on an executable asks "Run Program?" and only an accepted
# question hands it to the desktop (a recording xdg-open stands in for the desktop); F5 opens
# the copy options with the other pane's folder and Enter copies; a copy onto existing files
# is answered with each choice of the conflict question, Cancel and Escape ending as cancelled,
# never as a failure. Screenshots of each dialog: SCREENSHOT less ".png" plus "-<dialog>.png".
#   prompts.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$work/right
mkdir -p "$left" "$right" "$work/bin"
# No desktop here: the opener's program records what it was given.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

picture() { import -window root "$shot-$1.png" || true; }

# The window describes its modal, running operation, conflict question and active listing in
# $OSTREL_TEST_INSPECT: keys wait for what they act on, and a close waits for an idle window
# (a close asks first while an operation runs, and is refused while its question shows).
export OSTREL_TEST_INSPECT=$work/inspect.json
modal_open() { window_holds "window.get('modal') is True"; }
idle() { window_holds "window.get('modal') is False and window.get('operation') is False"; }
wait_idle() { wait_minute idle || fail "$1: the window did not end its dialog and operation"; }

# The left pane shows $left, the right one $right (written into the saved session).
start_with_panes "$left" "$right"

# F7: the typed name becomes a folder, which the pane then shows; Backspace goes back out
# (End puts the cursor on it, the only entry).
keys F7
wait_minute modal_open || fail "F7 asked for no name"
typed "made by prompt"
picture new-folder
keys Return
wait_minute '[ -d "$left/made by prompt" ]' || fail "F7 and Enter made no folder"
keys BackSpace End

# Shift+Delete: Escape keeps the folder, and so does Enter (a permanent delete starts on
# Cancel); a move to "Delete Permanently" and Enter delete it.
keys shift+Delete
wait_minute modal_open || fail "Shift+Delete asked nothing"
picture delete
keys Escape
wait_idle "Escape on the delete question"
[ -d "$left/made by prompt" ] || fail "Escape on the delete question deleted the folder"
keys shift+Delete
wait_minute modal_open || fail "Shift+Delete asked nothing the second time"
keys Return
wait_idle "Enter on the permanent delete question"
[ -d "$left/made by prompt" ] || fail "Enter on the permanent delete question deleted the folder"
keys shift+Delete
wait_minute modal_open || fail "Shift+Delete asked nothing the third time"
keys Tab Return
wait_minute '[ ! -e "$left/made by prompt" ]' || fail "the accepted delete question left the folder"

# Enter on an executable asks first; Escape runs nothing, Enter hands it to the desktop.
printf '#!/bin/sh\n' >"$left/run-me"
chmod +x "$left/run-me"
keys ctrl+r
wait_minute "window_holds \"'run-me' in window.get('listed', [])\"" || fail "Ctrl+R did not list run-me"
keys End Return
wait_minute modal_open || fail "Enter on an executable asked nothing"
picture run-program
keys Escape
wait_idle "Escape on \"Run Program?\""
[ -e "$work/opened" ] && fail "Escape on \"Run Program?\" opened $(cat "$work/opened")"
keys Return
wait_minute modal_open || fail "the second Enter on an executable asked nothing"
keys Return
wait_minute '[ -s "$work/opened" ]' || fail "the accepted \"Run Program?\" opened nothing"
[ "$(cat "$work/opened")" = "$left/run-me" ] || fail "the desktop got '$(cat "$work/opened")'"

# F5: the copy options name the other pane's folder; Enter copies.
printf 'copied\n' >"$left/c.txt"
keys ctrl+r
wait_minute "window_holds \"'c.txt' in window.get('listed', [])\"" || fail "Ctrl+R did not list c.txt"
keys Home Down
keys F5
wait_minute modal_open || fail "F5 opened no copy options"
picture copy-options
keys Return
wait_minute '[ -f "$right/c.txt" ]' || fail "F5 and Enter copied nothing"
wait_idle "the copy"
cmp -s "$left/c.txt" "$right/c.txt" || fail "the copy differs from its source"
close_and_wait

# Each answer to the conflict question, in a run of its own: two marked files onto two that
# exist. Buttons: Overwrite, Skip, Overwrite All, Skip All, Cancel (Left from the first wraps to
# Cancel).
rm -rf "$left" "$right"
mkdir -p "$left" "$right"
conflict() {
  local name=$1 answers=$2 a=$3 b=$4
  rm -f "$left"/* "$right"/*
  printf 'new a' >"$left/a.txt"; printf 'new b' >"$left/b.txt"
  printf 'old a' >"$right/a.txt"; printf 'old b' >"$right/b.txt"
  start "$name"
  wait_minute "window_holds \"{'a.txt', 'b.txt'} <= set(window.get('listed', []))\"" || fail "$name: the files were not listed"
  keys ctrl+a
  wait_minute "window_holds \"set(window.get('marked', [])) == {'a.txt', 'b.txt'}\"" || fail "$name: Ctrl+A marked $(inspect_window "window.get('marked')")"
  keys F5
  wait_minute modal_open || fail "$name: F5 opened no copy options"
  keys Return
  local answer asked=""
  IFS=',' read -ra answer <<<"$answers"
  for keystrokes in "${answer[@]}"; do
    # Each answer goes to a question about another file than the one answered before.
    wait_minute "window_holds \"window.get('conflict') not in (None, '$asked')\"" || fail "$name: no conflict question after '$asked'"
    [ "$name" = overwrite ] && [ -z "$asked" ] && picture conflict
    asked=$(inspect_window "window.get('conflict')")
    # shellcheck disable=SC2086
    keys $keystrokes
  done
  wait_idle "$name"
  [ "$(cat "$right/a.txt")" = "$a" ] || fail "$name: a.txt holds '$(cat "$right/a.txt")', not '$a'"
  [ "$(cat "$right/b.txt")" = "$b" ] || fail "$name: b.txt holds '$(cat "$right/b.txt")', not '$b'"
  close_and_wait
}
conflict overwrite "Return,Return" "new a" "new b"
conflict skip "Right Return,Right Return" "old a" "old b"
conflict overwrite-all "Right Right Return" "new a" "new b"
conflict skip-all "Right Right Right Return" "old a" "old b"
conflict cancel "Left Return" "old a" "old b"
conflict escape "Escape" "old a" "old b"
if grep -rq "Copy Failed" "$work"/ostrel-*.log "$XDG_CONFIG_HOME" 2>/dev/null; then
  fail "a cancelled conflict was reported as a failure"
fi
echo "prompts e2e: ok"
