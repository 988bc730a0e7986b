#!/usr/bin/env bash
# End to end: the real `ostrel` under a virtual X server with a small window manager.
# It opens its window, takes a new size and place, closes on the window manager's close
# request, and comes back with that size and place at the next start. Everything it reads
# and writes lives in a temporary home folder.
#   window_session.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

if [ -z "${OSTREL_E2E_INNER:-}" ]; then
  # Our own display, whatever the caller has: the test needs a window manager on it.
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
# No session bus here: the accessibility bridge would only wait for one.
export NO_AT_BRIDGE=1 GTK_A11Y=none
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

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

# "W H" of the window's client area.
window_size() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }

start() {
  "$ostrel" >"$work/ostrel-$1.log" 2>&1 &
  app=$!
  pids+=($app)
  window=$(wait_for_window) || fail "no window titled Ostrel appeared (run $1)"
}

close_and_wait() {
  wmctrl -c Ostrel
  for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "ostrel did not end after the close request"
  wait "$app" || fail "ostrel ended with code $?"
}

# First start: a fresh profile opens 1200 x 800 on a 1600 x 1000 screen.
start 1
sleep 0.5
read -r w h <<<"$(window_size "$window")"
[ "$w" = 1200 ] && [ "$h" = 800 ] || fail "first window is ${w}x${h}, expected 1200x800"
[ "$(xdotool getwindowname "$window")" = Ostrel ] || fail "title is not Ostrel"
# The window manager decorates it (a frame around the client) and gives it the focus.
[ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] || fail "the new window does not have the focus"
top=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
[ "${top:-0}" -gt 0 ] || fail "the window manager drew no title bar (frame extents: ${top:-none})"
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"

# The user makes it smaller; the session is saved 200 ms later.
wmctrl -r Ostrel -e 0,120,90,900,600
sleep 1
read -r w h <<<"$(window_size "$window")"
[ "$w" = 900 ] && [ "$h" = 600 ] || fail "resized window is ${w}x${h}"
close_and_wait
[ -f "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" ] || fail "no state database in the temporary profile"

# Second start: the session brings the size back.
start 2
sleep 0.5
read -r w h <<<"$(window_size "$window")"
[ "$w" = 900 ] && [ "$h" = 600 ] || fail "restored window is ${w}x${h}, expected 900x600"
close_and_wait
echo "window session e2e: ok"
