#!/usr/bin/env bash
# End to end: the editor's symbol lists by keys in the real `ostrel` window, against
# typescript-language-server. F4 on a TypeScript file; Ctrl+Shift+O lists its symbols and
# Enter on the filtered row puts the caret on the symbol; Shift+F12 lists a function's
# references in a References tab of the other pane, whose keys open a reference in the
# editor's pane; Shift+F10 opens the editor's context menu, whose Find All References the keys
# run. What the window shows is read from its inspection file. Screenshots:
# SCREENSHOT less ".png" plus "-<what>.png".
#   editor_symbols.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\ngreet("x");\nexport const answer = 42;\nexport function later() { return greet("y"); }\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

typescript_client_extension "$modules"
picture() { import -window root "$shot-$1.png" || true; }

start 1 "$project"
sleep 1.5
# "..", lib.ts, main.ts, tsconfig.json: main.ts is the third row.
keys Home Down Down F4
wait_minute 'editors_hold "editors[\"main.ts\"].get(\"ready\") == True"' \
  || fail "no ready server document for main.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
xdotool mousemove 0 0

# Go to Symbol in File: the file's symbols, filtered by typing; Enter goes to the one left.
keys ctrl+shift+o
wait_minute 'window_holds "\"answer\" in window.get(\"pick\", {}).get(\"rows\", [])"' \
  || fail "Ctrl+Shift+O listed no symbols: $(cat "$OSTREL_TEST_INSPECT")"
typed 'answ'
wait_minute 'window_holds "window[\"pick\"][\"rows\"] == [\"answer\"]"' \
  || fail "the filter did not keep only answer: $(cat "$OSTREL_TEST_INSPECT")"
picture symbols
keys Return
# "answer" starts at byte 56 of main.ts (row 3, column 13).
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == 56"' \
  || fail "Enter did not put the caret on answer: $(inspect_editors 'editors["main.ts"]["caret"]')"

# Find All References on greet's call: a References tab in the right pane, by file.
keys ctrl+Home Down
keys shift+F12
wait_minute 'window_holds "len(window[\"references\"]) == 1 and window[\"references\"][0][\"files\"] is not None"' \
  || fail "Shift+F12 opened no references: $(cat "$OSTREL_TEST_INSPECT")"
window_holds '[f["file"] for f in window["references"][0]["files"]] == ["lib.ts", "main.ts"] and window["references"][0]["pane"] == 1' \
  || fail "the references are not lib.ts and main.ts in the right pane: $(inspect_window 'window["references"]')"
window_holds 'window["references"][0]["files"][1]["rows"] == 3 and window["references"][0]["title"] == "References · greet"' \
  || fail "main.ts does not have its three references: $(inspect_window 'window["references"]')"
picture references
first=$(inspect_window 'window["references"][0]["id"]')
# Down Down: main.ts's header; Enter opens its first reference (the import) in the left pane.
keys Down Down Return
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == 9"' \
  || fail "Enter did not open the import in main.ts: $(inspect_editors 'editors["main.ts"]["caret"]') $(inspect_window 'window["active_pane"]')"
window_holds 'window["active_pane"] == 0' || fail "the editor's pane did not take the keys back"

# The context menu by its key: Down Down is Find All References (Go to Declaration has no
# server behind it and is skipped); its References tab takes the place of the first one.
keys shift+F10
sleep 1
keys Down Down
picture context-menu
keys Return
wait_minute "window_holds 'len(window[\"references\"]) == 1 and window[\"references\"][0][\"id\"] != $first and window[\"references\"][0][\"files\"] is not None'" \
  || fail "the context menu's Find All References opened no new references: $(inspect_window 'window["references"]')"
picture menu-references

close_and_wait
echo "editor symbols: symbol picker, context menu and references view by keys seen"
