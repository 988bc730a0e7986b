#!/usr/bin/env bash
# End to end: a language client as its publisher ships it (the format-client fixture, bundled
# by esbuild with vscode-languageclient from npm and packed as a VSIX with its own server),
# installed and enabled by keys. Its server formats a text file in one edit that ends at line
# and character 2147483647, as bash-language-server answers: Alt+Shift+F formats the whole
# file. The client's language configuration names "%%" as the line comment of text files:
# Ctrl+/ comments the caret's line with it, and again takes it away. What the editor holds is
# read from the window's inspection file (OSTREL_TEST_INSPECT).
#   language_client_format.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'first line\nsecond line\n' >"$project/notes.txt"

client_profile "$modules" "$project"
vsix=$work/format-client-1.0.0.vsix
pack_client_vsix "$modules" format-client "$vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project" "$vsix" ostrel-tests.format-client 1.0.0

wait_until "window_holds \"'notes.txt' in window['listed']\"" || fail "the folder was not listed"
keys Home Down F4
wait_minute 'editors_hold "editors[\"notes.txt\"][\"server\"] == \"Format Client\" and editors[\"notes.txt\"][\"ready\"]"' \
  || fail "the installed client did not serve notes.txt: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

text_is() { editors_hold "editors[\"notes.txt\"][\"text\"] == $1"; }
keys alt+shift+f
wait_minute "text_is '\"FIRST LINE\\nSECOND LINE\\n\"'" \
  || fail "Format Document did not apply the edit past the end: $(inspect_editors 'editors["notes.txt"]["text"]') $(cat "$OSTREL_TEST_INSPECT")"
picture formatted

keys ctrl+Home ctrl+slash
wait_minute "text_is '\"%% FIRST LINE\\nSECOND LINE\\n\"'" \
  || fail "Ctrl+/ did not comment the line with the client's %%: $(inspect_editors 'editors["notes.txt"]["text"]')"
picture commented
keys ctrl+slash
wait_minute "text_is '\"FIRST LINE\\nSECOND LINE\\n\"'" \
  || fail "Ctrl+/ again did not take the comment away: $(inspect_editors 'editors["notes.txt"]["text"]')"

close_and_wait
echo "language client from a VSIX: a formatting edit past the end applied, its line comment toggled by Ctrl+/"
