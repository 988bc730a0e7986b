#!/usr/bin/env bash
# End to end: the Extensions dialog's list longer than the dialog, by keys. Ten fixture
# extensions are installed and enabled in the profile as the Extensions page lays them out;
# with the built-in TypeScript package their rows run below the dialog's end. F11 opens the
# dialog; Shift+Tab goes round to the footer's "Reload Extensions", Shift+Tab again to the
# last row's switch, the TypeScript package's, which the list scrolls into view; Space
# switches the package off (its marker appears in the extensions folder) and Enter on again
# (the marker goes). Home and End scroll the list. Screenshots: SHOT_PREFIX-top.png (the
# dialog as opened) and SHOT_PREFIX-last-row.png (the TypeScript row focused and shown).
#   extensions_dialog_keys.sh OSTREL_BINARY NODE FIXTURES SHOT_PREFIX
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shots=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

export OSTREL_TEST_INSPECT=$work/inspect.json
config=$XDG_CONFIG_HOME/io.ostrel.native
marker=$config/extensions/.typescript-disabled
mkdir -p "$work/left"
install_fixture_extensions "$config" "$work/left" "$node" "$fixtures" \
  decorate edits esm gitstage hello intl remotefs retry themed webview

start 1 "$work/left"
wait_minute "[ -s '$OSTREL_TEST_INSPECT' ]" || fail "no inspection file"
# The built-in package is laid out at the first start.
wait_minute "ls '$config/extensions' | grep -q '^ostrelfm.typescript'" \
  || fail "the built-in TypeScript package is not in the extensions folder: $(ls "$config/extensions")"
[ ! -e "$marker" ] || fail "the TypeScript package starts switched off"

keys F11
wait_minute "window_holds \"window['modal']\"" || fail "F11 did not open the Extensions dialog"
import -window root "$shots-top.png" || true

keys shift+Tab shift+Tab
import -window root "$shots-last-row.png" || true
keys space
wait_until "[ -e '$marker' ]" || fail "Space on the TypeScript row's switch did not switch the package off"
window_holds "window['modal']" || fail "the switch closed the dialog"

# Home and End scroll the list; the focus stays on the switch, which Enter presses again.
keys Home End Return
wait_until "[ ! -e '$marker' ]" || fail "Enter on the TypeScript row's switch did not switch the package on again"
keys Escape
wait_minute "window_holds \"not window['modal']\"" || fail "Escape did not close the Extensions dialog"
keys ctrl+q
wait_for_exit "Ctrl+Q"
echo "extensions dialog keys e2e: ok"
