#!/usr/bin/env bash
# End to end: the program updates itself by keys. It runs as an installed AppImage (a small
# launcher of the built program that APPIMAGE names). A feed on loopback (HTTPS, with an
# authority made here) offers release 99.0.0, signed with an Ed25519 key made here that the test
# build reads from OSTREL_TEST_UPDATE_KEY. F1 "Ostrel: Check for Updates": the prompt offers
# "Download" (Enter), then "Restart and Update" (Enter). The program saves its session and quits;
# the installer waits for it, checks the package's digest, keeps the old AppImage beside the new
# one and starts the new one, which records that it ran.
#   desktop_update.sh OSTREL_BINARY SHOT_PNG
set -euo pipefail

built=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

mkdir -p "$work/install"
ostrel=$work/install/Ostrel-Linux-x86_64.AppImage
printf '#!/bin/sh\nexec "%s" "$@"\n' "$built" >"$ostrel"
chmod +x "$ostrel"
export APPIMAGE=$ostrel
# The release: a launcher that only records how it was started.
feed=$work/feed
mkdir -p "$feed/v99.0.0" "$work/folder"
printf '#!/bin/sh\necho "started as $OSTR_TARGET" >"%s/new-started"\n' "$work" >"$feed/v99.0.0/Ostrel-Linux-x86_64.AppImage"

openssl genpkey -algorithm ed25519 -out "$feed/signing.key" 2>/dev/null
openssl pkey -in "$feed/signing.key" -pubout -out "$feed/signing.pem"
export OSTREL_TEST_UPDATE_KEY=$feed/signing.pem
package=$feed/v99.0.0/Ostrel-Linux-x86_64.AppImage
printf '{"product":"io.ostrel.native","channel":"stable","version":"99.0.0","packages":{"Ostrel-Linux-x86_64.AppImage":{"size":%s,"sha256":"%s"}}}' \
  "$(stat -c %s "$package")" "$(sha256sum "$package" | cut -d' ' -f1)" >"$feed/payload.json"
openssl pkeyutl -sign -inkey "$feed/signing.key" -rawin -in "$feed/payload.json" -out "$feed/payload.sig"
mkdir -p "$feed/updates"
python3 - "$feed" <<'PY'
import base64, json, sys
feed = sys.argv[1]
payload = open(feed + "/payload.json").read()
signature = base64.b64encode(open(feed + "/payload.sig", "rb").read()).decode()
json.dump({"payload": payload, "signature": signature}, open(feed + "/updates/stable.json", "w"))
PY

make_loopback_certificate "$work/tls"
python3 - "$work/tls" "$feed" <<'PY' &
import http.server, os, ssl, sys, threading
tls, feed = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=feed, **kwargs)
    def log_message(self, format, *args):
        with open(feed + "/requests.log", "a") as log:
            log.write(self.path + "\n")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(tls + "/server.pem", tls + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(feed + "/origin.tmp", "w") as out:
    out.write("https://127.0.0.1:%d" % server.server_address[1])
os.rename(feed + "/origin.tmp", feed + "/origin")
threading.Timer(300, server.shutdown).start()
server.serve_forever()
PY
pids+=($!)
wait_until '[ -s "$feed/origin" ]' || fail "the update feed did not start"
export OSTREL_TEST_UPDATE_SERVER=$(cat "$feed/origin")

config=$XDG_CONFIG_HOME/io.ostrel.native
mkdir -p "$config"
printf '{ "vscode": { "updates": { "check": false }, "configuration": { "update.mode": "manual" } } }\n' >"$config/settings.json"
requested() { grep -c -x "$1" "$feed/requests.log" 2>/dev/null || true; }

start 1 "$work/folder"
sleep 1.5
keys F1
typed "Ostrel: Check for Updates"
keys Return
wait_until '[ "$(requested /updates/stable.json)" -ge 1 ]' || fail "the feed was not asked: $(tail -5 "$work/ostrel-1.log")"
sleep 1
import -window root "$shot-available.png" || true
# "Ostrel 99.0.0 is available.": Download.
keys Return
downloaded=$config/desktop-updates/v99.0.0/Ostrel-Linux-x86_64.AppImage
wait_until "[ -f '$downloaded' ]" || fail "the package was not downloaded: $(cat "$feed/requests.log")"
cmp -s "$downloaded" "$package" || fail "the downloaded package differs from the release"
sleep 1
import -window root "$shot-ready.png" || true
# "Ostrel 99.0.0 is ready. Restart to install the update.": Restart and Update.
keys Return
wait_for_exit "Restart and Update"
[ "$(cat "$config/desktop-updates/pending-version" 2>/dev/null)" = 99.0.0 ] || fail "no pending version was recorded"

wait_until "[ -s '$work/new-started' ]" || fail "the new release did not start: $(cat "$config/desktop-updates/install.log" 2>/dev/null)"
[ "$(cat "$work/new-started")" = "started as $ostrel" ] || fail "the new release started oddly: $(cat "$work/new-started")"
cmp -s "$ostrel" "$package" || fail "the installed AppImage is not the release"
[ -x "$ostrel" ] || fail "the installed AppImage is not executable"
kept=$(sed -n 's/^Previous AppImage retained at //p' "$config/desktop-updates/install.log")
[ -n "$kept" ] && grep -q "exec \"$built\"" "$kept" || fail "the previous AppImage was not kept: $(cat "$config/desktop-updates/install.log")"
echo "PASS: the program downloads its signed update, quits, and the installer replaces and starts it"
