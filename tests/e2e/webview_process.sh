#!/usr/bin/env bash
# End to end: the webview process (`ostrel --extension-webview`) in a real window under a
# window manager, driven through its standard input as a host drives it. Its page shows a
# button filling the window: a click posts a message line; a "title" command renames the
# window. The close button of a custom editor's panel only asks ("requestClose") and the
# window stays until the host ends the input; the close button of any other panel ends the
# process with code 0. A screenshot of the page: SCREENSHOT.
#   webview_process.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

page='<!doctype html><body style="margin:0"><button id="b" style="width:100vw;height:100vh;font-size:40px">Send</button><script>const api = acquireVsCodeApi(); document.getElementById("b").onclick = () => api.postMessage("clicked");</script></body>'

# run_webview NAME CUSTOM TITLE: starts a process reading from the FIFO $work/NAME.in (held
# open on descriptor 7) and writing $work/NAME.out; sets `webview`.
run_webview() {
  local name=$1 custom=$2 title=$3
  mkfifo "$work/$name.in"
  "$ostrel" --extension-webview <"$work/$name.in" >"$work/$name.out" 2>"$work/ostrel-$name.log" &
  webview=$!
  pids+=($webview)
  exec 7>"$work/$name.in"
  python3 -c 'import json, sys; print(json.dumps({"host": "0123456789abcdef0123456789abcdef", "roots": [],
    "scripts": True, "custom": sys.argv[1] == "true", "title": sys.argv[2], "html": sys.argv[3]}))' \
    "$custom" "$title" "$page" >&7
}
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_line() { grep -qxF "$2" "$work/$1.out"; }

run_webview custom true "Panel One"
wait_until '[ -n "$(find_window "Panel One")" ]' || fail "the webview window did not appear"
wait_until 'has_line custom "{\"event\":\"ready\"}"' || fail "no ready line: $(cat "$work/custom.out")"
echo '{"kind":"title","value":"Renamed"}' >&7
wait_until '[ -n "$(find_window Renamed)" ]' || fail "the title command did not rename the window"
id=$(find_window Renamed)
xdotool windowactivate --sync "$id" 2>/dev/null || true
wait_until 'has_line custom "{\"event\":\"focus\",\"active\":true}"' || fail "no focus line: $(cat "$work/custom.out")"
sleep 0.5
import -window root "$shot"
xdotool mousemove --window "$id" 200 200 click 1
wait_until 'has_line custom "{\"event\":\"message\",\"value\":\"clicked\"}"' || fail "the click posted nothing: $(cat "$work/custom.out")"
wmctrl -c Renamed
wait_until 'has_line custom "{\"event\":\"requestClose\"}"' || fail "the close button of a custom editor did not ask"
sleep 1
kill -0 "$webview" 2>/dev/null || fail "the custom editor's window closed without the host"
[ -n "$(find_window Renamed)" ] || fail "the custom editor's window went away"
exec 7>&-
wait_until '! kill -0 "$webview" 2>/dev/null' || fail "the process outlived its input"
wait "$webview" || fail "the process ended with code $? at the end of its input"

run_webview plain false Plain
wait_until '[ -n "$(find_window Plain)" ]' || fail "the second webview window did not appear"
wait_until 'has_line plain "{\"event\":\"ready\"}"' || fail "no ready line in the second process"
wmctrl -c Plain
wait_until '! kill -0 "$webview" 2>/dev/null' || fail "the close button did not end a plain panel's process"
wait "$webview" || fail "the plain panel's process ended with code $?"
exec 7>&-
grep -q requestClose "$work/plain.out" && fail "a plain panel asked to close: $(cat "$work/plain.out")"
echo "webview process: window, title, click, close button"
