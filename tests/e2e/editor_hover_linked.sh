#!/usr/bin/env bash
# End to end: the pointer's hover and linked editing in the real `ostrel` window, against
# typescript-language-server started by an installed language client extension (the
# typescript-client fixture).
# F4 on a TypeScript file; the pointer resting on a call shows the window's hover popup with
# the function's signature, and moving far away takes it off; in a TSX file, typing in an
# opening tag's name types the same into its closing tag, and the saved file on disk carries
# both. What the editor shows is read from the window's inspection file (OSTREL_TEST_INSPECT).
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   editor_hover_linked.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string, times: number): string {\n  return ("hi " + name).repeat(times);\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\ngreet("x", 2);\n' >"$project/main.ts"
printf 'export const view = <div>x</div>;\n' >"$project/view.tsx"
printf '{ "compilerOptions": { "strict": true, "jsx": "preserve" } }\n' >"$project/tsconfig.json"

# The client serves TSX files too.
typescript_client_extension "$modules"
picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5
# "..", lib.ts, main.ts, tsconfig.json, view.tsx: main.ts is the third row.
xdotool mousemove 0 0
keys Home Down Down F4
wait_minute '[ "$(inspect_editors "editors[\"main.ts\"][\"server\"]")" = "$typescript_client" ]' \
  || fail "no server document for main.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

# The caret after the "g" of the call on the second row tells where that word is drawn; the
# pointer goes a little right of it, onto the word.
keys Down Right
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == 32 and \"caret_rect\" in editors[\"main.ts\"]"' \
  || fail "the caret did not come to the call: $(cat "$OSTREL_TEST_INSPECT")"
read -r x y h < <(inspect_editors '" ".join(str(int(v)) for v in editors["main.ts"]["caret_rect"])')
hover_says() { editors_hold "any(\"greet(name: string, times: number)\" in t for t in editors[\"main.ts\"].get(\"pointer_hover\", []))"; }
# A server still loading the project answers with the bare import ("import greet"); the
# pointer then leaves, lets the popup go and comes back, which asks the server again.
hovered=false
for offset in 6 9 6 9 6; do
  xdotool mousemove --window "$window" $((x + offset)) $((y + h / 2))
  if wait_briefly hover_says || wait_briefly hover_says; then hovered=true; break; fi
  xdotool mousemove --window "$window" 5 5
  wait_minute 'editors_hold "\"pointer_hover\" not in editors[\"main.ts\"]"' || true
done
$hovered || fail "resting on greet showed no hover with its signature: $(cat "$OSTREL_TEST_INSPECT")"
picture hover
# Far from the word and the popup, the popup goes after a moment.
xdotool mousemove --window "$window" 5 5
wait_minute 'editors_hold "\"pointer_hover\" not in editors[\"main.ts\"]"' \
  || fail "the hover stayed after the pointer left: $(cat "$OSTREL_TEST_INSPECT")"
picture hover-gone

# Linked editing: the TSX file, the listing's fifth row once the editor's tab is closed.
keys ctrl+w
wait_minute 'editors_hold "\"main.ts\" not in editors"' || true
keys Home Down Down Down Down F4
wait_minute '[ "$(inspect_editors "editors[\"view.tsx\"][\"server\"]")" = "$typescript_client" ]' \
  || fail "no server document for view.tsx: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# The caret at the end of the opening tag's name: "export const view = <div" is 24 bytes.
keys ctrl+Home
for _ in $(seq 24); do xdotool key Right; done
wait_minute 'editors_hold "editors[\"view.tsx\"][\"caret\"] == 24"' || fail "the caret is not in the tag: $(cat "$OSTREL_TEST_INSPECT")"
# Time for the server's ranges around the caret.
sleep 1.5
typed 's'
wait_minute 'editors_hold "\"<divs>x</divs>\" in editors[\"view.tsx\"][\"text\"]"' \
  || fail "typing in the opening tag left the closing tag: $(inspect_editors 'editors["view.tsx"]["text"]')"
picture linked
keys ctrl+s
wait_minute 'editors_hold "editors[\"view.tsx\"][\"status\"].startswith(\"Saved\")"' \
  || fail "the save did not end: $(inspect_editors 'editors["view.tsx"]["status"]')"
[ "$(cat "$project/view.tsx")" = 'export const view = <divs>x</divs>;' ] || fail "the file on disk: $(cat "$project/view.tsx")"

close_and_wait
echo "editor hover and linked editing: the pointer's hover came and went, both tags took the typing"
