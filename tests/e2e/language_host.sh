#!/usr/bin/env bash
# End to end: a VS Code extension in a language host behind the real `ostrel` window, driven by
# keys. F4 on a text file starts the host (the program's own script under the npm Node.js) of the
# "words" fixture extension, installed and enabled in the profile;
# the extension's diagnostic underlines a typo, its semantic tokens colour the known words,
# typing opens its completion list, Ctrl+. lists its quick fix; closing the window leaves no
# host running and no host script behind. What the editors show is read from the window's
# inspection file (OSTREL_TEST_INSPECT).
# Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   language_host.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'alpha teh beta\n' >"$project/notes.txt"

# The host script goes to the test's own temporary folder, to see it go.
words_language_host "$modules" "$fixtures"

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

keys Home Down F4
wait_long '[ "$(inspect "editors[\"notes.txt\"][\"server\"]")" = Words ]' \
  || fail "no host document for notes.txt: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
host_pids=$(pgrep -P "$app" || true)
[ -n "$host_pids" ] || fail "the window started no host process"
# The host runs its loader, kept under the name of its content, from the program's private
# host folder in the user's cache.
scripts=$XDG_CACHE_HOME/io.ostrel.native/node
ls "$scripts"/host-*.cjs >/dev/null 2>&1 || fail "no host script in $scripts: $(ls -A "$scripts" 2>&1)"
[ "$(stat -c %a "$scripts")" = 700 ] || fail "the host folder is not private: $(stat -c %a "$scripts")"

# The extension's diagnostic for the typo.
wait_long 'inspect "any(d[\"message\"] == \"Misspelled word: teh\" for d in editors[\"notes.txt\"][\"diagnostics\"])" | grep -q True' \
  || fail "no diagnostic from the extension: $(cat "$OSTREL_TEST_INSPECT")"
picture diagnostic
# The extension's semantic tokens colour the known words (through the host's own request).
wait_long 'inspect "editors[\"notes.txt\"][\"semantic_tokens\"] == 2" | grep -q True' \
  || fail "no semantic tokens from the extension: $(cat "$OSTREL_TEST_INSPECT")"

# A word begun on a new line: the extension's completion list.
keys ctrl+End
typed 'ga'
offered() { inspect '"gamma" in editors["notes.txt"]["completions"]' | grep -q True; }
wait_long offered || { keys ctrl+space; wait_long offered; } \
  || fail "the completion list did not offer gamma: $(cat "$OSTREL_TEST_INSPECT")"
picture completion
keys Escape

# On the typo, Ctrl+. lists the extension's quick fix.
keys ctrl+Home Right Right Right Right Right Right Right
fixes() { inspect '"Correct to the" in editors["notes.txt"]["code_actions"]' | grep -q True; }
keys ctrl+period
wait_long fixes || { keys Escape ctrl+period; wait_long fixes; } \
  || fail "Ctrl+. did not offer the quick fix: $(cat "$OSTREL_TEST_INSPECT")"
picture code-actions
keys Escape

keys ctrl+s
close_and_wait
for pid in $host_pids; do
  if kill -0 "$pid" 2>/dev/null; then
    fail "host process $pid still runs after the window closed"
  fi
done
# No script of one start is left: only the kept ones, private to the user.
for left in "$scripts"/ostrel-*.mjs "$TMPDIR"/ostrel-*.mjs; do
  if [ -e "$left" ]; then fail "a host script outlived the window: $left"; fi
done
for kept in "$scripts"/host-*; do
  [ "$(stat -c '%a %u' "$kept")" = "600 $(id -u)" ] || fail "$kept is $(stat -c '%a %u' "$kept")"
done
echo "language host: diagnostic, completion and quick fix seen; no host or script left"
