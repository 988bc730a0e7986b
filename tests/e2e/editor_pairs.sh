#!/usr/bin/env bash
# End to end: bracket pairs in the real `ostrel` editor by keys. Typing "(" at the end of a
# line closes it; Ctrl+Z takes the pair back and Ctrl+Y brings it back with the caret between
# the brackets, so the next character goes inside; Ctrl+S writes it. A screenshot of the
# editor after the redo: SCREENSHOT less ".png" plus "-redone.png".
#   editor_pairs.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
code=$left/pairs.rs
printf 'fn main() {}\n' >"$code"

holds() { [ "$(cat "$code")" = "$1" ]; }

start 1 "$left"
sleep 1.5

keys End F4
sleep 1
keys End
typed "("
keys ctrl+z ctrl+y
import -window root "$shot-redone.png" || true
typed "x"
keys ctrl+s
wait_until 'holds "fn main() {}(x)"' || fail "the redone pair did not keep the caret inside it: $(cat "$code")"
close_and_wait
