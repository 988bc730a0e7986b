#!/usr/bin/env bash
# End to end: the code editor's find panel and folds by keys alone in the real `ostrel`
# window. Ctrl+H opens find and replace; Alt+C makes the search case-sensitive, Tab goes to
# the replacement, Ctrl+Shift+1 replaces the current match and Ctrl+Alt+Enter the rest;
# Ctrl+Shift+[ folds the block around the caret, so Down steps over its hidden rows, and
# Ctrl+Shift+] opens it again. Ctrl+S writes what the keys did. A screenshot of the panel:
# SCREENSHOT, and one of the folded row with its placeholder beside it (SCREENSHOT's name with
# "-fold").
#   editor_find_fold.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2
fold_shot=${shot%.png}-fold.png

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
code=$left/count.py
cat >"$code" <<'PY'
def count(items):
    total = 0
    for item in items:
        total += 1
        print(item)
    return total
# Total of the items.
PY

holds() { [ "$(cat "$code")" = "$1" ]; }

start 1 "$left"
sleep 1.5
keys End F4
sleep 1

# Case-sensitive, "total" matches three times and the comment's "Total" not at all.
# Ctrl+Shift+1 replaces the first match only; the panel reopens with its query, its case and
# its replacement, and Ctrl+Alt+Enter replaces the other two.
keys ctrl+h
typed "total"
keys alt+c Tab
typed "n"
import -window root "$shot" || true
keys ctrl+shift+1 Escape ctrl+s
wait_until 'holds "def count(items):
    n = 0
    for item in items:
        total += 1
        print(item)
    return total
# Total of the items."' || fail "Ctrl+Shift+1 did not replace just the first match: $(cat "$code")"
keys ctrl+h ctrl+alt+Return Escape

# The caret on the loop's line: the fold hides its body but the last row, so Down lands on
# "print(item)"; after Ctrl+Shift+] Up reaches the row the fold had hidden.
keys ctrl+Home Down Down
keys ctrl+shift+bracketleft
# Folded, the row ends in its placeholder (the second screenshot); saving writes the hidden
# rows and nothing of the placeholder.
sleep 0.5
import -window root "$fold_shot" || true
keys ctrl+s
wait_until 'holds "def count(items):
    n = 0
    for item in items:
        n += 1
        print(item)
    return n
# Total of the items."' || fail "saving with a fold changed the text: $(cat "$code")"
keys Down End
typed " # shown"
keys ctrl+shift+bracketright
keys Up End
typed " # inside"
keys ctrl+s
wait_until 'holds "def count(items):
    n = 0
    for item in items:
        n += 1 # inside
        print(item) # shown
    return n
# Total of the items."' || fail "the keys did not give the expected text: $(cat "$code")"
close_and_wait
