#!/usr/bin/env bash
# End to end: switching the colour theme from the settings page of the real `ostrel` by keys
# alone. The window opens in the profile's "light" theme; choosing Catppuccin Mocha on the page
# repaints it dark at once and settings.json keeps the choice.
#   settings_theme.sh OSTREL_BINARY BEFORE_PNG AFTER_PNG
set -euo pipefail

ostrel=$1
before=$2
after=$3

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config" "$work/folder"
printf '{\n  "theme": "light"\n}\n' >"$config/settings.json"

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  sleep 0.6
}

# The mean lightness (0..1) of the window's lower half, where the panels or the page show
# their background.
lightness() {
  convert "$1" -gravity south -crop 100%x40%+0+0 -colorspace Gray -format '%[fx:mean]' info:
}

# A loaded machine can take the typed search a moment after the Tabs that follow it, and the
# Tabs then land elsewhere: a run whose choice did not reach settings.json is made again.
attempt() {
  # A profile of its own: no attempt restores the page the one before left open.
  export XDG_CONFIG_HOME=$work/config-$1
  config=$XDG_CONFIG_HOME/io.ostrel.native
  mkdir -p "$config"
  printf '{\n  "theme": "light"\n}\n' >"$config/settings.json"
  start "$1" "$work/folder"
  sleep 1
  keys F9
  xdotool type --delay 40 "color theme"
  sleep 0.6
  import -window "$window" "$before"
  # Past the two scope buttons, the category tree and the section's first theme (Ayu Mirage):
  # Catppuccin Mocha.
  keys Tab Tab Tab Tab Tab space
  # The new theme shows a frame or more after the key: look until it does (or give up).
  wait_until dark_enough || true
  close_and_wait
  grep -q '"theme": "mocha"' "$config/settings.json"
}
dark_enough() {
  import -window "$window" "$after" || return 1
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 0.35 else 1)' "$(lightness "$after")"
}
attempt 1 || attempt 2 || attempt 3 || true

grep -q '"theme": "mocha"' "$config/settings.json" || fail "settings.json: $(cat "$config/settings.json")"
light=$(lightness "$before")
dark=$(lightness "$after")
python3 - "$light" "$dark" <<'PY' || fail "the window did not turn dark (lightness $light before, $dark after)"
import sys
light, dark = map(float, sys.argv[1:])
sys.exit(0 if light > 0.6 and dark < 0.35 else 1)
PY
echo "settings theme e2e: ok"
