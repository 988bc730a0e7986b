#!/usr/bin/env bash
# End to end: keys typed into the real `ostrel` window under a virtual X server reach its
# commands. Ctrl+Tab switches the active pane (read back from the saved session); a user
# binding in keybindings.json is honoured after a restart; a broken keybindings.json keeps
# the built-in keys and prints its error. Everything lives in a temporary home folder.
#   window_keys.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

if [ -z "${OSTREL_E2E_INNER:-}" ]; then
  export OSTREL_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
unset OSTREL_CONFIG_DIR
export NO_AT_BRIDGE=1 GTK_A11Y=none
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
config=$XDG_CONFIG_HOME/io.ostrel.native
db=$config/state.sqlite3

fail() {
  echo "FAIL: $*" >&2
  tail -n 40 "$work"/ostrel-*.log >&2 2>/dev/null || true
  exit 1
}

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || fail "the window manager did not start"

wait_for_window() {
  for _ in $(seq 300); do
    if id=$(xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null | head -n1) && [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

start() {
  "$ostrel" >"$work/ostrel-$1.log" 2>&1 &
  app=$!
  pids+=($app)
  window=$(wait_for_window) || fail "no window titled Ostrel appeared (run $1)"
  sleep 0.5
}

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 80 "$@"
  sleep 0.8 # the session is saved 200 ms after a change
}

close_and_wait() {
  wmctrl -c Ostrel
  for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "ostrel did not end after the close request"
  wait "$app" || fail "ostrel ended with code $?"
}

active_pane() { sqlite3 "$db" "SELECT json_extract(session, '\$.active') FROM windows ORDER BY id LIMIT 1"; }

# Ctrl+Tab switches the pane, twice back again.
start 1
keys ctrl+Tab
close_and_wait
[ "$(active_pane)" = 1 ] || fail "ctrl+Tab did not make the right pane active (active: $(active_pane))"

# A user binding runs after the next start.
printf '[\n  {"key": "ctrl-k", "command": "switch", "context": "Ostrel"}\n]\n' >"$config/keybindings.json"
start 2
keys ctrl+k
close_and_wait
[ "$(active_pane)" = 0 ] || fail "the user binding ctrl-k did not switch panes"
grep -q 'Cannot read keybindings' "$work/ostrel-2.log" && fail "a valid keybindings.json was reported"

# A broken file is reported and the built-in keys stay.
printf '[\n  {"key": "ctrl-k", "command": "switch"},\n]\n' >"$config/keybindings.json"
start 3
keys ctrl+Tab
# F10 closes the window through the close guard; the program ends with its last window.
keys F10
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "F10 did not close the window"
wait "$app" || fail "ostrel ended with code $? after F10"
grep -q '^Cannot read keybindings: ' "$work/ostrel-3.log" || fail "the broken keybindings.json was not reported"
[ "$(active_pane)" = 1 ] || fail "the built-in ctrl+Tab stopped working with a broken keybindings.json"
echo "window keys e2e: ok"
