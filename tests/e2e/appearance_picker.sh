#!/usr/bin/env bash
# End to end: the Color Theme picker of the real `ostrel` by keys alone. F1, "color theme",
# Enter opens it on the theme in use ("light"); Up previews Catppuccin Mocha (the window turns
# dark, settings.json stays), Escape brings the light theme back; opening it again, Up and Enter
# keep Mocha and write it into settings.json next to the user's other key.
#   appearance_picker.sh OSTREL_BINARY OPEN_PNG PREVIEW_PNG RESTORED_PNG
set -euo pipefail

ostrel=$1
open_png=$2
preview_png=$3
restored_png=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config" "$work/folder"
printf '{\n  "theme": "light",\n  "kept": 1\n}\n' >"$config/settings.json"
original=$(cat "$config/settings.json")

keys() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  sleep 0.6
}

# The mean lightness (0..1) of the window's lower half, below the picker.
lightness() {
  convert "$1" -gravity south -crop 100%x40%+0+0 -colorspace Gray -format '%[fx:mean]' info:
}

# Shoots the window into $1 until its lightness passes the test $2 (a Python comparison on x),
# so that a loaded machine's slower frame is waited for; the last shot stays for the report.
shoot_until() {
  for _ in $(seq 40); do
    import -window "$window" "$1"
    python3 -c "import sys; x=float(sys.argv[1]); sys.exit(0 if $2 else 1)" "$(lightness "$1")" && return 0
    sleep 0.25
  done
  return 0
}

open_picker() {
  keys F1
  xdotool type --delay 40 "color theme"
  sleep 0.4
  keys Return
}

start 1 "$work/folder"
sleep 1
open_picker
shoot_until "$open_png" 'x > 0.6'
keys Up
shoot_until "$preview_png" 'x < 0.35'
[ "$(cat "$config/settings.json")" = "$original" ] || fail "a preview wrote settings.json: $(cat "$config/settings.json")"
keys Escape
shoot_until "$restored_png" 'x > 0.6'
open_picker
keys Up Return
close_and_wait

grep -q '"theme": "mocha"' "$config/settings.json" || fail "settings.json: $(cat "$config/settings.json")"
grep -q '"kept": 1' "$config/settings.json" || fail "settings.json lost a key: $(cat "$config/settings.json")"
python3 - "$(lightness "$open_png")" "$(lightness "$preview_png")" "$(lightness "$restored_png")" <<'PY' \
  || fail "lightness open/preview/restored: $(lightness "$open_png") $(lightness "$preview_png") $(lightness "$restored_png")"
import sys
opened, preview, restored = map(float, sys.argv[1:])
sys.exit(0 if opened > 0.6 and preview < 0.35 and restored > 0.6 else 1)
PY
echo "appearance picker e2e: ok"
