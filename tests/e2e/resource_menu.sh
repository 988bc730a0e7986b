#!/usr/bin/env bash
# End to end: a VS Code extension contributes two commands to "explorer/context". With two
# rows marked, Shift+F10 opens the cursor row's menu with the command titles (a screenshot of
# it: SCREENSHOT less ".png" plus "-menu.png"); choosing the first runs the command in a
# command host with the row as VS Code passes it (the row's URI, then every marked row's) and
# the extension writes what it got. The parent entry ("..") opens no menu.
#   resource_menu.sh OSTREL_BINARY NODE SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
extension=$config/extensions/acme.menus-1.0.0
mkdir -p "$extension" "$project"
printf 'a\n' >"$project/a.txt"
printf 'b\n' >"$project/b.txt"
cat >"$extension/package.json" <<'JSON'
{
  "name": "menus", "publisher": "acme", "version": "1.0.0", "main": "extension.js",
  "engines": { "vscode": "^1.80.0" },
  "activationEvents": ["onCommand:menus.record"],
  "contributes": {
    "commands": [
      { "command": "menus.record", "title": "Record the Resource" },
      { "command": "menus.other", "title": "Something Else" }
    ],
    "menus": {
      "explorer/context": [
        { "command": "menus.other", "group": "z_other" },
        { "command": "menus.record", "group": "navigation" }
      ]
    }
  }
}
JSON
cat >"$extension/extension.js" <<JS
const vscode = require("vscode");
const fs = require("fs");
exports.activate = (context) => {
  context.subscriptions.push(vscode.commands.registerCommand("menus.record", (uri, selection) => {
    fs.writeFileSync("$project/record.json", JSON.stringify({ uri: uri.fsPath, selection: selection.map((u) => u.fsPath) }));
  }));
};
JS
cat >"$config/settings.json" <<JSON
{ "trusted_folders": ["$project"], "vscode": { "node": "$node", "enabled": ["acme.menus"] } }
JSON

start 1 "$project"
sleep 1.5

# The parent entry: no menu, the next key moves the cursor as usual.
keys Home shift+F10
sleep 0.5
# Mark a.txt and b.txt (Insert marks and steps down; the cursor stays on the last row).
keys Home Down Insert Insert
sleep 0.5
keys shift+F10
sleep 1
import -window root "$shot-menu.png" || true
keys Down Return
wait_until "[ -s '$project/record.json' ]" || fail "the command did not run: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/record.json" "$project" <<'PY' || fail "the command got $(cat "$project/record.json")"
import json, os, sys
got = json.load(open(sys.argv[1]))
project = sys.argv[2]
assert got["uri"] == os.path.join(project, "b.txt"), got
assert got["selection"] == [os.path.join(project, "a.txt"), os.path.join(project, "b.txt")], got
PY
close_and_wait
echo "ok"
