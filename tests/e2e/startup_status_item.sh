#!/usr/bin/env bash
# End to end: an extension that activates when the window has started ("onStartupFinished")
# and puts an item in the status bar, installed from its VSIX and enabled in the Extensions
# dialog by keys while the window runs: its item shows without its command ever running, and
# again at the next start. The screenshot shows the bottom bar with it.
#   startup_status_item.sh OSTREL_BINARY NODE_MODULES SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
modules=$2
screenshot=$3

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
client_profile "$modules" "$project"

# The extension as its author writes it: nothing but the vscode API.
package=$work/package
mkdir -p "$package"
cat >"$package/package.json" <<'JSON'
{ "name": "clock-status", "displayName": "Clock Status", "publisher": "acme", "version": "1.0.0",
  "engines": { "vscode": "^1.90.0" }, "main": "./extension.js",
  "activationEvents": ["onStartupFinished"],
  "contributes": { "commands": [{ "command": "clockStatus.reset", "title": "Clock Status: Reset" }] } }
JSON
cat >"$package/extension.js" <<'JS'
const vscode = require("vscode");
function activate(context) {
  const item = vscode.window.createStatusBarItem(vscode.StatusBarAlignment.Left, 10);
  item.text = "Clock ready";
  item.command = "clockStatus.reset";
  item.show();
  context.subscriptions.push(item, vscode.commands.registerCommand("clockStatus.reset", () => { item.text = "Clock reset"; }));
}
module.exports = { activate };
JS
pack_vsix "$package" "$work/clock-status.vsix"

items() { inspect_window "window.get('status_items')"; }
start_and_install "$project" "$work/clock-status.vsix" acme.clock-status 1.0.0
wait_minute 'items | grep -q "Clock ready"' \
  || fail "the enabled extension's status item is not in the bottom bar: $(items) $(tail -5 "$XDG_CONFIG_HOME/io.ostrel.native/ostrel.log" 2>/dev/null)"
sleep 0.5
import -window root "$screenshot" || true
close_and_wait

start 2 "$project"
wait_minute 'items | grep -q "Clock ready"' || fail "the status item is not there at the next start: $(items)"
close_and_wait
echo "startup status item e2e: ok"
