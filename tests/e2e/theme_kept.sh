#!/usr/bin/env bash
# End to end: a built-in colour theme holds across starts. A profile whose settings.json names
# "mocha" opens in Catppuccin Mocha, also at the next start (with the saved session); Catppuccin
# Latte chosen on the settings page by keys is what the start after that shows.
#   theme_kept.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config" "$work/folder"
printf 'x\n' >"$work/folder/file.txt"
printf '{\n  "theme": "mocha"\n}\n' >"$config/settings.json"

# The colour most of the window's lower part is painted in: the panels' background.
background() {
  import -window "$window" "$screenshot" || return 1
  convert "$screenshot" -gravity south -crop 100%x40%+0+0 +repage -format %c histogram:info:- \
    | sort -rn | head -n1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -n1 | tr 'a-f' 'A-F'
}
# Up to a minute for the window to be painted in $1.
shows() {
  local want=$1
  wait_until '[ "$(background)" = "$want" ]' || fail "the window shows $(background), not $want"
}

for run in 1 2; do
  start "$run" "$work/folder"
  shows "#1E1E2E"
  close_and_wait
done

# The settings page: past the two scope buttons, the category tree and the first two themes,
# Catppuccin Latte.
start 3 "$work/folder"
shows "#1E1E2E"
keys F9
typed "color theme"
keys Tab Tab Tab Tab Tab Tab space
shows "#EFF1F5"
close_and_wait
grep -q '"theme": "light"' "$config/settings.json" || fail "settings.json: $(cat "$config/settings.json")"
start 4 "$work/folder"
shows "#EFF1F5"
close_and_wait
echo "theme kept e2e: ok"
