#!/usr/bin/env bash
# End to end: an extension's progresses that ask to show as notifications each get a card of
# their own while they run. The extension (written into the profile as its author writes it,
# enabled as the Extensions page does, on the npm Node.js) starts "Indexing" and "Building"
# from the palette; both cards show at once, while the bottom bar shows the newest. "Finish
# Indexing" ends the first: its card goes, the other stays. What the window shows is read from
# its inspection file (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus
# "-<what>.png".
#   progress_notifications.sh OSTREL_BINARY NODE SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
fixtures=$work/fixtures
mkdir -p "$project" "$fixtures/twice"
cat >"$fixtures/twice/package.json" <<'JSON'
{ "publisher": "acme", "name": "twice", "version": "1.0.0", "main": "./extension.js",
  "engines": { "vscode": "^1.80.0" }, "activationEvents": ["onCommand:twice.run"],
  "contributes": { "commands": [{ "command": "twice.run", "title": "Start Two Tasks" },
                                { "command": "twice.finish", "title": "Finish Indexing" }] } }
JSON
cat >"$fixtures/twice/extension.js" <<'JS'
const vscode = require("vscode");
let finish;
exports.activate = (context) => {
  context.subscriptions.push(
    vscode.commands.registerCommand("twice.run", () => {
      vscode.window.withProgress({ location: vscode.ProgressLocation.Notification, title: "Indexing" }, (progress) =>
        new Promise((resolve) => { progress.report({ message: "half way", increment: 50 }); finish = resolve; }));
      vscode.window.withProgress({ location: vscode.ProgressLocation.Notification, title: "Building" }, () => new Promise(() => {}));
    }),
    vscode.commands.registerCommand("twice.finish", () => finish && finish()));
};
JS
install_fixture_extensions "$config" "$project" "$node" "$fixtures" twice
export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
wait_minute "[ -s '$OSTREL_TEST_INSPECT' ]" || fail "the window wrote no inspection"

palette "Start Two Tasks"
wait_minute "window_holds \"window.get('progress_notifications') == ['Indexing', 'Building']\"" \
  || { picture failed; fail "the two progresses do not both show: $(cat "$OSTREL_TEST_INSPECT")"; }
sleep 0.5
picture both

palette "Finish Indexing"
wait_minute "window_holds \"window.get('progress_notifications') == ['Building']\"" \
  || { picture failed; fail "the finished progress kept its card: $(cat "$OSTREL_TEST_INSPECT")"; }
picture one

close_and_wait
echo "progress notifications: two running progresses showed a card each; the finished one's went"
