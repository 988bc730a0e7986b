#!/usr/bin/env bash
# End to end: the fixture extension "terminals" in the real window. Its pseudo-terminal shows
# what it writes in the terminal pane and gets what is typed there; its bash terminal in the
# trusted folder runs a command through shell integration and reads its output (with the
# extension's environment variable); its shell task runs with its arguments quoted; a secret
# it stores in the Secret Service (gnome-keyring on a bus of our own) is still there for the
# extension after the program and its host started again, and deleting it once removes it; in
# a folder that is not trusted its terminal is refused. Screenshots: SCREENSHOT less ".png" plus
# "-<what>.png".
#   extension_terminals.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
mkdir -p "$config/extensions" "$project"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" terminals

# A bus that starts no services of its own: the desktop portals it would start for GTK mount a
# file system in the runtime folder that outlives the test.
cat >"$work/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
XML
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
pids+=($!)
wait_until "[ -s '$work/bus.address' ]" || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS
printf 'ostrel-test' | gnome-keyring-daemon --foreground --components=secrets --unlock >"$work/keyring.log" 2>&1 &
pids+=($!)
wait_until "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'" \
  || fail "gnome-keyring did not take the Secret Service's name"

picture() { import -window root "$shot-$1.png" || true; }
run_command() {
  keys F1
  typed "$1"
  keys Return
  sleep 1.5
}
# How many pixels of the screenshot WHAT are the terminal's default foreground: only the
# terminal's text has that colour (the block cursor is amber, the window's own text another
# colour), and the fixture's greeting line alone gives about 80.
light_pixels() {
  convert "$shot-$1.png" -alpha off -fill black +opaque '#CAC8BE' -fill white -opaque '#CAC8BE' -format '%[fx:int(mean*w*h+0.5)]' info:
}

start 1 "$project"
sleep 1.5
run_command "Open a Pseudo-Terminal"
picture pty
[ "$(light_pixels pty)" -gt 40 ] || fail "the pseudo-terminal shows no text: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
typed "bye"
keys Return
wait_until "[ -s '$project/pty-input.txt' ]" || fail "what was typed did not reach the extension"
[ "$(cat "$project/pty-input.txt")" = bye ] || fail "the extension got '$(cat "$project/pty-input.txt")'"
picture typed
# F12 hides the pane and gives the keys back to the panel.
keys F12

run_command "Open a Shell Terminal"
wait_until "[ -s '$project/shell-output.txt' ]" || fail "the shell terminal's command gave no output: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
grep -q '^from-extension' "$project/shell-output.txt" || fail "the shell command read '$(cat "$project/shell-output.txt")'"
picture shell
keys F12

run_command "Run a Quoted Task"
wait_until "[ -s '$project/task-ended.txt' ]" || fail "the task did not end: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$project/task-output.txt")" = "it's 'quoted' \$HOME" ] || fail "the task wrote '$(cat "$project/task-output.txt")'"

run_command "Keep a Secret"
wait_until "[ -s '$project/secret.json' ]" || fail "the extension kept no secret: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/secret.json" <<'PY' || fail "secret.json: $(cat "$project/secret.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer == {"before": None, "after": "s3cr3t ✓", "changes": ["token"]}, answer
PY
close_and_wait

# A new program and host: the secret is read back from the store, then deleted once.
start 2 "$project"
sleep 1.5
run_command "Forget the Secret"
wait_until "[ -s '$project/forgotten.json' ]" || fail "the extension did not read the secret back: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
python3 - "$project/forgotten.json" <<'PY' || fail "forgotten.json: $(cat "$project/forgotten.json")"
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer == {"found": "s3cr3t ✓", "removed": None, "again": None, "after": None, "changes": ["token"]}, answer
PY
picture restarted
close_and_wait

# A folder that is not trusted: the extension runs restricted and gets no terminal.
untrusted=$work/untrusted
mkdir -p "$untrusted"
start 3 "$untrusted"
sleep 1.5
run_command "Open a Pseudo-Terminal"
wait_until "[ -s '$untrusted/refused.txt' ]" || fail "the untrusted folder's terminal was not refused: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
[ "$(cat "$untrusted/refused.txt")" = "Terminals require a trusted workspace" ] || fail "refused with '$(cat "$untrusted/refused.txt")'"
picture untrusted
# The refusal's notice is read before the window closes: an unread one holds the close.
keys Escape
close_and_wait
echo "An extension's terminals, task and secret work in a trusted folder, its terminal is refused in another"
