#!/usr/bin/env bash
# End to end: a ZIP file as a folder of the real `ostrel` window, driven by keys. Enter opens
# the archive in the left pane; F5 in the right pane copies a file into it (the archive on
# disk then holds the file); F5 on a folder member copies it out into the right pane's folder;
# F8 on a member deletes it from the archive once its question is confirmed (Enter there keeps
# it). Screenshot of the archive:
# SCREENSHOT.
#   archives.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$work/right
mkdir -p "$left" "$right"
python3 - "$left/a.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("docs/", "")
    z.writestr("docs/old.txt", "old text")
PY
printf 'from the right pane' >"$right/r.txt"

members() { python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$left/a.zip"; }
member() { python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' "$left/a.zip" "$1"; }

# The left pane shows $left, the right one $right.
start_with_panes "$left" "$right"

# The archive is the left pane's last entry; Enter opens it as a folder.
keys End Return
sleep 0.5

# F5 in the right pane: the copy options name the archive; Enter writes r.txt into it.
keys Tab End F5 Return
wait_until '[ "$(members)" = "docs/ docs/old.txt r.txt" ]' || fail "F5 into the archive gave: $(members)"
[ "$(member r.txt)" = "from the right pane" ] || fail "the copied member holds '$(member r.txt)'"
import -window root "$shot" || true

# F5 on the folder member (after "..") copies it out into the right pane's folder.
keys Tab Home Down F5 Return
wait_until '[ -f "$right/docs/old.txt" ]' || fail "F5 out of the archive copied nothing"
[ "$(cat "$right/docs/old.txt")" = "old text" ] || fail "the extracted file holds '$(cat "$right/docs/old.txt")'"
[ "$(members)" = "docs/ docs/old.txt r.txt" ] || fail "a copy out changed the archive: $(members)"

# F8 on the last member asks; the question starts on Cancel, so Enter keeps the member, and
# Tab, Enter deletes it from the archive.
keys End F8 Return
[ "$(members)" = "docs/ docs/old.txt r.txt" ] || fail "Enter on the delete question changed the archive: $(members)"
keys F8 Tab Return
wait_until '[ "$(members)" = "docs/ docs/old.txt" ]' || fail "F8 in the archive left: $(members)"
ls "$work"/home/.local/share/Trash/files 2>/dev/null | grep -q . && fail "a member went to the trash"

close_and_wait
echo "archives: ok"
