#!/usr/bin/env bash
# End to end: Rename Symbol across a C++ project laid out as include/ and src/, by keys in the
# real `ostrel` window with clangd behind the clangd-client fixture (installed from its VSIX
# by keys, as clangd_client.sh does). F4 on src/main.cpp, Shift+F6 on the call of `area`, a new
# name and Enter: the header in include/ and src/geo.cpp, neither open in an editor and both
# outside the folder of the renaming file, are written; the open main.cpp changes in its editor
# and Ctrl+S saves it; nothing else in the tree changed (`git diff`). Screenshots: SCREENSHOT
# less ".png" plus "-<what>.png".
#   clangd_rename.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

command -v clangd >/dev/null || fail "clangd is not installed (scripts/install-deps.sh installs it)"
project=$work/project
mkdir -p "$project/include" "$project/src"
printf '#pragma once\nint area(int w, int h);\n' >"$project/include/geo.h"
printf '#include "geo.h"\nint area(int w, int h) { return w * h; }\n' >"$project/src/geo.cpp"
printf '#include "geo.h"\nint main() { return area(2, 3); }\n' >"$project/src/main.cpp"
# Both sources in the compilation database, so that clangd's index knows geo.cpp unopened.
python3 - "$project" <<'PY'
import json, sys
root = sys.argv[1]
json.dump([{"directory": root, "file": f"{root}/src/{name}", "arguments": ["c++", "-std=c++17", "-Iinclude", "-c", f"src/{name}"]}
           for name in ("main.cpp", "geo.cpp")], open(f"{root}/compile_commands.json", "w"))
PY
printf '.cache/\n' >"$project/.gitignore"
git -C "$project" init -q
git -C "$project" -c user.name=t -c user.email=t@t add -A
git -C "$project" -c user.name=t -c user.email=t@t commit -qm start

client_profile "$modules" "$project"
vsix=$work/clangd-client-1.0.0.vsix
pack_client_vsix "$modules" clangd-client "$vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project/src" "$vsix" ostrel-tests.clangd-client 1.0.0

# "..", geo.cpp, main.cpp: main.cpp is the last row.
wait_until "window_holds \"'main.cpp' in window['listed']\"" || fail "the folder was not listed"
keys End F4
wait_minute 'editors_hold "editors[\"main.cpp\"][\"server\"] == \"Clangd Client\" and editors[\"main.cpp\"][\"ready\"]"' \
  || fail "the installed client did not serve main.cpp: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# clangd's background index holds geo.cpp once its shard is written.
wait_minute 'ls "$project"/.cache/clangd/index/geo.cpp.*.idx >/dev/null 2>&1' || fail "clangd did not index geo.cpp"

# The caret in the call of `area` ("int main() { return area(2, 3); }", its 21st column).
call=$(inspect_editors 'editors["main.cpp"]["text"].index("area(2") + 1')
keys ctrl+Home Down Home
for _ in $(seq 21); do xdotool key Right; done
wait_minute "editors_hold 'editors[\"main.cpp\"][\"caret\"] == $call'" \
  || fail "the caret did not reach the call of area (offset $call): $(cat "$OSTREL_TEST_INSPECT")"
keys shift+F6
wait_minute 'window_holds "window[\"modal\"]"' || fail "Shift+F6 opened no prompt: $(cat "$OSTREL_TEST_INSPECT")"
keys ctrl+a
typed surface
keys Return
wait_minute 'editors_hold "\"surface(2, 3)\" in editors[\"main.cpp\"][\"text\"]"' \
  || fail "the open editor did not get the new name: $(cat "$OSTREL_TEST_INSPECT")"
picture renamed
window_holds 'not window["notice"]' || fail "the rename was refused: $(inspect_window 'window["notices"]')"
grep -q 'int surface(int w, int h);' "$project/include/geo.h" || fail "include/geo.h was not written: $(cat "$project/include/geo.h")"
grep -q 'int surface(int w, int h) {' "$project/src/geo.cpp" || fail "src/geo.cpp was not written: $(cat "$project/src/geo.cpp")"
grep -q 'area' "$project/src/main.cpp" || fail "the open file was written before Ctrl+S"
keys ctrl+s
wait_minute '! grep -q area "$project/src/main.cpp"' || fail "Ctrl+S did not save main.cpp: $(cat "$project/src/main.cpp")"

# Three files changed, and in them only the name.
[ "$(git -C "$project" diff --name-only | sort | tr '\n' ' ')" = "include/geo.h src/geo.cpp src/main.cpp " ] \
  || fail "unexpected files changed: $(git -C "$project" diff --stat)"
for f in include/geo.h src/geo.cpp src/main.cpp; do
  diff <(sed 's/surface/area/g' "$project/$f") <(git -C "$project" show "HEAD:$f") >/dev/null \
    || fail "$f changed beyond the name: $(git -C "$project" diff "$f")"
done

close_and_wait
echo "clangd rename: include/geo.h and src/geo.cpp written from src/main.cpp, main.cpp saved"
