#!/usr/bin/env bash
# End to end: a language server behind the real `ostrel` window, driven by keys. F4 on a
# TypeScript file that imports a function from another starts the language host of an installed
# language client extension (the typescript-client fixture) as the window's child, and the host
# starts typescript-language-server; Go to
# Definition from the palette opens the other file with the caret on the function; an error
# typed in is underlined from the server's diagnostics; typing a name opens the server's
# completion list; a quick fix (Ctrl+.) adds a missing import; Alt+Shift+F formats; closing the window leaves no
# server running. What the editors show is
# read from the window's inspection file (OSTREL_TEST_INSPECT), never guessed from timing.
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   language_server.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\ngreet("x");\nexport const answer = 42;\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

typescript_client_extension "$modules"

picture() { import -window root "$shot-$1.png" || true; }

# Reads the inspection file: `inspect EXPRESSION` prints the Python expression over `editors`
# (the editors by file name), empty while the file is not there.
inspect() {
  [ -s "$OSTREL_TEST_INSPECT" ] || return 0
  python3 - "$OSTREL_TEST_INSPECT" "$1" <<'PY'
import json, os, sys
editors = {os.path.basename(e["path"]): e for e in json.load(open(sys.argv[1]))["editors"]}
try:
    print(eval(sys.argv[2]))
except (KeyError, IndexError):
    pass
PY
}
# Up to a minute (a sanitized program and a Node server on a loaded machine) for CONDITION.
wait_long() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# The window's frames write the inspection file from the first one on.
modal() { [ -s "$OSTREL_TEST_INSPECT" ] && python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("modal"))' "$OSTREL_TEST_INSPECT"; }
# F1 and the command's name, once the palette shows; Return once it lists the command (after
# the keys that choose its row, when given).
palette_run() {
  keys F1
  wait_long '[ "$(modal)" = True ]' || fail "the palette did not open"
  typed "$1"
  picture palette
  [ -z "${2:-}" ] || keys $2
  keys Return
  wait_long '[ "$(modal)" = False ]' || fail "the palette did not close after $1"
}

start 1 "$project"
wait_long '[ -s "$OSTREL_TEST_INSPECT" ]' || fail "the window wrote no inspection file"

# lib.ts, main.ts, tsconfig.json: the second entry is the importing file.
keys Home Down Down F4
wait_long '[ "$(inspect "editors[\"main.ts\"][\"server\"]")" = "$typescript_client" ]' \
  || fail "no server document for main.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
server_pids=$(pgrep -P "$app" || true)
[ -n "$server_pids" ] || fail "the window started no server process"

# The caret on the call, then Go to Definition from the palette (the window manager keeps
# Ctrl+Alt+Down): lib.ts opens with the caret on "greet" (offset 16 of its text), the
# definition found through the server.
# A server still reading the project may answer nothing the first time: asked once more
# while lib.ts is not open.
keys Down
at_greet() { [ "$(inspect 'editors["lib.ts"]["caret"]')" = 16 ]; }
# Its words also fit "Go to Type Definition", listed before it: End takes the last row.
palette_run "Language: Go to Definition" End
wait_long at_greet || { [ -z "$(inspect 'editors["lib.ts"]["path"]')" ] && palette_run "Language: Go to Definition" End && wait_long at_greet; } \
  || fail "Go to Definition did not open lib.ts at greet: $(cat "$OSTREL_TEST_INSPECT")"
picture definition

# An error typed into lib.ts: the server's diagnostic underlines it.
keys ctrl+End
typed 'const count: number = "many";'
wait_long 'inspect "any(\"not assignable\" in d[\"message\"] for d in editors[\"lib.ts\"][\"diagnostics\"])" | grep -q True' \
  || fail "no diagnostic for the typed error: $(cat "$OSTREL_TEST_INSPECT")"
picture diagnostic

# A name typed on a new line opens the server's completion list with the file's function.
keys Return
typed 'gre'
offered() { inspect '"greet" in editors["lib.ts"]["completions"]' | grep -q True; }
wait_long offered || { keys ctrl+space; wait_long offered; } \
  || fail "the completion list did not offer greet: $(cat "$OSTREL_TEST_INSPECT")"
picture completion
keys Escape

# A name of the other file used without its import: the server's quick fix (Ctrl+.) adds the
# import at the top of lib.ts.
keys End shift+Home
typed 'answer;'
wait_long 'inspect "any(\"answer\" in d[\"message\"] for d in editors[\"lib.ts\"][\"diagnostics\"])" | grep -q True' \
  || fail "no diagnostic for the missing import: $(cat "$OSTREL_TEST_INSPECT")"
keys Left
fixes() { inspect 'any(t.startswith("Add import") for t in editors["lib.ts"]["code_actions"])' | grep -q True; }
keys ctrl+period
wait_long fixes || { keys Escape ctrl+period; wait_long fixes; } \
  || fail "Ctrl+. did not offer the import: $(cat "$OSTREL_TEST_INSPECT")"
picture code-actions
index=$(inspect '[i for i, t in enumerate(editors["lib.ts"]["code_actions"]) if t.startswith("Add import")][0]')
for _ in $(seq "$index"); do keys Down; done
keys Return
wait_long 'inspect "editors[\"lib.ts\"][\"text\"].startswith(\"import { answer } from\")" | grep -q True' \
  || fail "the quick fix did not add the import: $(cat "$OSTREL_TEST_INSPECT")"

# Badly spaced code on a new last line, then Format Document (Alt+Shift+F): the server's
# edits respace it in the editor.
keys ctrl+End Return
typed 'const   spaced=1;'
formatted() { inspect '"const spaced = 1;" in editors["lib.ts"]["text"]' | grep -q True; }
keys alt+shift+f
wait_long formatted || { palette_run "Language: Format Document"; wait_long formatted; } \
  || fail "Format Document did not respace the line: $(cat "$OSTREL_TEST_INSPECT")"
picture formatted

# The status line under the editor follows the text.
[ "$(inspect 'editors["lib.ts"]["status"].startswith("Modified · F2 / Ctrl+S to save")')" = True ] \
  || fail "the status line of an edited file: $(inspect 'editors["lib.ts"]["status"]')"
# Saved, so that the close asks nothing; closing the window ends the host and the server it
# started (and the server's tsserver).
keys ctrl+s
wait_long '[ "$(inspect "editors[\"lib.ts\"][\"status\"].startswith(\"Saved\")")" = True ]' \
  || fail "the status line after the save: $(inspect 'editors["lib.ts"]["status"]')"
descendants() { local child; for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; echo "$child"; done; }
server_pids=$(descendants "$app")
[ "$(echo "$server_pids" | wc -w)" -ge 2 ] || fail "the host started no server of its own: $server_pids"
close_and_wait
none_left() { for pid in $server_pids; do kill -0 "$pid" 2>/dev/null && return 1; done; return 0; }
wait_until none_left || fail "server processes $(for pid in $server_pids; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done) still run after the window closed"
echo "language server: definition, diagnostic, completion, quick fix and formatting seen; no server left"
