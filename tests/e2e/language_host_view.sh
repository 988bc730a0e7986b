#!/usr/bin/env bash
# End to end: the tree view of a language extension (the word-tree fixture: it serves text files
# and starts with the window, bundled by esbuild and packed as a VSIX as its publisher ships
# it). Installed and enabled on the Extensions page by keys, it starts in its language host at
# once; "View: Counted Words" from F1 opens its tree with its three words, with no editor open,
# and again while a text file is open that another extension's language host serves.
# Escape closes it. What the window shows is read from its inspection file (OSTREL_TEST_INSPECT).
#   language_host_view.sh OSTREL_BINARY NODE_MODULES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
shot=${3%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
mkdir -p "$project"
printf 'TODO: count the words\n' >"$project/notes.txt"

client_profile "$modules" "$project"
pack_client_vsix "$modules" word-tree "$work/word-tree-1.0.0.vsix"
pack_client_vsix "$modules" todo-lint "$work/todo-lint-1.0.0.vsix"
picture() { import -window root "$shot-$1.png" || true; }

start_and_install "$project" "$work/word-tree-1.0.0.vsix" ostrel-tests.word-tree 1.0.0

# The tree's rows without the indent of their depth.
rows() { inspect_window '(lambda rows: rows and [r.strip() for r in rows])(window.get("host_prompt", {}).get("rows"))'; }
open_view() {
  keys F1
  wait_minute 'window_holds "window[\"modal\"]"' || fail "F1 opened no palette"
  typed "View: Counted Words"
  sleep 0.5
  keys Return
  wait_minute '[ "$(rows)" = "['"'"'alpha'"'"', '"'"'beta'"'"', '"'"'gamma'"'"']" ]' \
    || fail "$1: the tree view did not open from F1: $(cat "$OSTREL_TEST_INSPECT")"
}
open_view "no editor open"
picture tree
keys Escape
wait_minute '[ "$(rows)" = None ]' || fail "Escape did not close the tree view: $(rows)"

# A text file served by another extension's language host: the view goes to its own.
install_vsix_by_keys "$work/todo-lint-1.0.0.vsix" ostrel-tests.todo-lint 1.0.0
wait_until "window_holds \"'notes.txt' in window['listed']\"" || fail "the folder was not listed"
keys Home Down F4
wait_minute 'editors_hold "editors[\"notes.txt\"].get(\"servers\") == [\"TODO Lint\"]"' \
  || fail "notes.txt was not served by the linter: $(cat "$OSTREL_TEST_INSPECT")"
open_view "beside another extension's editor"
picture tree-beside-editor
keys Escape
wait_minute '[ "$(rows)" = None ]' || fail "Escape did not close the tree view: $(rows)"

close_and_wait
echo "a language extension's tree view, enabled on the Extensions page, opens from F1"
