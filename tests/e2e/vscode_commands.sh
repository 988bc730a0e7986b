#!/usr/bin/env bash
# End to end: a VS Code extension in the profile's extension folder (the host script's fixture
# "hello", enabled in settings.json, the npm Node.js as its runtime). A command run from the
# palette edits the open editor, which Ctrl+S saves. Its command is in the
# palette (F1) under its localised title and runs in a command host; its quick pick is
# answered by keys and the extension writes the choice into the workspace folder; the
# command's key binding from package.json runs it again; an input box is answered by typing;
# a message with two actions is answered by keys on its card (Ctrl+Shift+N) choosing the second. A key binding whose "when"
# names the editor of a .txt file does nothing in the file panel and runs its command with its
# arguments in the editor; a command whose enablement reads a setting is offered once the
# extension changed that setting; an "ostrel:" link reaches its URI handler once the question
# is answered "Open". Closing the window leaves no
# host running, and a setting the extension changes lands in settings.json. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   vscode_commands.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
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
printf 'body\n' >"$project/notes.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" hello

picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5

# In the file panel the editor-only key binding does not apply.
keys ctrl+alt+m

# The open editor gets the greeting through the extension's edit; Ctrl+S writes it.
keys Home Down F4
sleep 1.5
keys F1
typed "Insert Greeting"
keys Return
sleep 2
picture edited
keys ctrl+s
wait_until "grep -q '^Hello, world' '$project/notes.txt'" \
  || fail "the editor did not get the extension's edit: $(cat "$project/notes.txt"); $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/notes.txt")" = "$(printf 'Hello, world\nbody')" ] || fail "notes.txt holds '$(cat "$project/notes.txt")'"
# The greeting ran after the key in the panel: had that key run its command, the file would be there.
[ ! -e "$project/mark.txt" ] || fail "the editor-only key binding ran in the file panel"
keys ctrl+alt+m
wait_until "[ -s '$project/mark.txt' ]" || fail "the key binding did not run in the editor: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/mark.txt")" = "from the key" ] || fail "mark.txt holds '$(cat "$project/mark.txt")', not the binding's args"

# The hosts mirror the window's tabs: the extension sees both panes, the editor of notes.txt
# and its text; its edit of the mirrored editor goes through the window at that revision.
keys F1
typed "Describe the Tabs"
keys Return
wait_until "[ -s '$project/tabs.json' ]" || fail "the extension described no tabs: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/tabs.json" "$project/notes.txt" <<'PY' || fail "the mirrored tabs are wrong: $(cat "$project/tabs.json")"
import json, sys
seen = json.load(open(sys.argv[1]))
assert [group["column"] for group in seen["groups"]] == [1, 2], seen
assert {"label": "notes.txt", "text": True} in seen["groups"][0]["tabs"], seen
assert seen["editor"]["file"] == sys.argv[2] and seen["editor"]["text"] == "Hello, world\nbody\n", seen
assert seen["focused"] is True and sys.argv[2] in seen["documents"] and seen["plaintext"], seen
PY
keys F1
typed "Upper-case the First Line"
keys Return
wait_until "[ -s '$project/upper.txt' ]" || fail "the upper-casing command wrote nothing: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/upper.txt")" = "$(printf 'true HELLO, WORLD\nbody')" ] || fail "upper.txt holds '$(cat "$project/upper.txt")'"
# The extension saves every changed editor: the window writes notes.txt and answers once the save ended.
keys F1
typed "Save Everything"
keys Return
wait_until "[ -s '$project/saved.txt' ]" || fail "the save-all command wrote nothing: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/saved.txt")" = true ] || fail "saveAll answered '$(cat "$project/saved.txt")'"
grep -q '^HELLO, WORLD' "$project/notes.txt" || fail "the mirrored editor's edit was not saved: $(cat "$project/notes.txt")"

keys F1
typed "Pick a Colour"
picture palette
keys Return
# The pick shows its three rows; Down moves to the second, Enter takes it.
sleep 2
picture pick
keys Down Return
wait_until "[ -s '$project/choice.txt' ]" || fail "the extension wrote no choice: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/choice.txt")" = green ] || fail "the choice file holds '$(cat "$project/choice.txt")', not green"
rm "$project/choice.txt"

# The key binding of package.json runs the command too; typing filters the rows.
keys ctrl+alt+h
sleep 2
typed "blu"
keys Return
wait_until "[ -s '$project/choice.txt' ]" || fail "the key binding did not run the command"
[ "$(cat "$project/choice.txt")" = blue ] || fail "the choice file holds '$(cat "$project/choice.txt")', not blue"

# A cancellable progress shows in the bottom bar; the palette's cancel reaches the extension's token.
keys F1
typed "Work a While"
keys Return
sleep 1.5
picture progress
keys F1
typed "Cancel Working"
sleep 0.5
picture cancel
keys Return
wait_until "[ -s '$project/work.txt' ]" || fail "the progress was not cancelled: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/work.txt")" = cancelled ] || fail "work.txt holds '$(cat "$project/work.txt")'"

# An input box answered by typing.
keys F1
typed "Ask a Name"
keys Return
sleep 2
typed "Ada"
picture input
keys Return
wait_until "[ -s '$project/name.txt' ]" || fail "the input box gave no name"
[ "$(cat "$project/name.txt")" = Ada ] || fail "the name file holds '$(cat "$project/name.txt")'"

# Another window takes the focus: the extension's input box closes and the extension hears
# that it was dismissed.
keys F1
typed "Ask Then Look Away"
keys Return
sleep 1.5
xmessage -name other-window "another window" &
other=$!
xdotool search --sync --name other-window windowactivate --sync 2>/dev/null || true
wait_until "[ -f '$project/away.txt' ]" || { kill "$other" 2>/dev/null; fail "the input box stayed open when the window lost the focus"; }
kill "$other" 2>/dev/null || true
wait "$other" 2>/dev/null || true
[ "$(cat "$project/away.txt")" = undefined ] || fail "away.txt holds '$(cat "$project/away.txt")'"

# A message with two actions: the second one is chosen.
keys F1
typed "Confirm Something"
keys Return
sleep 2
picture message
# A card leaves the keys where they were: Ctrl+Shift+N moves them to it.
keys ctrl+shift+n Down Return
wait_until "[ -s '$project/answer.txt' ]" || fail "the message got no answer"
[ "$(cat "$project/answer.txt")" = Keep ] || fail "the answer file holds '$(cat "$project/answer.txt")', not Keep"

# Before the setting changes, the command whose enablement reads it is not offered: Enter
# on the palette runs nothing.
keys F1
typed "Note the New Greeting"
sleep 0.5
picture disabled
keys Return Escape

# The extension changes a user setting: settings.json takes it under "vscode.configuration".
keys F1
typed "Configure the Greeting"
keys Return
wait_until "grep -q '\"hello.greeting\": \"Hey\"' '$config/settings.json'" \
  || fail "the extension's setting did not reach settings.json: $(cat "$config/settings.json")"

[ ! -e "$project/greeted.txt" ] || fail "the palette offered a command that was not enabled"
# Its enablement ("config.hello.greeting == Hey") now holds: the palette offers the command.
sleep 1
keys F1
typed "Note the New Greeting"
sleep 0.5
picture enabled
keys Return
wait_until "[ -f '$project/greeted.txt' ]" || fail "the command enabled by the setting was not offered"

# An "ostrel:" link for the extension, handed over by a second start: the window asks first,
# and "Open" delivers it to the extension's URI handler.
"$ostrel" "ostrel://Fixture.Hello/greet?who=ada" >"$work/ostrel-forward.log" 2>&1 || fail "the second start did not hand the link over"
sleep 1.5
picture link
keys Down Return
wait_until "[ -s '$project/uri.txt' ]" || fail "the link did not reach the extension: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/uri.txt")" = "/greet?who=ada" ] || fail "uri.txt holds '$(cat "$project/uri.txt")'"

host_pids=$(pgrep -P "$app" || true)
close_and_wait
for pid in $host_pids; do
  if kill -0 "$pid" 2>/dev/null; then
    fail "host process $pid still runs after the window closed"
  fi
done
echo "VS Code commands: palette, quick pick, key binding, input box and message answered by keys"
