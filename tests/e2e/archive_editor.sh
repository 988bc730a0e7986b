#!/usr/bin/env bash
# End to end: a file inside a ZIP edited in the real `ostrel` window by keys. Enter opens the
# archive as a folder, F4 on its text member opens the editor, typing and Ctrl+S write the new
# bytes back into the archive (the other members stay, no file is left beside it); a change
# another program makes to the member meanwhile makes Ctrl+S ask first: Escape writes nothing,
# "Yes" writes the editor's text. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   archive_editor.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$work/right
mkdir -p "$left" "$right"
zip=$left/a.zip
python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("keep.bin", bytes(range(256)))
    z.writestr("notes.txt", "first line\n")
PY

member() { python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode("latin-1"))' "$zip" "$1"; }
members() { python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip"; }
intact() { python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None or z.read("keep.bin") != bytes(range(256)))' "$zip"; }
# Another program rewrites the member: a new archive renamed over the old one.
outside() {
  python3 - "$zip" "$1" <<'PY'
import os, sys, zipfile
path, text = sys.argv[1], sys.argv[2]
old = zipfile.ZipFile(path)
with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_DEFLATED) as z:
    for name in old.namelist():
        z.writestr(name, text if name == "notes.txt" else old.read(name))
os.rename(path + ".new", path)
PY
}
picture() { import -window root "$shot-$1.png" || true; }

start_with_panes "$left" "$right"

# The archive is the left pane's last entry; Enter opens it, End goes to notes.txt, F4 edits it.
keys End Return
sleep 0.5
keys End F4
sleep 1
typed "edited "
picture editor
keys ctrl+s
wait_until '[ "$(member notes.txt)" = "edited first line" ]' || fail "Ctrl+S did not write into the archive: '$(member notes.txt)'"
[ "$(members)" = "keep.bin notes.txt" ] || fail "the save changed the members: $(members)"
intact || fail "the archive does not test clean or lost keep.bin"
[ "$(ls -A "$left")" = a.zip ] || fail "the save left files beside the archive: $(ls -A "$left")"

# Another program changes the member while the editor has edits of its own: Ctrl+S asks.
typed "more "
sleep 0.3
outside "theirs"
sleep 1
keys ctrl+s
sleep 0.5
picture external-change
keys Escape
sleep 0.5
[ "$(member notes.txt)" = "theirs" ] || fail "cancelling the question wrote into the archive: '$(member notes.txt)'"
# The question starts on Cancel: Yes is a Tab away.
keys ctrl+s
keys Tab Return
wait_until '[ "$(member notes.txt)" = "edited more first line" ]' || fail "\"Yes\" did not write the editor's text: '$(member notes.txt)'"
intact || fail "the forced save broke the archive"

close_and_wait
echo "archive editor: ok"
