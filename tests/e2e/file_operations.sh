#!/usr/bin/env bash
# End to end: file operations from the keyboard in the real `ostrel` window. 1,000 files
# are marked (Ctrl+A) and copied with F5 into the folder of the other pane, on another
# file system (/dev/shm), which then holds the same content; F8 moves them from the first
# folder into the freedesktop trash of the temporary home (Trash/files and
# Trash/info/*.trashinfo); F6 moves the copies back across the file systems; a 2 GiB copy is
# cancelled midway by Escape after Ctrl+Q was refused
# (the refusal's dialog first, closed by Enter). F5 and F6 copy and move once their options are
# accepted, F8 once its question is. Screenshots are taken right after each F5
# for a look at the progress dialog (SCREENSHOT and SCREENSHOT less ".png" plus "-cancel.png").
#   file_operations.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
screenshot=$2
progress_shot=${screenshot%.png}-cancel.png

source "$(dirname "$0")/common.sh"
export OSTREL_TEST_INSPECT=$work/inspect.json

state=$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3
left=$work/left
# The other pane shows a folder on another file system (memory against the work disk).
right=$(mktemp -d /dev/shm/ostrel-e2e-XXXXXX)
trap 'rm -rf "$right"; cleanup' EXIT
mkdir -p "$left/nested/deeper"
for i in $(seq 1 998); do head -c $(( (i * 37) % 5000 + 1 )) /dev/urandom >"$left/file-$i.bin"; done
printf 'nested\n' >"$left/nested/deeper/inner.txt"
printf 'a name with spaces\n' >"$left/with spaces.txt"

start 1 "$left"
sleep 1
close_and_wait
[ -f "$state" ] || fail "no state database in the temporary profile"
right_pane_shows "$right"

start 2
sleep 2
keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 120 "$@"
}

# F5: every marked entry into the other pane's folder, once the copy options are accepted.
keys ctrl+a F5
sleep 0.5
keys Return
sleep 0.2
import -window root "$screenshot" || true
count() { find "$1" -mindepth 1 -maxdepth 1 | wc -l; }
for _ in $(seq 300); do [ "$(count "$right")" -ge 1000 ] && ! ls -A "$right" | grep -q '^\.ostrel-copy-' && break; sleep 0.1; done
sleep 0.5
diff -r "$left" "$right" >/dev/null || fail "the copy differs from its source"
[ "$(count "$right")" = 1000 ] || fail "the other folder holds $(count "$right") entries, not 1000"

# F8: the same marked entries go into the trash of the temporary home.
trash=$XDG_DATA_HOME/Trash
keys F8
sleep 0.5
keys Return
for _ in $(seq 300); do [ "$(count "$left")" = 0 ] && break; sleep 0.1; done
[ "$(count "$left")" = 0 ] || fail "$(count "$left") entries are still in the first folder after F8"
[ "$(count "$trash/files")" = 1000 ] || fail "the trash holds $(count "$trash/files") entries, not 1000"
[ "$(find "$trash/info" -name '*.trashinfo' | wc -l)" = 1000 ] || fail "not every trashed entry has its trashinfo"
grep -q "^Path=$left/file-1.bin\$" "$trash/info/file-1.bin.trashinfo" || fail "the trashinfo does not name the original path"
cmp -s "$trash/files/file-7.bin" "$right/file-7.bin" || fail "a trashed file changed on the way"

# F6 in the other pane: everything moves back across the file systems, nothing lost.
keys ctrl+Tab ctrl+a F6
sleep 0.5
keys Return
for _ in $(seq 300); do [ "$(count "$right")" = 0 ] && [ "$(count "$left")" = 1000 ] && break; sleep 0.1; done
sleep 0.5
[ "$(count "$right")" = 0 ] || fail "$(count "$right") entries stayed behind after F6"
diff -r "$trash/files" "$left" >/dev/null || fail "the moved entries differ from the originals"
ls -A "$left" | grep -q '^\.ostrel-copy-' && fail "the move left its temporary folder"
keys ctrl+Tab
# A 2 GiB copy cancelled midway: nothing under the final name,
# no temporary folder left, the source whole.
dd if=/dev/zero of="$left/big.bin" bs=1M count=2048 status=none
sync
keys ctrl+r
sleep 1
keys ctrl+a F5
sleep 0.5
keys Return
# The copy runs (a new name is written as a file without a name, so nothing shows in the
# destination until it ends): the window says an operation runs.
started=0
for _ in $(seq 3000); do window_holds 'window["operation"]' && { started=1; break; }; sleep 0.02; done
[ "$started" = 1 ] || fail "F5 on the big file started no copy"
# Ctrl+Q while the copy runs reaches the quit routine through the progress dialog: the
# program stays and says why.
log=$XDG_CONFIG_HOME/io.ostrel.native/ostrel.log
xdotool key ctrl+q
sleep 0.2
kill -0 "$app" 2>/dev/null || fail "Ctrl+Q ended the program while a copy ran"
import -window root "$progress_shot" || true
# The refusal's dialog stands over the progress dialog until its OK (Enter); then Escape
# cancels the copy.
xdotool key Return
sleep 0.2
xdotool key Escape
wait_until "window_holds 'not window[\"operation\"]'" || fail "Escape did not end the copy"
wait_until "grep -q 'Finish or cancel pending operations before quitting Ostrel.' '$log'" ||
  fail "Ctrl+Q during the copy showed no refusal"
[ -e "$right/big.bin" ] && fail "the cancelled copy left big.bin under its final name ($(stat -c %s "$right/big.bin") bytes)"
ls -A "$right" | grep -q '^\.ostrel-copy-' && fail "the cancelled copy left its temporary folder"
[ "$(stat -c %s "$left/big.bin")" = $(( 2048 * 1024 * 1024 )) ] || fail "the source of the cancelled copy changed"
rm -f "$left/big.bin"
close_and_wait
echo "file operations e2e: ok"
