#!/usr/bin/env bash
# End to end: keys typed while a 1 MiB file is still being read into its editor tab wait for it
# and arrive in order, typed at once after F4 with nothing waited for in between: F4, Ctrl+End
# and two letters put the letters at the end of the file (Ctrl+End is not lost); F4, Ctrl+F and
# "val" put "val" into the find bar and leave the text as it was read.
#   keys_while_opening.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

left=$work/left
mkdir -p "$left"
size=$(python3 - "$left" <<'PY'
import os, sys
lines, total, row = [], 0, 0
while total < 1 << 20:
    line = "int value_%d = %d;\n" % (row, row)
    lines.append(line)
    total += len(line)
    row += 1
for name in ("big.cpp", "other.cpp"):
    with open(os.path.join(sys.argv[1], name), "w") as out:
        out.write("".join(lines))
print(total)
PY
)
export OSTREL_TEST_INSPECT=$work/inspect.json

start 1 "$left"
wait_minute 'window_holds "window[\"listed\"][-2:] == [\"big.cpp\", \"other.cpp\"] and len(window[\"listed\"]) == 3"' \
  || fail "the folder was not listed: $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null)"
keys Home Down
# One burst: the file is still being read while the keys after F4 come.
xdotool key --delay 30 F4 ctrl+End x y
wait_minute 'editors_hold "editors[\"big.cpp\"][\"text\"].endswith(\"xy\") and len(editors[\"big.cpp\"][\"text\"]) == $size + 2"' \
  || fail "F4, Ctrl+End, x, y did not type xy at the end of the file: $(inspect_editors '{n: (len(e["text"]), e["text"][-20:], e["caret"]) for n, e in editors.items()}')"

# Back to the folder tab, and the next file with the find bar.
keys ctrl+Next
wait_minute 'window_holds "\"active_editor\" not in window"' || fail "Ctrl+PageDown did not go back to the folder tab"
keys Down
xdotool key --delay 30 F4 ctrl+f v a l
wait_minute 'editors_hold "editors[\"other.cpp\"].get(\"find\") == \"val\""' \
  || fail "the find bar opened after F4 did not get val: $(inspect_editors '{n: (e.get("find"), e["text"][:20]) for n, e in editors.items()}')"
editors_hold "len(editors[\"other.cpp\"][\"text\"]) == $size" \
  || fail "letters typed into the find bar went into the text: $(inspect_editors 'editors["other.cpp"]["text"][:20]')"
echo "keys while opening e2e: ok"
