#!/usr/bin/env bash
# End to end: an extension of the profile's extensions folder with the runtime "node" serves
# its own scheme: Go to Folder (Alt+D) with "memo://" lists the folder its script answers, one
# Node.js process per request. Another claims "ftp", which saved connections own: it is refused
# with its reason in the log and serves nothing. "ext-logs://" lists a folder per log source.
#   fs_extensions.sh OSTREL_BINARY NODE SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
shot=$3

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
log=$config/ostrel.log
mkdir -p "$work/left" "$work/bin" "$config/extensions/memo" "$config/extensions/clash"
ln -s "$node" "$work/bin/node"
export PATH="$work/bin:$PATH"
cat >"$config/extensions/memo/extension.json" <<'JSON'
{ "id": "memo", "api_version": 1, "main": "main.mjs", "filesystems": ["memo"], "runtime": "node" }
JSON
cat >"$config/extensions/memo/main.mjs" <<'JS'
export function readDirectory(request) {
  if (request.segments.length !== 0) return [];
  return [{ name: "alpha.txt", size: 5 }, { name: "beta.txt", size: 4 }, { name: "notes", directory: true }];
}
export function readFile(request) { return "hello from " + request.segments.join("/") + "\n"; }
JS
cat >"$config/extensions/clash/extension.json" <<'JSON'
{ "id": "clash", "api_version": 1, "main": "main.mjs", "filesystems": ["ftp"], "runtime": "node" }
JSON
printf 'export function readDirectory() { return []; }\n' >"$config/extensions/clash/main.mjs"

start 1 "$work/left"
sleep 1.5
wait_until "grep -q 'clash: Filesystem protocol is already registered: ftp' '$log' 2>/dev/null" \
  || fail "the clashing extension was not refused: $(cat "$log" 2>/dev/null)"
keys alt+d
sleep 0.5
keys ctrl+a
typed "memo://"
keys Return
sleep 2
# The folder lists "notes" first, then the files: the cursor goes to the last one.
keys End
sleep 0.5
keys F3
sleep 2
import -window root "$shot" || true
keys Escape
# The extension logs are a file system of the program's own: a folder per source.
keys Tab alt+d
sleep 0.5
keys ctrl+a
typed "ext-logs://"
keys Return
sleep 1.5
keys End
sleep 0.5
close_and_wait
where 0 | grep -q "memo:.* beta.txt$" || fail "the extension's folder was not listed: $(where 0)"
where 1 | grep -q "ext-logs:.* ostrel$" || fail "the extension logs were not listed: $(where 1)"
echo "file-system extensions e2e: ok"
