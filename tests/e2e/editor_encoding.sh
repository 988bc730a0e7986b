#!/usr/bin/env bash
# End to end: "files.encoding" in the real `ostrel` window. With the setting at "windows1251"
# a file without a byte-order mark opens in that encoding with F4; what is typed is written
# back in it by Ctrl+S (the file's other bytes as they were). A file whose bytes are no
# UTF-8 under the default setting does not open and stays as it was. Half-width katakana typed
# into an ISO-2022-JP file are saved as their full-width forms. Screenshot of the editor:
# SCREENSHOT.
#   editor_encoding.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
export OSTREL_TEST_INSPECT=$work/inspect.json
# Waits until the editor of file NAME holds TEXT (a Python string literal).
editor_text_is() { wait_minute "editors_hold '\"$1\" in editors and editors[\"$1\"][\"text\"] == $2'"; }

config=$XDG_CONFIG_HOME/io.ostrel.native
left=$work/left
mkdir -p "$config" "$left"
note=$left/note.txt
# "Привет" in windows-1251, then a line break.
printf '\xcf\xf0\xe8\xe2\xe5\xf2\n' >"$note"
printf '{\n  "vscode": { "configuration": { "files.encoding": "windows1251" } }\n}\n' >"$config/settings.json"

start 1 "$left"
sleep 1.5
keys End F4
editor_text_is note.txt '"Привет\n"' || fail "F4 did not open note.txt in windows-1251: $(cat "$OSTREL_TEST_INSPECT")"
keys ctrl+End
xdotool type --delay 60 "ok"
editor_text_is note.txt '"Привет\nok"' || fail "the typed text did not reach the editor"
import -window root "$shot" || true
keys ctrl+s
wait_until '[ "$(od -An -tx1 "$note" | tr -d " \n")" = "cff0e8e2e5f20a6f6b" ]' \
  || fail "the save did not keep windows-1251: $(od -An -tx1 "$note")"
keys ctrl+w
close_and_wait

# Without the setting a file that is no UTF-8 does not open, and nothing is written to it.
printf '{\n}\n' >"$config/settings.json"
other=$work/other
mkdir -p "$other"
printf 'caf\xe9\n' >"$other/latin.txt"
start 2 "$other"
sleep 1.5
keys End F4
sleep 1
keys ctrl+s
sleep 0.5
[ "$(od -An -tx1 "$other/latin.txt" | tr -d ' \n')" = "636166e90a" ] || fail "the undecodable file changed: $(od -An -tx1 "$other/latin.txt")"
close_and_wait

# A half-width katakana typed into an ISO-2022-JP file is saved as its full-width form:
# U+FF71 becomes U+30A2, JIS X 0208 "%\"" between the escapes.
printf '{\n  "vscode": { "configuration": { "files.encoding": "iso-2022-jp" } }\n}\n' >"$config/settings.json"
jp=$work/jp
mkdir -p "$jp"
printf 'ok\n' >"$jp/kana.txt"
start 3 "$jp"
sleep 1.5
keys End F4
editor_text_is kana.txt '"ok\n"' || fail "F4 did not open kana.txt: $(cat "$OSTREL_TEST_INSPECT")"
keys ctrl+End
xdotool type --delay 60 "ｱ"
editor_text_is kana.txt '"ok\nｱ"' || fail "the typed katakana did not reach the editor: $(cat "$OSTREL_TEST_INSPECT")"
keys ctrl+s
wait_until '[ "$(od -An -tx1 "$jp/kana.txt" | tr -d " \n")" = "6f6b0a1b244225221b2842" ]' \
  || fail "the half-width katakana was not saved in full width: $(od -An -tx1 "$jp/kana.txt")"
echo "e2e editor encoding: ok"
