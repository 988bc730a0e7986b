#!/usr/bin/env bash
# End to end: a VS Code extension (the fixture "memfs", started with the window) provides the
# scheme "memfs" from memory. Go to Folder (Alt+D) with "memfs://" lists it in the left pane;
# F5 copies a text file and a binary file from it into the local folder of the right pane,
# byte for byte; F4 edits its text file and Ctrl+S sends the new bytes back to the provider,
# which copies what it received into the folder MEMFS_OUT names. F7, Shift+F6, F6 and F8 then make a
# folder, rename, move out, move inside and delete there. The extension's command then opens
# a file no tab shows, transcodes text and asks for a callback route. Screenshots: SCREENSHOT less ".png"
# plus "-<what>.png".
#   extension_filesystem.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
local=$project/local
mkdir -p "$config/extensions" "$project" "$local"
printf 'kept by the host\n' >"$project/other.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" memfs

picture() { import -window root "$shot-$1.png" || true; }
# Where the extension puts what it received and what it was answered.
export MEMFS_OUT=$project

# The keys after a prompt-opening key wait for its dialog (a loaded machine opens it late, and
# Ctrl+A on the panel would mark every entry).
export OSTREL_TEST_INSPECT=$work/inspect.json
modal_open() { window_holds "window.get('modal') is True"; }
start_with_panes "$project" "$local"
sleep 2
keys alt+d
wait_minute modal_open || fail "Alt+D opened no dialog"
keys ctrl+a
typed "memfs://"
keys Return
sleep 2
picture listing
# Folders first ("docs"), then "data.bin" and "hello.txt": End is the text file.
keys End F5
wait_minute modal_open || fail "F5 opened no dialog"
keys Return
wait_until "[ -f '$local/hello.txt' ]" || fail "F5 copied nothing out of memfs: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$local/hello.txt")" = "$(printf 'Hello from the provider\nsecond line')" ] || fail "hello.txt holds '$(cat "$local/hello.txt")'"
keys Up F5
wait_minute modal_open || fail "F5 opened no dialog"
keys Return
wait_until "[ -f '$local/data.bin' ]" || fail "F5 did not copy the binary file"
printf '\000\001\002\372\373\374\n' | cmp -s - "$local/data.bin" || fail "data.bin differs: $(od -c "$local/data.bin")"

keys End F4
sleep 2
keys ctrl+Home
typed "Edited "
keys ctrl+s
wait_until "[ -s '$project/memfs-received.txt' ]" || fail "the provider received no save: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
picture saved
[ "$(cat "$project/memfs-received.txt")" = "$(printf 'Edited Hello from the provider\nsecond line')" ] \
  || fail "the provider received '$(cat "$project/memfs-received.txt")'"

# The saved editor closes; then the provider's own changes, each checked in the tree it writes
# after every change. F7 makes a folder with its parent; Shift+F6 renames hello.txt; F6 moves
# it out into the local folder of the right pane (copied, then deleted there); F6 with a typed
# folder of memfs moves data.bin into it; F8 deletes the folder "docs" with what it holds.
keys ctrl+w
sleep 0.5
tree=$project/memfs-tree.txt
in_tree() { [ -f "$tree" ] && grep -qx -- "$1" "$tree"; }
keys F7
typed "made/inner"
keys Return
wait_until "in_tree /made/ && in_tree /made/inner/" || fail "F7 made no folder in memfs: $(cat "$tree" 2>/dev/null)"
# The pane lists the provider's change a moment after the provider wrote its tree; the keys
# below pick entries by place, so each change is given time to be listed.
settle() { sleep 1.5; }
settle
# Folders first (docs, made), then data.bin and hello.txt.
keys End shift+F6
wait_minute modal_open || fail "Shift+F6 opened no dialog"
keys ctrl+a
typed "greeting.txt"
keys Return
wait_until "in_tree /greeting.txt && ! in_tree /hello.txt" || fail "Shift+F6 did not rename hello.txt: $(cat "$tree" 2>/dev/null)"
settle
picture renamed
keys End F6
wait_minute modal_open || fail "F6 opened no dialog"
keys Return
wait_until "[ -f '$local/greeting.txt' ] && ! in_tree /greeting.txt" || fail "F6 did not move greeting.txt out: $(cat "$tree" 2>/dev/null)"
[ "$(cat "$local/greeting.txt")" = "$(printf 'Edited Hello from the provider\nsecond line')" ] || fail "the moved file holds '$(cat "$local/greeting.txt")'"
settle
keys End F6
wait_minute modal_open || fail "F6 opened no dialog"
keys ctrl+a
typed "memfs://made"
keys Return
wait_until "in_tree /made/data.bin && ! in_tree /data.bin" || fail "F6 did not move data.bin into made: $(cat "$tree" 2>/dev/null)"
settle
keys Home F8
wait_minute modal_open || fail "F8 opened no dialog"
picture delete
# The question starts on Cancel (nothing keeps what it deletes): Tab moves to its confirm.
keys Tab Return
wait_until "! in_tree /docs/readme.md" || fail "F8 did not delete docs: $(cat "$tree" 2>/dev/null)"
# The provider rewrites its tree file after each change: read it until it is whole again.
wait_until "in_tree /made/data.bin" || fail "F8 deleted more than docs: $(cat "$tree")"
picture changed

# From the trusted local folder of the right pane, the extension asks the window for a file no
# tab shows, for text in latin1, for a callback link of its own host and for an untitled
# document, and finds the files left in its own tree.
keys Tab
sleep 1
keys F1
typed "Check Host Documents"
keys Return
wait_until "[ -s '$project/documents.json' ]" || fail "the extension's document requests were not answered: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/documents.json" <<'PY' || fail "the window answered the document requests wrongly: $(cat "$project/documents.json")"
import json, re, sys
seen = json.load(open(sys.argv[1]))
assert seen["otherText"] == "kept by the host\n", seen
assert seen["encoded"] == [0x68, 0xE9] and seen["decoded"] == "h\u00e9", seen
assert re.fullmatch(r"_ostrelRoute=\d+\.[0-9a-f]{64}", seen["route"]), seen
assert seen["untitled"] == {"scheme": "untitled", "dirty": False, "text": ""}, seen
assert seen["found"] == ["memfs:/made/data.bin"], seen
PY
picture documents
close_and_wait
echo "extension file system e2e: ok"
