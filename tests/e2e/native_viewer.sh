#!/usr/bin/env bash
# End to end: an installed extension's signed native package registers a viewer for ".tbl".
# The package is signed by an Ed25519 key this test makes (the program takes its public half
# from OSTREL_TEST_PUBLISHER_KEY; the program carries no key of its own). F3 on a local
# report.tbl runs the verified provider and shows its page; F3 on a .tbl member of a zip
# runs it on the member's bytes, and the member's tab comes back with the session; once
# `extensions.allowed` blocks the extension, neither a restored tab nor F3 runs it. Screenshots: SCREENSHOT less ".png" plus "-<what>.png".
#   native_viewer.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
package=$config/extensions/tables/extension
runs=$work/runs.txt
mkdir -p "$project" "$package/bin/linux-x64"
printf 'local-bytes\n' >"$project/report.tbl"
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], "w"); z.writestr("inner.tbl", "member-bytes\n"); z.close()' "$project/bundle.zip"

# The provider writes down what it was given, then answers with one page.
cat >"$package/bin/linux-x64/ostrel-tables" <<SH
#!/bin/sh
cat > /dev/null
cat "\$2" >> "$runs"
printf '{"title":"rows of %s","columns":["what"],"rows":[{"id":1,"cells":["%s"]}]}' "\$(basename "\$2")" "\$(head -c 40 "\$2" | tr -d '\\n')"
SH
chmod 700 "$package/bin/linux-x64/ostrel-tables"
digest=$(sha256sum "$package/bin/linux-x64/ostrel-tables" | cut -d' ' -f1)
cat >"$package/package.json" <<JSON
{ "publisher": "ostrelfm", "name": "tables", "version": "1.0.0",
  "contributes": { "ostrelViewer": { "label": "Tables", "extensions": ["tbl"] } },
  "ostrelNative": { "protocol": 1, "capabilities": ["viewer"], "platforms": { "linux-x64": "$digest" } } }
JSON
openssl genpkey -algorithm ED25519 -out "$work/publisher.pem" 2>/dev/null
openssl pkey -in "$work/publisher.pem" -pubout -out "$work/publisher.pub.pem"
# What is signed: the build's context string, a NUL byte, then the manifest as stored.
{ printf 'ostrel-native-package-v1\0'; cat "$package/package.json"; } >"$work/signed"
openssl pkeyutl -sign -inkey "$work/publisher.pem" -rawin -in "$work/signed" -out "$package/package.sig"
export OSTREL_TEST_PUBLISHER_KEY=$work/publisher.pub.pem

picture() { import -window root "$shot-$1.png" || true; }
start 1 "$project"
sleep 1.5
# The listing: "..", bundle.zip, report.tbl.
keys End F3
wait_until "grep -q local-bytes '$runs' 2>/dev/null" \
  || fail "F3 did not run the signed provider on report.tbl: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
picture local

# Into the zip: its .tbl member goes to the provider as the member's bytes.
keys ctrl+w
sleep 0.5
keys Home Down Return
sleep 1.5
keys End F3
picture member-wait
wait_until "grep -q member-bytes '$runs' 2>/dev/null" \
  || fail "F3 on the archive member did not run the provider: $(cat "$runs"); $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
picture member
close_and_wait

# The member's viewer tab comes back with the session and runs the provider again.
: >"$runs"
start 2
wait_until "grep -q member-bytes '$runs' 2>/dev/null" \
  || fail "the restored viewer tab of the member did not run the provider: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
sleep 1
picture restored
close_and_wait

# A blocking rule in extensions.allowed: neither the restored tab nor F3 on the member or on
# report.tbl runs the provider (they show another way).
: >"$runs"
cat >"$config/settings.json" <<JSON
{ "vscode": { "configuration": { "extensions.allowed": { "*": true, "ostrelfm.tables": false } } } }
JSON
start 3
sleep 3
keys ctrl+w
sleep 0.5
keys End F3
sleep 2
keys ctrl+w
sleep 0.5
keys Home Return
sleep 1.5
keys End F3
sleep 3
picture blocked
[ ! -s "$runs" ] || fail "the provider ran although extensions.allowed blocks its extension: $(cat "$runs")"
close_and_wait
echo "Native viewer: a signed provider shows local files and archive members, again with the session, and the extension policy stops it"
