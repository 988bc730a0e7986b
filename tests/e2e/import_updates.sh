#!/usr/bin/env bash
# End to end: moving and renaming TypeScript files in the panels updates the imports of
# another file on disk. In a project made here, helpers.ts and lib.ts are imported by main.ts;
# F4 on lib.ts starts typescript-language-server (through an installed language client
# extension, the typescript-client fixture). F6 moves both, marked, into the right pane's folder sub/: before
# each move the server is asked which imports change, and after it main.ts, which is not open,
# imports "./sub/helpers" and "./sub/lib". Shift+F6 in the right pane renames lib.ts to
# library.ts: main.ts imports "./sub/library", and nothing else of it changed. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   import_updates.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project/sub"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\n' >"$project/lib.ts"
printf 'export function help(): string {\n  return "a";\n}\n' >"$project/helpers.ts"
printf 'import { greet } from "./lib";\nimport { help } from "./helpers";\nexport const a = greet(help());\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"
typescript_client_extension "$modules"
picture() { import -window root "$shot-$1.png" || true; }
main_is() {
  [ "$(cat "$project/main.ts")" = "$(printf 'import { greet } from "%s";\nimport { help } from "%s";\nexport const a = greet(help());' "$1" "$2")" ]
}

start_with_panes "$project" "$project/sub"

# The left panel lists .., sub, helpers.ts, lib.ts, main.ts, tsconfig.json: F4 on lib.ts.
keys Home Down Down Down F4
wait_minute 'editors_hold "editors[\"lib.ts\"][\"ready\"]"' \
  || fail "the server did not take lib.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# Back on the folder tab, helpers.ts and lib.ts marked, F6 moves them into the right pane's folder.
keys ctrl+Next
keys Up Insert Insert
keys F6
picture move
keys Return
wait_until "[ -f '$project/sub/lib.ts' ] && [ -f '$project/sub/helpers.ts' ] && [ ! -e '$project/lib.ts' ]" \
  || fail "F6 did not move helpers.ts and lib.ts"
wait_minute 'main_is ./sub/lib ./sub/helpers' || fail "main.ts was not updated after the move: $(cat "$project/main.ts")"
picture moved

# Shift+F6 in the right pane (.., helpers.ts, lib.ts) renames lib.ts there.
keys ctrl+Tab End shift+F6
keys ctrl+a
typed "library.ts"
keys Return
wait_until "[ -f '$project/sub/library.ts' ] && [ ! -e '$project/sub/lib.ts' ]" || fail "Shift+F6 did not rename lib.ts"
wait_minute 'main_is ./sub/library ./sub/helpers' || fail "main.ts was not updated after the rename: $(cat "$project/main.ts")"
picture renamed
close_and_wait
echo "import updates: main.ts follows helpers.ts and lib.ts through a move and a rename"
