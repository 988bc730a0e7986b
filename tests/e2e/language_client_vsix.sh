#!/usr/bin/env bash
# End to end: a language extension as its publisher ships it, installed and used by keys in
# the real `ostrel` window. The typescript-client fixture (its extension.js bundled by esbuild
# from the source that imports vscode-languageclient from npm) is packed as a VSIX; F11, Alt+I
# ("Install from VSIX…") and the desktop's file dialog install it, its row's Enable enables it. The
# profile names the npm Node.js as the runtime, trusts the project and tells the client where
# the npm typescript-language-server is, as its user would. F4 on a TypeScript file: the
# client's server shows the file's type error, Ctrl+K Ctrl+I shows the function's hover, a
# completion chosen by keys goes in, and Rename Symbol (Shift+F6) writes the other file on disk
# and, after Ctrl+S, the open one. What the editor shows is read from the window's inspection
# file (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   language_client_vsix.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\nexport const n: number = "many";\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\nexport const a = greet("a");\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

client_profile "$modules" "$project"
typescript_client_settings "$modules"
vsix=$work/typescript-client-1.0.0.vsix
pack_client_vsix "$modules" typescript-client "$vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project" "$vsix" ostrel-tests.typescript-client 1.0.0
picture installed

# "..", lib.ts, main.ts, tsconfig.json: F4 on lib.ts, which declares the function (a rename
# where it is imported would only give it a local alias there).
wait_until "window_holds \"'lib.ts' in window['listed']\"" || fail "the folder was not listed"
keys Home Down F4
wait_minute 'editors_hold "editors[\"lib.ts\"][\"server\"] == \"$typescript_client\" and editors[\"lib.ts\"][\"ready\"]"' \
  || fail "the installed client did not serve lib.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

# The fourth row's type error, from the server.
wait_minute 'editors_hold "any(\"not assignable\" in d[\"message\"] for d in editors[\"lib.ts\"][\"diagnostics\"])"' \
  || fail "no diagnostic for the type error: $(cat "$OSTREL_TEST_INSPECT")"
picture diagnostic

# Ctrl+K Ctrl+I on the function's name ("export function " is 16 bytes), the pointer far away
# so that only the keys ask.
on_name() {
  keys ctrl+Home
  for _ in $(seq 17); do xdotool key Right; done
  wait_minute 'editors_hold "editors[\"lib.ts\"][\"caret\"] == 17"' || fail "the caret is not on the name: $(cat "$OSTREL_TEST_INSPECT")"
}
xdotool mousemove 0 0
on_name
hover_says() { editors_hold "\"greet(name: string)\" in (editors[\"lib.ts\"].get(\"hover\") or \"\")"; }
keys ctrl+k ctrl+i
wait_minute hover_says || { keys ctrl+k ctrl+i; wait_minute hover_says; } \
  || fail "Ctrl+K Ctrl+I showed no hover with the signature: $(cat "$OSTREL_TEST_INSPECT")"
picture hover
keys Escape

# A name begun on a new last row: the server's list offers the function; its row chosen by
# keys and Enter put it in.
keys ctrl+End
typed 'export const b = gre'
offered() { editors_hold '"greet" in editors["lib.ts"]["completions"]'; }
wait_minute offered || { keys ctrl+space; wait_minute offered; } \
  || fail "the completion list did not offer greet: $(cat "$OSTREL_TEST_INSPECT")"
picture completion
index=$(inspect_editors 'editors["lib.ts"]["completions"].index("greet")')
for _ in $(seq "$index"); do xdotool key Down; done
keys Return
wait_minute 'editors_hold "editors[\"lib.ts\"][\"text\"].endswith(\"export const b = greet\")"' \
  || fail "the chosen completion did not go in: $(inspect_editors 'editors["lib.ts"]["text"]')"

# Rename Symbol (Shift+F6) on the declaration: main.ts, not open, is written by the server's
# edit; the open file changes in its editor and reaches the disk with Ctrl+S.
on_name
keys shift+F6
keys ctrl+a
typed "welcome"
keys Return
wait_minute 'editors_hold "editors[\"lib.ts\"][\"text\"].count(\"welcome\") == 2"' \
  || fail "the open editor did not get the new name: $(inspect_editors 'editors["lib.ts"]["text"]')"
wait_minute '[ "$(grep -c welcome "$project/main.ts")" = 2 ]' || fail "main.ts was not written: $(cat "$project/main.ts")"
! grep -q greet "$project/main.ts" || fail "main.ts keeps the old name: $(cat "$project/main.ts")"
picture renamed
grep -q greet "$project/lib.ts" || fail "the open file was written before Ctrl+S"
keys ctrl+s
wait_minute '! grep -q greet "$project/lib.ts"' || fail "Ctrl+S did not save lib.ts: $(cat "$project/lib.ts")"
grep -q '^export function welcome(name: string): string {$' "$project/lib.ts" || fail "lib.ts on disk: $(cat "$project/lib.ts")"
grep -q '^export const b = welcome$' "$project/lib.ts" || fail "the completed row is not on disk: $(cat "$project/lib.ts")"

close_and_wait
echo "language client from a VSIX: installed and enabled by keys; diagnostic, hover, completion and rename seen"
