#!/usr/bin/env bash
# End to end: a linter beside the built-in TypeScript server. A small extension that marks every
# "TODO" in TypeScript, JavaScript and text files (the todo-lint fixture, bundled by esbuild and
# packed as a VSIX as its publisher ships it) is installed and enabled by keys. F4 on a
# TypeScript file of a trusted folder opens it on the bundled `ostrel-typescript` and on the
# linter's language host: the checker's type error and the linter's warning both show, the
# status line names both, and a TODO typed in is marked too while the checker's error stays.
# What the editor shows is read from the window's inspection file (OSTREL_TEST_INSPECT).
#   typescript_beside_linter.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf '// TODO: a real number\nexport const n: number = "one";\n' >"$project/main.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

client_profile "$modules" "$project"
vsix=$work/todo-lint-1.0.0.vsix
pack_client_vsix "$modules" todo-lint "$vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project" "$vsix" ostrel-tests.todo-lint 1.0.0

wait_until "window_holds \"'main.ts' in window['listed']\"" || fail "the folder was not listed"
# "..", main.ts, tsconfig.json: main.ts is the second row.
keys Home Down F4
wait_minute 'editors_hold "editors[\"main.ts\"].get(\"servers\") == [\"TypeScript (bundled)\", \"TODO Lint\"]"' \
  || fail "main.ts was not served by both the bundled server and the linter: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
count() { inspect_editors "sum(1 for d in editors[\"main.ts\"][\"diagnostics\"] if \"$1\" in d[\"message\"])"; }
both() { [ "$(count 'TODO left')" = "$1" ] && [ "$(count 'not assignable')" = 1 ]; }
wait_minute 'both 1' \
  || fail "the checker's error and the linter's warning did not both show: $(inspect_editors 'editors["main.ts"]["diagnostics"]')"
editors_hold '"TypeScript (bundled)" in editors["main.ts"]["status"] and "TODO Lint" in editors["main.ts"]["status"]' \
  || fail "the status line does not name both services: $(inspect_editors 'editors["main.ts"]["status"]')"
picture both

keys ctrl+End
typed '// TODO: and a string'
wait_minute 'both 2' \
  || fail "the TODO typed in was not marked beside the checker's error: $(inspect_editors 'editors["main.ts"]["diagnostics"]')"
picture typed

# Undo what was typed, so that closing asks nothing.
keys ctrl+z
wait_minute 'both 1' || fail "undo did not bring the first diagnostics back: $(inspect_editors 'editors["main.ts"]["diagnostics"]')"
close_and_wait
echo "a linter beside the built-in TypeScript server: both show their diagnostics"
