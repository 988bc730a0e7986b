#!/usr/bin/env bash
# End to end: the colouring typescript-language-server adds to the real window's editor, started
# by an installed language client extension (the typescript-client fixture). F4 on a TypeScript
# file: the server's semantic tokens colour it, its inlay hints show a
# parameter's name in the call, and its diagnostic puts a marker on the error's row; typing
# keeps the colours; the toggle command (from the palette) takes the hints away and writes
# "off" into settings.json. What the editor shows is read from the inspection file
# (OSTREL_TEST_INSPECT).
#   editor_colouring.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
cat >"$project/main.ts" <<'TS'
class Counter {
  constructor(private start: number) {}
  next(step: number): number {
    return this.start + step;
  }
}
const counter = new Counter(1);
counter.next(2);
const wrong: string = counter.next(3);
TS
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"

# With the server's parameter name hints.
typescript_client_extension "$modules" '{ "includeInlayParameterNameHints": "all" }'

picture() { import -window root "$shot-$1.png" || true; }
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
wait_long() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

start 1 "$project"
sleep 1.5

# main.ts, tsconfig.json: the first entry.
keys Home Down F4
wait_long '[ "$(inspect "editors[\"main.ts\"][\"server\"]")" = "$typescript_client" ]' \
  || fail "no server document for main.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"

wait_long 'inspect "editors[\"main.ts\"][\"semantic_tokens\"] > 0" | grep -q True' \
  || fail "no semantic tokens: $(cat "$OSTREL_TEST_INSPECT")"
wait_long 'inspect "\"step:\" in [l.strip() for l in editors[\"main.ts\"][\"inlays\"]]" | grep -q True' \
  || fail "no parameter name hint: $(cat "$OSTREL_TEST_INSPECT")"
wait_long 'inspect "editors[\"main.ts\"][\"row_markers\"] > 0" | grep -q True' \
  || fail "no row marker for the error: $(cat "$OSTREL_TEST_INSPECT")"
picture coloured

# Typing keeps the colours while the server works on the new text.
keys ctrl+Home
typed '// note'
keys Return
[ "$(inspect 'editors["main.ts"]["semantic_tokens"] > 0')" = True ] \
  || fail "the semantic colours went while typing: $(cat "$OSTREL_TEST_INSPECT")"

keys F1
typed "Language: Toggle Inlay Hints"
keys Return
wait_long '[ "$(inspect "len(editors[\"main.ts\"][\"inlays\"])")" = 0 ]' \
  || fail "the hints stayed after the toggle: $(cat "$OSTREL_TEST_INSPECT")"
grep -rqs '"editor.inlayHints.enabled": "off"' "$HOME" \
  || fail "the toggle did not write off into settings.json"
picture toggled

keys ctrl+s
wait_long '[ "$(inspect "editors[\"main.ts\"][\"status\"].startswith(\"Saved\")")" = True ]' || fail "the save did not finish"
close_and_wait
echo "editor colouring: semantic tokens, a parameter hint and a row marker seen; the toggle removed the hints"
