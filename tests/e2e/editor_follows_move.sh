#!/usr/bin/env bash
# End to end: an open editor follows its file when F6 moves it to the other pane's folder and
# when Shift+F6 renames it there. Ctrl+S after each writes the unsaved edits to the file's new
# path: nothing comes back under the old one and no question about a missing file stands in
# the way. A screenshot after the last save: SCREENSHOT.
#   editor_follows_move.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
right=$work/right
mkdir -p "$left" "$right"
printf 'fn main() {}\n' >"$left/notes.rs"

start_with_panes "$left" "$right"

# F4 on the file opens its editor in a tab of the left pane; the edits stay unsaved.
keys End F4
typed "// moved"
# Back on the folder tab, F6 moves the file into the right pane's folder.
keys ctrl+Next
keys F6
keys Return
wait_until "[ -f '$right/notes.rs' ] && [ ! -e '$left/notes.rs' ]" || fail "F6 did not move notes.rs"
# The editor tab, Ctrl+S: the edits land in the moved file.
keys ctrl+Next
keys ctrl+s
wait_until "[ \"\$(cat '$right/notes.rs')\" = '// movedfn main() {}' ]" ||
  fail "Ctrl+S after the move did not write the moved file: $(cat "$right/notes.rs")"
[ -e "$left/notes.rs" ] && fail "Ctrl+S after the move wrote the old path again"

# Shift+F6 in the right pane renames the file; the editor follows again.
typed " // renamed"
keys ctrl+Tab End shift+F6
keys ctrl+a
typed "kept.rs"
keys Return
wait_until "[ -f '$right/kept.rs' ] && [ ! -e '$right/notes.rs' ]" || fail "Shift+F6 did not rename notes.rs"
keys ctrl+Tab ctrl+s
wait_until "[ \"\$(cat '$right/kept.rs')\" = '// moved // renamedfn main() {}' ]" ||
  fail "Ctrl+S after the rename did not write the renamed file: $(cat "$right/kept.rs")"
[ -e "$right/notes.rs" ] && fail "Ctrl+S after the rename wrote the old name again"
import -window root "$shot" || true
close_and_wait
echo "editor follows move e2e: ok"
