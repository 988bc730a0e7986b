#!/usr/bin/env bash
# End to end: the fixture extension "edits" in the real window. Its command edits the open
# editor and a file beside it in one workspace edit, both reaching the disk or the editor; its
# will-save listener stamps the file each time the editor saves it, once; an edit its command
# does not wait for still reaches the editor, and the extension reads its own edit at once. Screenshot:
# SCREENSHOT less ".png" plus "-<what>.png".
#   extension_edits.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config/extensions" "$project"
printf 'body\n' >"$project/a.txt"
printf 'other text\n' >"$project/other.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" edits

run_command() {
  keys F1
  typed "$1"
  keys Return
  sleep 1.5
}

start 1 "$project"
sleep 1.5
keys Home Down F4
sleep 1.5
run_command "Edit Two Files"
wait_until "[ -s '$project/applied.json' ]" || fail "the extension's edit got no answer: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/applied.json" <<'PY' || fail "applied.json: $(cat "$project/applied.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer["applied"] is True, answer
assert answer["text"] == "first body\n", answer
PY
[ "$(cat "$project/other.txt")" = "OTHER text" ] || fail "the file beside the editor holds '$(cat "$project/other.txt")'"
[ "$(cat "$project/a.txt")" = body ] || fail "the editor's file changed before a save"

run_command "Stamp Saved Files"
keys ctrl+s
wait_until "grep -q stamped '$project/a.txt'" || fail "the save was not stamped: $(cat "$project/a.txt")"
[ "$(cat "$project/a.txt")" = "$(printf 'stamped\nfirst body')" ] || fail "the saved file holds '$(cat "$project/a.txt")'"
import -window root "$shot-saved.png" || true
# Saving again: the listener sees its stamp and adds nothing.
keys End
typed "!"
keys ctrl+s
wait_until "grep -q '!' '$project/a.txt'" || fail "the second save did not write"
[ "$(grep -c stamped "$project/a.txt")" -eq 1 ] || fail "stamped twice: $(cat "$project/a.txt")"

# A command that returns while its snippet edit is expanded: the edit still reaches the editor.
rm -f "$project/applied.json"
run_command "Edit Without Waiting"
wait_until "[ -s '$project/applied.json' ]" || fail "the edit left to run on got no answer: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/applied.json" <<'PY' || fail "applied.json: $(cat "$project/applied.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer["applied"] is True, answer
PY
keys ctrl+s
wait_until "grep -q '^a stamped' '$project/a.txt'" || fail "the saved file holds '$(cat "$project/a.txt")'"
close_and_wait
echo "An extension's workspace edit and its will-save listener change the files they name"
