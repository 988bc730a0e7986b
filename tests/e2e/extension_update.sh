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

config=$XDG_CONFIG_HOME/io.ostrel.native
extensions=$config/extensions
mkdir -p "$extensions/acme.tools-1.0.0/extension" "$work/folder" "$work/registry"
printf '{"publisher":"acme","name":"tools","version":"1.0.0"}\n' >"$extensions/acme.tools-1.0.0/extension/package.json"

# The registry's authority and its certificate for 127.0.0.1, trusted by the program alone.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ostrel test registry CA" \
  -keyout "$work/registry/ca.key" -out "$work/registry/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/registry/server.key" -out "$work/registry/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/registry/san.ext"
openssl x509 -req -in "$work/registry/server.csr" -CA "$work/registry/ca.pem" -CAkey "$work/registry/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/registry/san.ext" -out "$work/registry/server.pem" 2>/dev/null
export SSL_CERT_FILE=$work/registry/ca.pem

# The registry: the version listing of acme.tools and the VSIX of 2.0.0; anything else is 404.
# It stops by itself after five minutes.
python3 - "$work/registry" <<'PY' &
import http.server, io, json, ssl, sys, threading, zipfile
folder = sys.argv[1]
vsix = io.BytesIO()
with zipfile.ZipFile(vsix, "w") as z:
    z.writestr("extension.vsixmanifest", '<?xml version="1.0" encoding="utf-8"?><PackageManifest Version="2.0.0">'
               '<Metadata><Identity Id="tools" Version="2.0.0" Publisher="acme"/></Metadata></PackageManifest>')
    z.writestr("extension/package.json", '{"publisher":"acme","name":"tools","version":"2.0.0"}')
    z.writestr("extension/NEW.txt", "from the update\n")
vsix = vsix.getvalue()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
origin = "https://127.0.0.1:%d" % server.server_address[1]
download = "/api/acme/tools/2.0.0/file/acme.tools-2.0.0.vsix"
def release(version):
    return {"namespace": "acme", "name": "tools", "version": version, "files": {"download": origin + download}}
listing = json.dumps({"extensions": [release("2.0.0"), release("1.0.0")], "totalSize": 2}).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/api/-/query?extensionId=acme.tools&includeAllVersions=true&size=50&offset=0":
            body = listing
        elif self.path == download:
            body = vsix
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server.RequestHandlerClass = Handler
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/server.pem", folder + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(folder + "/origin.tmp", "w").write(origin)
import os
os.rename(folder + "/origin.tmp", folder + "/origin")
threading.Timer(300, server.shutdown).start()
server.serve_forever()
PY
pids+=($!)
wait_until '[ -s "$work/registry/origin" ]' || fail "the registry did not start"
origin=$(cat "$work/registry/origin")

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
