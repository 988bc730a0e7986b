#!/usr/bin/env bash
# End to end: reading problems and following references by keys in the real `ostrel` window,
# with the bundled `ostrel-typescript` serving a trusted TypeScript folder (no server named
# for the test). In main.ts, which calls a function of lib.ts once and misspells it once:
# F8 goes to the problem and shows it; Ctrl+K Ctrl+I there shows the hover with the
# problem's message under the type. Shift+F12 on the function lists its uses in all three
# files (lib.ts and other.ts are not open) in the references view of the other pane; Escape
# gives the keys back to the editor, and Enter on a result opens it with its editor holding
# the keys. There a call of a function it does not import lights the bulb, Ctrl+. lists the
# checker's import and Enter adds it. What the window shows is read from its inspection file
# (OSTREL_TEST_INSPECT).
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   editor_problems_references.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\nexport function farewell(name: string): string {\n  return "bye " + name;\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\nexport const a = greet("a");\nexport const b = gret("b");\n' >"$project/main.ts"
printf 'import { greet } from "./lib";\nexport const c = greet("c") + greet("d");\n' >"$project/other.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config"
printf '{ "trusted_folders": ["%s"] }\n' "$project" >"$config/settings.json"
export OSTREL_TEST_INSPECT=$work/inspect.json
picture() { import -window root "$shot-$1.png" || true; }
main() { inspect_editors "editors[\"main.ts\"]$1"; }

start 1 "$project"
sleep 1.5
# "..", lib.ts, main.ts, other.ts, tsconfig.json: main.ts is the third row.
keys Home Down Down F4
wait_minute 'editors_hold "editors[\"main.ts\"][\"server\"] == \"TypeScript (bundled)\""' \
  || fail "main.ts got no bundled TypeScript server: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
wait_minute 'editors_hold "any(\"gret\" in d[\"message\"] for d in editors[\"main.ts\"][\"diagnostics\"])"' \
  || fail "no diagnostic for the misspelt call: $(cat "$OSTREL_TEST_INSPECT")"

# F8 from the top: the caret on the misspelt call, its message shown.
gret=$(main '.get("text", "").index("gret(")')
keys ctrl+Home F8
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == $gret and \"gret\" in editors[\"main.ts\"].get(\"problem_popover\", \"\")"' \
  || fail "F8 did not go to the problem: $(cat "$OSTREL_TEST_INSPECT")"
picture next-problem
# Shift+F8 from the end comes back to it.
keys ctrl+End shift+F8
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == $gret"' \
  || fail "Shift+F8 did not go back to the problem: $(cat "$OSTREL_TEST_INSPECT")"
# Show Hover there: the message is in the hover too, after what the checker says of the name.
keys ctrl+k ctrl+i
wait_minute 'editors_hold "(lambda e: e.get(\"hover_problems\") == [d[\"message\"] for d in e[\"diagnostics\"] if \"gret\" in d[\"message\"]])(editors[\"main.ts\"])"' \
  || fail "Show Hover did not list the problem: $(cat "$OSTREL_TEST_INSPECT")"
picture hover
keys Escape
wait_minute 'editors_hold "\"hover\" not in editors[\"main.ts\"]"' || fail "Escape left the hover: $(cat "$OSTREL_TEST_INSPECT")"

# Shift+F12 on the call of greet in row 2: the references view of the other pane lists the
# uses in all three files, though lib.ts and other.ts are not open.
call=$(main '.get("text", "").index("greet(")')
keys ctrl+Home Down End Left Left Left Left Left Left Left Left
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == $call + 3"' \
  || fail "the caret is not in the call: $(cat "$OSTREL_TEST_INSPECT")"
# The files of the references view with their numbers of rows, as "lib.ts:1 main.ts:2 …".
listed() { inspect_window '" ".join(sorted("%s:%d" % (f["file"], f["rows"]) for f in window["references"][0]["files"] or []))'; }
every_use='[ "$(listed)" = "lib.ts:1 main.ts:2 other.ts:3" ]'
keys shift+F12
wait_minute "$every_use" || fail "Find All References did not list the uses in every file: $(listed) $(cat "$OSTREL_TEST_INSPECT")"
window_holds 'window["references"][0]["pane"] == 1' \
  || fail "the references view is not in the other pane: $(cat "$OSTREL_TEST_INSPECT")"
picture references
# Escape gives the keys back to the editor: Ctrl+End moves its caret.
keys Escape ctrl+End
end=$(main '.get("text", "").__len__()')
wait_minute 'editors_hold "editors[\"main.ts\"][\"caret\"] == $end"' \
  || fail "after Escape the editor did not take the keys: $(cat "$OSTREL_TEST_INSPECT")"
# Again, and Enter on a use in other.ts (the filter keeps its file): other.ts opens in the
# editor's pane, and its editor holds the keys.
keys ctrl+Home Down End Left Left Left Left Left Left Left Left shift+F12
wait_minute "$every_use" || fail "the second Find All References listed: $(listed)"
typed other
keys Return
wait_minute 'editors_hold "\"other.ts\" in editors"' || fail "Enter opened no editor for other.ts: $(cat "$OSTREL_TEST_INSPECT")"
picture reference-opened
keys ctrl+End
other_end=$(inspect_editors 'len(editors["other.ts"]["text"])')
wait_minute 'editors_hold "editors[\"other.ts\"][\"caret\"] == $other_end"' \
  || fail "the opened editor did not take the keys: $(cat "$OSTREL_TEST_INSPECT")"

# A call of farewell, which other.ts does not import: the bulb lights on it and Ctrl+. offers
# the checker's import, which Enter adds. (For the misspelt call the checker has no fix.)
keys ctrl+End
typed 'export const e = farewell("e");'
wait_minute 'editors_hold "any(\"farewell\" in d[\"message\"] for d in editors[\"other.ts\"][\"diagnostics\"])"' \
  || fail "no diagnostic for the call of farewell: $(cat "$OSTREL_TEST_INSPECT")"
keys Left Left Left Left Left Left Left Left
wait_minute 'editors_hold "editors[\"other.ts\"][\"code_action_bulb\"]"' \
  || fail "the light bulb did not light for the import: $(cat "$OSTREL_TEST_INSPECT")"
picture bulb
keys ctrl+period
wait_minute 'editors_hold "any(\"import from\" in t and \"lib\" in t for t in editors[\"other.ts\"][\"code_actions\"])"' \
  || fail "Ctrl+. did not offer the import: $(cat "$OSTREL_TEST_INSPECT")"
picture code-actions
keys Return
wait_minute 'editors_hold "any(l.startswith(\"import\") and \"farewell\" in l for l in editors[\"other.ts\"][\"text\"].splitlines())"' \
  || fail "Enter did not add the import: $(cat "$OSTREL_TEST_INSPECT")"
# Saved, so that closing the window asks nothing.
keys ctrl+s
wait_minute 'grep -q farewell "$project/other.ts"' || fail "Ctrl+S did not save other.ts"

close_and_wait
echo "editor problems and references: F8 and Show Hover read the problem, references span the files and give the keys back"
