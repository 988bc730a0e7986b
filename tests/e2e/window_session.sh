#!/usr/bin/env bash
# End to end: the real `ostrel` under a virtual X server with a small window manager.
# It opens its window, takes a new size and place, closes on the window manager's close
# request, and comes back with that size and place at the next start and the one after (the
# title bar's height is not added to the place at each start). Everything it reads
# and writes lives in a temporary home folder.
#   window_session.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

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
# "X Y" of the client area on the screen.
place() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^[XY]=//p' | paste -sd' '; }
placed=$(place "$window")
close_and_wait
[ -f "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" ] || fail "no state database in the temporary profile"

# Second start: the session brings the size back.
start 2
sleep 0.5
read -r w h <<<"$(window_size "$window")"
[ "$w" = 900 ] && [ "$h" = 600 ] || fail "restored window is ${w}x${h}, expected 900x600"
wait_until '[ "$(place "$window")" = "$placed" ]' || fail "restored window is at $(place "$window"), it was at $placed"
close_and_wait
start 3
sleep 0.5
wait_until '[ "$(place "$window")" = "$placed" ]' || fail "the third start put the window at $(place "$window"), it was at $placed"
close_and_wait
echo "window session e2e: ok"
