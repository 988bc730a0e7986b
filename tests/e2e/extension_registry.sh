# Shared by the extension-update runs. `start_extension_registry MANIFEST` serves, over HTTPS
# on 127.0.0.1 with an authority made here, the version listing of acme.tools (2.0.0 and
# 1.0.0) and the VSIX of 2.0.0 whose extension/package.json is MANIFEST (with a NEW.txt and a
# main.js beside it); anything else is 404. It trusts the authority through SSL_CERT_FILE, sets
# `registry_origin`, and stops by itself after five minutes. Source it after common.sh.

# The profile's folders (`config`, `extensions`) with acme.tools 1.0.0 installed as a registry
# install leaves it, and `$work/folder` for the panes.
config=$XDG_CONFIG_HOME/io.ostrel.native
extensions=$config/extensions
mkdir -p "$extensions/acme.tools-1.0.0/extension" "$work/folder"
printf '{"publisher":"acme","name":"tools","version":"1.0.0"}\n' >"$extensions/acme.tools-1.0.0/extension/package.json"

start_extension_registry() {
  local folder=$work/registry
  make_loopback_certificate "$folder"
  python3 - "$folder" "$1" <<'PY' &
import http.server, io, json, os, ssl, sys, threading, zipfile
folder, manifest = sys.argv[1], sys.argv[2]
vsix = io.BytesIO()
with zipfile.ZipFile(vsix, "w") as z:
    z.writestr("extension.vsixmanifest", '<?xml version="1.0" encoding="utf-8"?><PackageManifest Version="2.0.0">'
               '<Metadata><Identity Id="tools" Version="2.0.0" Publisher="acme"/></Metadata></PackageManifest>')
    z.writestr("extension/package.json", manifest)
    z.writestr("extension/NEW.txt", "from the update\n")
    z.writestr("extension/main.js", "exports.activate = () => {};\n")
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
with open(folder + "/origin.tmp", "w") as out:
    out.write(origin)
os.rename(folder + "/origin.tmp", folder + "/origin")
threading.Timer(300, server.shutdown).start()
server.serve_forever()
PY
  pids+=($!)
  wait_until '[ -s "$work/registry/origin" ]' || fail "the registry did not start"
  registry_origin=$(cat "$work/registry/origin")
}
