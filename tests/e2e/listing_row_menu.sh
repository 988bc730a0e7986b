#!/usr/bin/env bash
# End to end: a script extension's panel whose second row contributes two commands. A right
# click on that row opens its context menu with the commands' titles (a screenshot of it:
# SCREENSHOT); choosing the second sends the panel's action for that row alone, and the row
# gets the cursor. A row without commands opens no menu.
#   listing_row_menu.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
log=$config/ostrel.log
mkdir -p "$work/left" "$config/extensions/rows"
cat >"$config/extensions/rows/extension.json" <<'JSON'
{ "id": "test.rows", "name": "Rows", "version": "1.0.0", "api_version": 1, "main": "main.js" }
JSON
cat >"$config/extensions/rows/main.js" <<'JS'
let events = [];
ostrel.registerVirtualPanel("test.rows.panel", "Rows Panel", {
  provideRows: async (context, event) => {
    events.push(event);
    return {
      description: "Rows",
      columns: [{ label: "Name", width: 1 }],
      rows: [
        { id: "first", cells: ["first row"] },
        { id: "second", cells: ["second row"],
          actions: [{ id: "copy-name", label: "Copy the Name" }, { id: "rename", label: "Rename the Row" }] },
        { id: "third", cells: ["third row"] },
      ],
    };
  },
});
ostrel.registerCommand("test.rows.report", "Rows: Report the events", async () => {
  return { message: "row events " + JSON.stringify(events.filter((e) => e.type === "action")) };
});
JS

start 1 "$work/left"
sleep 1.5
keys F1
typed "Rows Panel"
keys Return
wait_until "xdotool search --onlyvisible --name '^Ostrel$' >/dev/null" || fail "the window went away"
sleep 1
# The rows of the right pane's panel, in the window's own coordinates.
read -r w h < <(window_size "$window")
x=$(( w / 2 + 46 ))
row_y() { echo $(( 129 + ($1 - 1) * 22 )); }
# A row without commands opens no menu: the cursor row stays the third after its right click.
xdotool mousemove --window "$window" "$x" "$(row_y 3)" click 1
sleep 0.3
xdotool mousemove --window "$window" "$x" "$(row_y 3)" click 3
sleep 0.5
xdotool mousemove --window "$window" "$x" "$(row_y 2)" click 3
sleep 1
import -window root "$shot"
# The menu has the keys: the second command.
keys Down Down Return
sleep 0.5
keys F1
typed "Report the events"
keys Return
wait_until "grep -q 'row events \[{\"type\":\"action\",\"id\":\"rename\",\"focused\":\"second\",\"selected\":\[\"second\"\],\"context\":\"row\"}\]' '$log' 2>/dev/null" \
  || fail "the row's command did not reach the extension: $(grep 'row events' "$log" 2>/dev/null | tail -2)"
close_and_wait
echo "listing row menu e2e: ok"
