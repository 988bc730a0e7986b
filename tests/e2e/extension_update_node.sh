#!/usr/bin/env bash
# End to end: an extension update that needs a Node.js the machine does not have waits for the
# Node.js prompt, which is answered by keys. The registry's acme.tools 2.0.0 asks for Node.js
# >=99; after F1, "Extensions: Check for Updates", the window prepares it, records that it
# needs Node.js, and shows "A Node.js download is needed" in its lower right corner. Alt and the
# letter of "Keep Current Version" keeps 1.0.0 installed, records 2.0.0 as deferred, and
# leaves no staging folder behind.
#   extension_update_node.sh OSTREL_BINARY PROMPT_PNG
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=extension_registry.sh
source "$(dirname "$0")/extension_registry.sh"

start_extension_registry '{"publisher":"acme","name":"tools","version":"2.0.0","main":"./main.js","engines":{"node":">=99"}}'

printf '{ "vscode": { "updates": { "check": false }, "configuration": { "ostrel.extensionRegistryUrl": "%s" } } }\n' \
  "$registry_origin" >"$config/settings.json"

record() { sqlite3 "$config/state.sqlite3" 'SELECT cache FROM extension_updates WHERE id=1' 2>/dev/null || true; }
# Up to a minute for the stored update record to hold TEXT.
record_holds() {
  for _ in $(seq 600); do
    case $(record) in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

start 1 "$work/folder"
sleep 1.5
keys F1
typed "Extensions: Check for Updates"
keys Return
record_holds '"needs_node":{"acme.tools":"2.0.0"}' || fail "the update's Node.js need was not recorded: $(record)"
sleep 1
import -window "$window" "$shot"

keys alt+k
record_holds '"deferred":{"acme.tools":"2.0.0"}' || fail "Keep Current Version was not recorded: $(record)"
[ -d "$extensions/acme.tools-1.0.0" ] || fail "the installed copy went: $(ls "$extensions")"
[ ! -e "$extensions/acme.tools-2.0.0" ] || fail "the update was installed"
wait_until '[ -z "$(ls -A "$config" | grep "^\.ostrel-vsix-" || true)" ]' || fail "the staging folder was left behind"
close_and_wait
echo "PASS: an update that needs Node.js waits for the prompt, and Keep Current Version keeps the installed copy"
