#!/usr/bin/env bash
# End to end: the editor's language features by keys in the real `ostrel` window, against
# typescript-language-server started by an installed language client extension (the
# typescript-client fixture). F4 on a TypeScript file; Ctrl+K Ctrl+I on a call shows the function's signature in the hover and
# Escape takes it away; typing a call shows its signature under the editor, the parameter
# being typed emphasised; Expand and Shrink Selection walk the server's ranges. What the editor shows is read from the window's inspection file
# (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   editor_language_features.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string, times: number): string {\n  return ("hi " + name).repeat(times);\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\ngreet("x", 2);\nexport const answer = 42;\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

typescript_client_extension "$modules"
picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5
# "..", lib.ts, main.ts, tsconfig.json: main.ts is the third row.
keys Home Down Down F4
wait_minute '[ "$(inspect_editors "editors[\"main.ts\"][\"server\"]")" = "$typescript_client" ]' \
  || fail "no server document for main.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

# The caret into "greet" on the second row; the pointer far away, so that only the keys ask.
xdotool mousemove 0 0
keys Down Right
hover_says() { editors_hold "\"greet(name: string, times: number)\" in (editors[\"main.ts\"].get(\"hover\") or \"\")"; }
keys ctrl+k ctrl+i
wait_minute hover_says || { keys ctrl+k ctrl+i; wait_minute hover_says; } \
  || fail "Ctrl+K Ctrl+I showed no hover with the signature: $(cat "$OSTREL_TEST_INSPECT")"
picture hover
keys Escape
wait_minute 'editors_hold "editors[\"main.ts\"].get(\"hover\") is None"' \
  || fail "Escape left the hover: $(cat "$OSTREL_TEST_INSPECT")"

# Signature help: typing the call's "(" shows the signature under the editor with the first
# parameter emphasised, the "," moves it to the second; Escape takes it away and
# Ctrl+Shift+Space brings it back.
parameter_is() { editors_hold "editors[\"main.ts\"].get(\"signature_parameter\") == \"$1\""; }
keys ctrl+End Return
typed 'greet('
wait_minute 'parameter_is "name: string"' \
  || fail "typing ( showed no signature with its first parameter: $(cat "$OSTREL_TEST_INSPECT")"
editors_hold '"greet(name: string, times: number)" in editors["main.ts"]["signature"]' \
  || fail "the signature hint is not the function's: $(cat "$OSTREL_TEST_INSPECT")"
typed '"a",'
wait_minute 'parameter_is "times: number"' \
  || fail "the comma did not move the hint to the second parameter: $(cat "$OSTREL_TEST_INSPECT")"
picture signature
# Escape closes the editor's own popups first: a completion list the quote opened late (a
# loaded machine answers it after the comma) takes the first one, the hint the next.
keys Escape
wait_briefly 'editors_hold "editors[\"main.ts\"].get(\"signature\") is None"' || keys Escape
wait_minute 'editors_hold "editors[\"main.ts\"].get(\"signature\") is None"' \
  || fail "Escape left the signature hint: $(cat "$OSTREL_TEST_INSPECT")"
keys ctrl+shift+space
wait_minute 'parameter_is "times: number"' \
  || fail "Ctrl+Shift+Space showed no signature: $(cat "$OSTREL_TEST_INSPECT")"
# Expand Selection from inside the string of the second row's call grows the selection
# through the server's ranges, Shrink Selection steps back. The window manager keeps
# Alt+Shift+Right and Alt+Shift+Left, so the palette runs them.
selected() { inspect_editors '(lambda e: e["text"][e["selection"][0]:e["selection"][1]])(editors["main.ts"])'; }
run_from_palette() { keys F1; typed "$1"; keys Return; }
keys ctrl+Home Down End Left Left Left Left Left Left Left
run_from_palette "Expand Selection"
wait_minute '[ "$(selected)" = x ]' || fail "Expand Selection did not select x: [$(selected)] $(cat "$OSTREL_TEST_INSPECT")"
run_from_palette "Expand Selection"
wait_minute '[ "$(selected)" = "\"x\"" ]' || fail "a second Expand Selection did not select the string: [$(selected)]"
picture expand-selection
run_from_palette "Shrink Selection"
wait_minute '[ "$(selected)" = x ]' || fail "Shrink Selection did not step back to x: [$(selected)]"

# Saved, so that closing the window asks nothing.
keys ctrl+s
wait_minute 'editors_hold "editors[\"main.ts\"][\"status\"].startswith(\"Saved\")"' \
  || fail "the save did not end: $(inspect_editors 'editors["main.ts"]["status"]')"

close_and_wait
echo "editor language features: keyboard hover, signature help and selection ranges seen"
