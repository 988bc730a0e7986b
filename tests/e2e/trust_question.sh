#!/usr/bin/env bash
# End to end: a language extension that needs workspace trust ("language-models", installed and
# enabled as the Extensions page does it, on the npm Node.js) meets a file of a folder that is
# not trusted. F4 opens the file; the extension does not run there and the window asks the
# trust question for the folder by itself: Workspace Trust opens on it. Trusting it by keys
# writes the folder into settings.json. What the window shows is read from its inspection file
# (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   trust_question.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$(realpath -m "$work/untrusted")
mkdir -p "$project"
printf 'teh words\n' >"$project/a.txt"
# Enabled with another folder trusted: the project is not.
install_fixture_extensions "$config" "$work/elsewhere" "$node" "$fixtures" language-models
export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }
trusted() { python3 -c 'import json,sys; print(sys.argv[2] in json.load(open(sys.argv[1])).get("trusted_folders", []))' "$config/settings.json" "$project"; }

start 1 "$project"
wait_minute "window_holds \"'a.txt' in window.get('listed', [])\"" || fail "the folder was not listed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# Rows: "..", a.txt.
keys Home Down F4
wait_minute "window_holds \"window.get('dialog') == 'Workspace Trust'\"" \
  || { picture failed; fail "the trust question was not asked: $(cat "$OSTREL_TEST_INSPECT")"; }
sleep 0.5
picture asked
# Answered by keys: the folder is trusted in settings.json.
keys alt+t
wait_minute '[ "$(trusted)" = True ]' || { picture failed; fail "Trust Folder did not trust the folder: $(cat "$config/settings.json")"; }
wait_minute "window_holds \"not window['modal']\"" || fail "Workspace Trust stayed open after the answer"
picture trusted

close_and_wait
echo "trust question: the queued question was asked and answered by keys"
