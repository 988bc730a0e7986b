#!/usr/bin/env bash
# End to end: an update of an installed extension found and installed from the Extensions
# page by keys, against a registry on loopback (HTTPS, with an authority made here) serving
# release 2.0.0 of acme.tools, whose new command writes a file. Automatic updates of acme.tools
# are off, so only the page installs it: "Extensions: Check for Updates" opens the page on its
# updates and lists the release, "Update to 2.0.0" (Alt+U) queues it, the window moves it into place,
# and the palette offers the new command at once (no restart), which runs on Node.js and
# writes its file. Screenshots: SHOT less ".png" plus "-<what>.png".
#   extension_update_page.sh OSTREL_BINARY NODE SHOT_PNG
set -euo pipefail

ostrel=$1
node=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=extension_registry.sh
source "$(dirname "$0")/extension_registry.sh"

mark=$work/folder/mark.txt
start_extension_registry '{"publisher":"acme","name":"tools","version":"2.0.0","main":"./main.js",
  "engines":{"vscode":"^1.90.0"},"activationEvents":["onCommand:tools.mark"],
  "contributes":{"commands":[{"command":"tools.mark","title":"Write the Update Mark"}]}}' \
  "const vscode = require('vscode'); const fs = require('fs');
exports.activate = (context) => { context.subscriptions.push(vscode.commands.registerCommand('tools.mark',
  () => fs.writeFileSync('$mark', 'from 2.0.0\n'))); };"

cat >"$config/settings.json" <<EOF2
{
  "trusted_folders": ["$work/folder"],
  "vscode": {
    "node": "$node",
    "enabled": ["acme.tools"],
    "updates": { "check": false, "extensions": { "acme.tools": { "automatic": false } } },
    "configuration": { "ostrel.extensionRegistryUrl": "$registry_origin" }
  }
}
EOF2

picture() { import -window root "$shot-$1.png" || true; }

start 1 "$work/folder"
sleep 1.5
# The command opens the Extensions page on its updates and checks the registries.
keys F1
typed "Extensions: Check for Updates"
keys Return
for _ in $(seq 300); do
  [ -n "$(sqlite3 "$config/state.sqlite3" 'SELECT cache FROM extension_updates WHERE id=1' 2>/dev/null | grep acme.tools || true)" ] && break
  sleep 0.1
done
sleep 1
picture checked
[ -d "$extensions/acme.tools-1.0.0" ] || fail "the check installed the update although its automatic updates are off"
keys alt+u
for _ in $(seq 600); do
  [ -f "$extensions/acme.tools-2.0.0/extension/NEW.txt" ] && [ ! -e "$extensions/acme.tools-1.0.0" ] && break
  sleep 0.1
done
picture updated
[ -f "$extensions/acme.tools-2.0.0/extension/NEW.txt" ] || fail "Update to 2.0.0 did not install the release: $(ls "$extensions")"
[ ! -e "$extensions/acme.tools-1.0.0" ] || fail "the old copy is still in place: $(ls "$extensions")"
keys Escape
sleep 1
keys F1
typed "Write the Update Mark"
sleep 0.5
picture palette
keys Return
wait_minute "[ -s '$mark' ]" || fail "the new release's command did not run: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$mark")" = "from 2.0.0" ] || fail "mark.txt holds '$(cat "$mark")'"
close_and_wait
echo "PASS: an update is checked for and installed from the Extensions page, and its command runs at once"
