#!/usr/bin/env bash
# End to end: F6 of a folder to another file system (the work disk to /dev/shm) keeps every
# entry's modification and access times, as a move on one file system does: the files, the
# link, the empty folder and the folders themselves, set after what they hold.
#   move_times.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$(mktemp -d /dev/shm/ostrel-e2e-XXXXXX)
trap 'rm -rf "$right"; cleanup' EXIT
mkdir -p "$left/tree/sub" "$left/tree/empty"
[ "$(stat -c %d "$left")" != "$(stat -c %d "$right")" ] || fail "/dev/shm is on the work disk's file system"
for i in $(seq 1 300); do printf 'file %s\n' "$i" >"$left/tree/sub/file-$i.txt"; done
printf 'top\n' >"$left/tree/top.txt"
ln -s top.txt "$left/tree/link"
# Modified 2020-02-02, read a day later. The names are listed first: reading a folder may set
# its access time, setting times reads none.
( cd "$left/tree" && find . ) >"$work/names"
( cd "$left/tree" && tr '\n' '\0' <"$work/names" | xargs -0 touch -h -m -d '2020-02-02 12:00:00 UTC' )
( cd "$left/tree" && tr '\n' '\0' <"$work/names" | xargs -0 touch -h -a -d '2020-02-03 12:00:00 UTC' )
modified=$(date -d '2020-02-02 12:00:00 UTC' +%s)
accessed=$(date -d '2020-02-03 12:00:00 UTC' +%s)

start 1 "$left"
sleep 1
close_and_wait
right_pane_shows "$right"
start 2
sleep 1.5
# The cursor on "tree" (after ".."), F6, accept the options.
keys Home Down F6
keys Return
wait_until "[ -d '$right/tree/sub' ] && [ ! -e '$left/tree' ]" || fail "the folder did not move"
# find prints a folder's times before it reads the folder.
( cd "$right/tree" && find . -printf '%p %T@ %A@\n' ) >"$work/after"
python3 - "$work/after" "$work/names" "$modified" "$accessed" <<'PY' || fail "times changed in the move"
import sys
after, listed, modified, accessed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
seen = {}
for line in open(after):
    path, m, a = line.rsplit(" ", 2)
    seen[path] = (float(m), float(a))
names = [n.strip("\n") for n in open(listed)]
bad = [f"{n} {seen.get(n)}" for n in names if seen.get(n) != (modified, accessed)]
if bad:
    sys.exit("\n".join(bad[:8]))
PY
[ "$(find "$right/tree/sub" -type f | wc -l)" = 300 ] || fail "not every file arrived"
close_and_wait
echo "move times e2e: ok"
