#!/usr/bin/env bash
# End to end: an installed extension is updated by keys. A registry on loopback (HTTPS, with an
# authority made here) serves a newer release of acme.tools; settings.json points the window at
# it and turns automatic checks off. F1, "Extensions: Check for Updates", Enter: the window
# checks, downloads and unpacks the release into staging, and moves it into place, so the
# extensions folder holds acme.tools-2.0.0 with the new file and no 1.0.0 copy, and the stored
# update record no longer lists it.
#   extension_update.sh OSTREL_BINARY SHOT_PNG
set -euo pipefail

ostrel=$1
shot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=extension_registry.sh
source "$(dirname "$0")/extension_registry.sh"

# A registry on loopback: the version listing of acme.tools and the VSIX of its release 2.0.0.
start_extension_registry '{"publisher":"acme","name":"tools","version":"2.0.0"}'
origin=$registry_origin

cat >"$config/settings.json" <<EOF
{
  "vscode": {
    "updates": { "check": false },
    "configuration": {
      "ostrel.extensionRegistryUrl": "$origin"
    }
  }
}
EOF

start 1 "$work/folder"
sleep 1.5
[ -d "$extensions/acme.tools-1.0.0" ] || fail "the installed copy changed before anyone asked"
keys F1
typed "Extensions: Check for Updates"
keys Return

for _ in $(seq 600); do
  [ -f "$extensions/acme.tools-2.0.0/extension/NEW.txt" ] && [ ! -e "$extensions/acme.tools-1.0.0" ] && break
  sleep 0.1
done
import -window "$window" "$shot"
[ -f "$extensions/acme.tools-2.0.0/extension/NEW.txt" ] ||
  fail "the update was not installed: $(ls "$extensions"); update record: $(sqlite3 "$config/state.sqlite3" 'SELECT cache FROM extension_updates')"
[ ! -e "$extensions/acme.tools-1.0.0" ] || fail "the old copy is still in place: $(ls "$extensions")"
grep -q '"version":"2.0.0"' "$extensions/acme.tools-2.0.0/extension/package.json" || fail "the new copy is not 2.0.0"

wait_until '[ -z "$(ls -A "$config" | grep "^\.ostrel-vsix-" || true)" ]' || fail "the staging folder was left behind"
cache=$(sqlite3 "$config/state.sqlite3" 'SELECT cache FROM extension_updates WHERE id=1')
case $cache in
  *'"checked":0'*) fail "the check was not recorded: $cache" ;;
  *acme.tools*) fail "the installed update is still listed as available: $cache" ;;
esac
close_and_wait
echo "PASS: an extension update is checked for by keys, staged and moved into place"
