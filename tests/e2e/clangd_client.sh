#!/usr/bin/env bash
# End to end: a C++ language extension as its publisher ships it, installed and used by keys in
# the real `ostrel` window. The clangd-client fixture (its extension.js bundled by esbuild from
# the source that imports vscode-languageclient from npm; its client starts the system's
# clangd) is packed as a VSIX; F11, Alt+I ("Install from VSIX…") and the desktop's file dialog
# install it, its row's Enable enables it. The profile names the npm Node.js as the runtime and trusts the
# project. F4 on a C++ file: clangd's diagnostic for an undeclared name shows, a completion
# chosen by keys goes in, and Go to Definition on a call opens the header that defines the
# function with the caret on its name. What the editors show is read from the window's
# inspection file (OSTREL_TEST_INSPECT). Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   clangd_client.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

command -v clangd >/dev/null || fail "clangd is not installed (scripts/install-deps.sh installs it)"
project=$work/project
mkdir -p "$project"
printf '#pragma once\ninline int greet(int times) { return times * 2; }\n' >"$project/greet.h"
printf '#include "greet.h"\nint main() {\n  int total = greet(2);\n  return missing + total;\n}\n' >"$project/main.cpp"
printf -- '-std=c++17\n' >"$project/compile_flags.txt"

client_profile "$modules" "$project"
vsix=$work/clangd-client-1.0.0.vsix
pack_client_vsix "$modules" clangd-client "$vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project" "$vsix" ostrel-tests.clangd-client 1.0.0

# "..", compile_flags.txt, greet.h, main.cpp: main.cpp is the last row.
wait_until "window_holds \"'main.cpp' in window['listed']\"" || fail "the folder was not listed"
keys End F4
wait_minute 'editors_hold "editors[\"main.cpp\"][\"server\"] == \"Clangd Client\" and editors[\"main.cpp\"][\"ready\"]"' \
  || fail "the installed client did not serve main.cpp: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
# The clangd the client started, somewhere under the window's process. Known by the program it
# was started as: clangd names its main thread "clangd.main", which is what /proc/PID/comm says.
descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }
started_as() { tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | head -n 1 | xargs -r basename; }
server_pids=$(for pid in $(descendants "$app"); do [ "$(started_as "$pid")" = clangd ] && echo "$pid"; done || true)
[ -n "$server_pids" ] || fail "no clangd runs under the window"

wait_minute 'editors_hold "any(\"undeclared identifier\" in d[\"message\"] and \"missing\" in d[\"message\"] for d in editors[\"main.cpp\"][\"diagnostics\"])"' \
  || fail "no diagnostic for the undeclared name: $(cat "$OSTREL_TEST_INSPECT")"
picture diagnostic

# A name begun on a new row after the third: clangd's list offers the header's function; its
# row chosen by keys and Enter put it in.
keys ctrl+Home Down Down End Return
typed 'total += gre'
offered() { editors_hold 'any(c.strip().startswith("greet") for c in editors["main.cpp"]["completions"])'; }
wait_minute offered || { keys ctrl+space; wait_minute offered; } \
  || fail "the completion list did not offer greet: $(cat "$OSTREL_TEST_INSPECT")"
picture completion
index=$(inspect_editors '[i for i, c in enumerate(editors["main.cpp"]["completions"]) if c.strip().startswith("greet")][0]')
for _ in $(seq "$index"); do xdotool key Down; done
keys Return
wait_minute 'editors_hold "\"total += greet\" in editors[\"main.cpp\"][\"text\"]"' \
  || fail "the chosen completion did not go in: $(inspect_editors 'editors["main.cpp"]["text"]')"
# The completion went in as a snippet with its parameter selected: Escape leaves its tab stops
# and keeps the tab open.
keys Escape
keys ctrl+s
wait_minute 'grep -q "total += greet" "$project/main.cpp"' || fail "Ctrl+S did not save main.cpp: $(cat "$project/main.cpp")"

# Go to Definition from the palette (the window manager keeps Ctrl+Alt+Down) on the call of the
# third row ("  int total = greet(2);", the caret seven bytes before its end, in "greet"):
# greet.h opens with the caret on "greet" (offset 24 of its text).
modal() { inspect_window "window['modal']"; }
call=$(inspect_editors 'editors["main.cpp"]["text"].index("greet(2)") + 2')
keys ctrl+Home Down Down End Left Left Left Left Left Left Left
wait_minute "editors_hold 'editors[\"main.cpp\"][\"caret\"] == $call'" \
  || fail "the caret did not reach the call of greet (offset $call): $(cat "$OSTREL_TEST_INSPECT")"
at_greet() { editors_hold 'editors["greet.h"]["caret"] == 24'; }
go_to_definition() {
  keys F1
  wait_minute '[ "$(modal)" = True ]' || fail "the palette did not open"
  # The row whose title is what was typed comes first, before "Go to Type Definition".
  typed "Language: Go to Definition"
  keys Return
  wait_minute '[ "$(modal)" = False ]' || fail "the palette did not close"
}
go_to_definition
# A server still reading the file may answer nothing the first time: asked once more while
# greet.h is not open.
wait_minute at_greet || { editors_hold '"greet.h" not in editors' && go_to_definition && wait_minute at_greet; } \
  || fail "Go to Definition did not open greet.h at greet: $(cat "$OSTREL_TEST_INSPECT")"
picture definition

close_and_wait
for pid in $server_pids; do
  # The host asks clangd to shut down as the window closes; a loaded machine lets it end late.
  if ! wait_minute "! kill -0 $pid 2>/dev/null"; then
    fail "clangd (pid $pid) still runs after the window closed"
  fi
done
echo "clangd client from a VSIX: installed and enabled by keys; diagnostic, completion and definition in the header seen"
