#!/usr/bin/env bash
# End to end: the settings page of the real `ostrel`, driven by keys alone. F9 opens it
# with the search focused; a boolean and a number changed in the user scope reach
# settings.json as two new members while the user's own layout and unknown keys stay;
# a number changed in the workspace scope reaches the project's .vscode/settings.json
# with its comment kept.
#   settings_page.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config" "$project/.git" "$project/.vscode"
printf '{\n    "theme":  "light",\n    "zzz_future": [1, 2]\n}\n' >"$config/settings.json"
printf '{\n  // the team keeps four\n  "editor.tabSize": 4\n}\n' >"$project/.vscode/settings.json"

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  sleep 0.6
}
type_text() {
  xdotool type --delay 40 "$1"
  sleep 0.6
}

start 1 "$project"
sleep 1
keys F9
# The search is focused; the next stops are the two scope buttons, the category tree and
# the first control of the listed setting.
type_text "@id:editor.formatOnSave"
keys Tab Tab Tab Tab space
keys shift+Tab shift+Tab shift+Tab shift+Tab ctrl+a
type_text "@id:editor.tabSize"
keys Tab Tab Tab Tab Return ctrl+a
type_text "2"
keys Return
import -window root "$screenshot"
# F9 again brings the page forward with its search focused; the workspace scope of the
# project folder shows the same row, now the folder's file.
keys F9
keys Tab Tab Return
keys Tab Tab Return ctrl+a
type_text "8"
keys Return
close_and_wait

python3 - "$config/settings.json" "$project/.vscode/settings.json" <<'PY' || fail "the settings files are not as expected"
import json, sys
user_text = open(sys.argv[1]).read()
workspace_text = open(sys.argv[2]).read()
user = json.loads(user_text)
if '"theme":  "light"' not in user_text or user.get("zzz_future") != [1, 2]:
    sys.exit("the user's layout or unknown key was lost:\n" + user_text)
configuration = user.get("vscode", {}).get("configuration", {})
if configuration != {"editor.formatOnSave": True, "editor.tabSize": 2}:
    sys.exit("user configuration is %r:\n%s" % (configuration, user_text))
if "// the team keeps four" not in workspace_text or '"editor.tabSize": 8' not in workspace_text:
    sys.exit("workspace settings:\n" + workspace_text)
PY
echo "settings page e2e: ok"
