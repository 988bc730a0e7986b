#!/usr/bin/env bash
# End to end: the "Node.js Runtimes" dialog by keys. A Node.js 22 on PATH is listed with
# "Prefer", which records it as `vscode.node` in settings.json; "Use automatic selection"
# clears it again. "Save as default" refuses a plain-HTTP mirror and saves an HTTPS one.
# "Select executable…" asks for the file with the desktop's dialog, checks it and prefers it. Then a download of the
# program's own (a runtime in its runtimes folder) that is preferred is kept on "Confirm
# removal" with the reason; once automatic selection is back, it is removed. Last, of two
# earlier chosen downloads of one release only the one an enabled extension runs on stays
# once the dialog has looked again. A screenshot:
# SCREENSHOT.
#   node_runtimes.sh OSTREL_BINARY NODE SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
shot=$3

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

settings=$XDG_CONFIG_HOME/io.ostrel.native/settings.json
mkdir -p "$work/left" "$work/bin"
ln -s "$node" "$work/bin/node"
export PATH="$work/bin:$PATH"
recorded() { python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s.get("vscode",{}).get(sys.argv[2]))' "$settings" "$1" 2>/dev/null; }

start 1 "$work/left"
sleep 1.5
keys F1
typed "Manage Node.js Runtimes"
keys Return
wait_until "[ -f '$settings' ]" || true
sleep 2
# Prefer the Node.js 22 of PATH (the system's older one is incompatible and has no button).
keys alt+p
wait_until '[ "$(recorded node)" = "$work/bin/node" ]' || fail "Prefer did not record the executable: $(recorded node)"
import -window root "$shot" || true
# A plain-HTTP mirror is refused, an HTTPS one saved without its trailing slash.
keys ctrl+a
typed "http://mirror.example/node"
keys alt+s
sleep 0.5
[ "$(recorded node_mirror)" = "None" ] || fail "a plain-HTTP mirror was saved: $(recorded node_mirror)"
keys ctrl+a
typed "https://mirror.example/node/"
keys alt+s
wait_until '[ "$(recorded node_mirror)" = "https://mirror.example/node" ]' \
  || fail "the HTTPS mirror was not saved: $(recorded node_mirror)"
# "Select executable…" asks with the desktop's open-file dialog; the path typed there is
# checked and preferred.
keys alt+e
answer_file_dialog "Select Node executable" "$node"
wait_until '[ "$(recorded node)" = "$node" ]' || fail "the chosen executable was not preferred: $(recorded node)"
keys Escape
close_and_wait

# The second run: only the program's own download is compatible, and it is preferred.
export PATH=${PATH#"$work/bin:"}
managed=$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node/22.24.0
mkdir -p "$managed"
ln "$node" "$managed/node" 2>/dev/null || cp "$node" "$managed/node"
printf 'assigned' >"$managed/.ostrel-node"
python3 - "$settings" "$managed/node" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s.setdefault("vscode", {})["node"] = sys.argv[2]
json.dump(s, open(sys.argv[1], "w"), indent=2)
PY
start 2 "$work/left"
sleep 1.5
keys F1
typed "Manage Node.js Runtimes"
keys Return
sleep 2
# Remove, then Confirm removal: the preferred one stays ("Clear the preferred executable first").
keys alt+r
keys alt+o
import -window root "$shot" || true
[ -x "$managed/node" ] || fail "the preferred runtime was removed"
# Automatic selection again; now the confirmed removal takes the folder.
keys alt+a
wait_until '[ "$(recorded node)" = "None" ]' || fail "automatic selection was not recorded: $(recorded node)"
sleep 1
keys alt+r
keys alt+o
wait_until "[ ! -e '$managed' ]" || fail "the download was not removed"
keys Escape
close_and_wait

# The third run: an enabled extension runs on one of two downloads of the same release, both
# chosen before; the dialog's discovery keeps the one the extension's group gets and removes
# the other, which nothing needs any more.
for folder in 22.23.0 22.24.0; do
  mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node/$folder"
  ln "$node" "$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node/$folder/node" 2>/dev/null \
    || cp "$node" "$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node/$folder/node"
  printf 'assigned' >"$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node/$folder/.ostrel-node"
done
runner=$XDG_CONFIG_HOME/io.ostrel.native/extensions/acme.runner-1.0.0/extension
mkdir -p "$runner"
printf '{"publisher":"acme","name":"runner","displayName":"Runner","version":"1.0.0","main":"./main.js","engines":{"vscode":"^1.90.0","node":">=22"}}\n' \
  >"$runner/package.json"
printf 'exports.activate = () => {};\n' >"$runner/main.js"
python3 - "$settings" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s.setdefault("vscode", {})["enabled"] = ["acme.runner"]
json.dump(s, open(sys.argv[1], "w"), indent=2)
PY
downloads() { ls "$XDG_CONFIG_HOME/io.ostrel.native/runtimes/node" | grep -c '^22\.'; }
start 3 "$work/left"
sleep 1.5
keys F1
typed "Manage Node.js Runtimes"
keys Return
wait_until '[ "$(downloads)" = 1 ]' || fail "the discovery left $(downloads) downloads, expected the one the extension runs on"
import -window root "$shot" || true
keys Escape
close_and_wait
echo "node runtimes e2e: ok"
