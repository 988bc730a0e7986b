#!/usr/bin/env bash
# End to end: Rename Symbol by keys in the real `ostrel` window. In a TypeScript project (a Git
# repository made here) a function is used in three files; F4 opens one of them, whose
# typescript-language-server, started by an installed language client extension (the
# typescript-client fixture), serves it. Shift+F6 on the function's name, a new name and Enter: the two files that are not open are
# written by the workspace edit, the open one changes in its editor and Ctrl+S saves it; the
# three files carry the new name and nothing else changed (`git diff`). Ctrl+/ on three lines and
# Ctrl+S leave them commented on disk; with format on save in settings.json, a badly indented
# file is saved formatted. Screenshots:
# SCREENSHOT less ".png" plus "-<what>.png".
#   rename_symbol.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'export function greet(name: string): string {\n  return "hi " + name;\n}\n' >"$project/lib.ts"
printf 'import { greet } from "./lib";\nexport const a = greet("a");\n' >"$project/main.ts"
printf 'import { greet } from "./lib";\nexport const b = greet("b") + greet("c");\n' >"$project/other.ts"
printf '{ "compilerOptions": { "strict": true } }\n' >"$project/tsconfig.json"
printf 'export function   spaced( a:number ){\nreturn a+1 }\n' >"$project/spaced.ts"
git -C "$project" init -q
git -C "$project" -c user.name=t -c user.email=t@t add -A
git -C "$project" -c user.name=t -c user.email=t@t commit -qm start

typescript_client_extension "$modules"

picture() { import -window root "$shot-$1.png" || true; }
inspect() {
  [ -s "$OSTREL_TEST_INSPECT" ] || return 0
  python3 -c '
import json, os, sys
editors = {os.path.basename(e["path"]): e for e in json.load(open(sys.argv[1]))["editors"]}
try:
    print(eval(sys.argv[2]))
except (KeyError, IndexError):
    pass
' "$OSTREL_TEST_INSPECT" "$1"
}
wait_long() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

start 1 "$project"
sleep 1.5

# The panel lists .git, lib.ts, main.ts, other.ts, spaced.ts, tsconfig.json: F4 on lib.ts, which declares
# the function (a rename at an import would only give it a local alias there).
keys Home Down Down F4
wait_long '[ "$(inspect "editors[\"lib.ts\"][\"ready\"]")" = True ]' \
  || fail "the server did not take lib.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# The caret on "greet", then Shift+F6 and the new name over the old one.
keys ctrl+Home
for _ in $(seq 17); do xdotool key Right; done
sleep 0.5
keys shift+F6
# The prompt opens once the server said what may be renamed there.
wait_long 'window_holds "window[\"modal\"]"' || fail "Shift+F6 opened no prompt: $(cat "$OSTREL_TEST_INSPECT")"
picture prompt
keys ctrl+a
typed "welcome"
keys Return
wait_long '[ "$(inspect "editors[\"lib.ts\"][\"text\"].count(\"welcome\")")" = 1 ]' \
  || fail "the open editor did not get the new name: $(cat "$OSTREL_TEST_INSPECT")"
picture renamed
grep -q 'welcome("a")' "$project/main.ts" || fail "main.ts was not written: $(cat "$project/main.ts")"
grep -q 'welcome("b") + welcome("c")' "$project/other.ts" || fail "other.ts was not written: $(cat "$project/other.ts")"
grep -q greet "$project/lib.ts" || fail "the open file was written before Ctrl+S"
keys ctrl+s
wait_long '! grep -q greet "$project/lib.ts"' || fail "Ctrl+S did not save lib.ts: $(cat "$project/lib.ts")"

# Three files changed, and in them only the name: with "greet" put back the tree is as committed.
[ "$(git -C "$project" diff --name-only | sort | tr '\n' ' ')" = "lib.ts main.ts other.ts " ] \
  || fail "unexpected files changed: $(git -C "$project" diff --stat)"
for f in lib.ts main.ts other.ts; do
  diff <(sed 's/welcome/greet/g' "$project/$f") <(git -C "$project" show "HEAD:$f") >/dev/null \
    || fail "$f changed beyond the name: $(git -C "$project" diff "$f")"
done

# Toggle Line Comment (Ctrl+/) on the three lines of lib.ts, then Ctrl+S: the file on disk has
# them commented.
keys ctrl+Home shift+Down shift+Down shift+End
keys ctrl+slash
keys ctrl+s
wait_long '[ "$(grep -c "^// " "$project/lib.ts")" = 3 ]' || fail "the lines were not commented: $(cat "$project/lib.ts")"
# The file is on disk before the window has taken the save's end, and a tab being written is
# not closed: Ctrl+W below waits for the editor to say so.
wait_long '[ "$(inspect "editors[\"lib.ts\"][\"status\"].startswith(\"Saved\")")" = True ]' \
  || fail "the save of lib.ts did not end: $(cat "$OSTREL_TEST_INSPECT")"
picture commented

# With "editor.formatOnSave" on in settings.json, a badly indented file is saved formatted.
python3 -c '
import json, os, sys
path = sys.argv[1]
data = json.load(open(path)) if os.path.exists(path) else {}
data.setdefault("vscode", {}).setdefault("configuration", {})["editor.formatOnSave"] = True
# Written whole under another name, then renamed, as editors save: the window watches the
# file and would otherwise read it half written.
with open(path + ".new", "w") as out:
    json.dump(data, out)
os.replace(path + ".new", path)
' "$XDG_CONFIG_HOME/io.ostrel.native/settings.json"
sleep 1.5
keys ctrl+w
# The keys that follow are the panel's once the editor's tab is gone (its document may stay a
# while without a tab, for as long as the language extension still holds it).
wait_long "window_holds \"'active_editor' not in window and 'listed' in window\"" \
  || fail "Ctrl+W left the editor of lib.ts open: $(cat "$OSTREL_TEST_INSPECT")"
keys Home End Up F4
wait_long '[ "$(inspect "editors[\"spaced.ts\"][\"ready\"]")" = True ]' \
  || fail "the server did not take spaced.ts: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
keys ctrl+End
typed " "
keys ctrl+s
wait_long 'grep -q "^export function spaced(a: number) {$" "$project/spaced.ts"' \
  || fail "the save did not format the file: $(cat "$project/spaced.ts")"
picture formatted
close_and_wait
echo "rename symbol: three files carry the new name; three lines commented; a file saved formatted"
