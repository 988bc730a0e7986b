#!/usr/bin/env bash
# End to end: a TypeScript file of a saved FTP connection, by keys, against a real vsftpd on
# 127.0.0.1 that this script starts in its own folder. F4 on src/main.ts starts the bundled
# `ostrel-typescript` over a folder of its own, which reads the connection's other files through
# the window: a type error typed in gets its diagnostic, and Go to Definition from the palette
# opens src/lib.ts from the server at the function. What the editors show is read from the
# window's inspection file (OSTREL_TEST_INSPECT); a screenshot of the diagnostic: SCREENSHOT.
#   remote_typescript.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "remote typescript e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

export OSTREL_TEST_INSPECT=$work/inspect.json
saved_ftp_connection Code
fail_shot() { import -window root "${screenshot%.png}-failed.png" || true; fail "$@"; }

mkdir -p "$served/src"
printf '{ "compilerOptions": { "strict": true } }\n' >"$served/tsconfig.json"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\n' >"$served/src/lib.ts"
printf 'import { greet } from "./lib";\ngreet("x");\n' >"$served/src/main.ts"

start 1 "ftp://Code"
wait_minute "window_holds \"'src' in window['listed'] and 'tsconfig.json' in window['listed']\"" \
  || fail_shot "the connection was not listed: $(inspect_window "window.get('listed')")"
# "..", src, tsconfig.json: Enter on src.
keys Home Down Return
wait_minute "window_holds \"'main.ts' in window['listed'] and 'lib.ts' in window['listed']\"" \
  || fail_shot "Enter did not open src: $(inspect_window "window.get('listed')")"
# "..", lib.ts, main.ts: F4 on the last.
keys End F4
wait_minute "editors_hold \"editors['main.ts'].get('server') == 'TypeScript (bundled)' and editors['main.ts'].get('ready') == True\"" \
  || fail_shot "main.ts got no ready bundled TypeScript server: $(inspect_editors "editors.get('main.ts')") $(inspect_window "window.get('status_message')")"

# A type error typed in: its diagnostic reaches the editor.
keys ctrl+End
typed 'const count: number = "many";'
wait_minute "editors_hold \"any('not assignable' in d['message'] for d in editors['main.ts']['diagnostics'])\"" \
  || fail_shot "no diagnostic for the typed error: $(inspect_editors "editors['main.ts'].get('diagnostics')") in: $(inspect_editors "editors['main.ts']['text'][-80:]")"
import -window root "$screenshot" || true

# Go to Definition from the palette on the call opens lib.ts from the server at "greet". Its
# words also fit "Go to Type Definition": End takes the last row.
keys ctrl+Home Down F1
typed "Language: Go to Definition"
keys End Return
wait_minute "editors_hold \"editors['lib.ts']['caret'] == 16\"" \
  || fail_shot "Go to Definition did not open lib.ts at greet: $(inspect_editors "list(editors)")"
editors_hold "editors['lib.ts']['text'].startswith('export function greet')" \
  || fail "lib.ts does not show the server's file: $(inspect_editors "editors['lib.ts']['text']")"
[ "$(cat "$served/src/main.ts")" = "$(printf 'import { greet } from "./lib";\ngreet("x");')" ] \
  || fail "the unsaved edit reached the server: $(cat "$served/src/main.ts")"
echo "remote typescript e2e: ok"
