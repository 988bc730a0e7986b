#!/usr/bin/env bash
# End to end: a VS Code extension (the fixture "remotefs") writes into a saved FTP connection
# served by a real vsftpd on 127.0.0.1. Its command, run from the palette, makes a folder in
# the connection, writes a note there, reads it back, renames it and tries to write over the
# connection's root (refused). The server's own folder and an FTP client then show the note's
# bytes, and nothing else was left there. Screenshot: SCREENSHOT.
#   extension_remote_write.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
screenshot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "extension remote write e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

ftp=$work/ftp
port=$(free_port)
start_anonymous_vsftpd "$ftp" "$port"
served=$ftp/anon/files

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
install_fixture_extensions "$config" "$project" "$node" "$fixtures" remotefs
# The saved connection beside the extension settings.
python3 - "$config/settings.json" "$port" <<'PY'
import json, sys
path, port = sys.argv[1], sys.argv[2]
settings = json.load(open(path))
settings["remote_connections"] = [{ "protocol": "ftp", "name": "Work", "endpoint": f"ftp://127.0.0.1:{port}", "root": "files" }]
json.dump(settings, open(path, "w"))
PY
# The form without an authority keeps the name's capital (URIs write authorities in lower case).
export REMOTEFS_URI="ftp:/Work"
export REMOTEFS_OUT=$project/remotefs-out.txt

start 1 "$project"
sleep 1.5
keys F1
typed "Put a Note on the Server"
keys Return
wait_until "[ -s '$REMOTEFS_OUT' ]" || fail "the extension reported nothing: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
import -window root "$screenshot" || true
grep -qx "done" "$REMOTEFS_OUT" || fail "the extension failed: $(cat "$REMOTEFS_OUT")"
grep -qx "read back: written by an extension" "$REMOTEFS_OUT" || fail "the note read back differs: $(cat "$REMOTEFS_OUT")"
grep -qx "listed: note.txt:1" "$REMOTEFS_OUT" || fail "the folder listed: $(cat "$REMOTEFS_OUT")"
grep -qx "root: NoPermissions" "$REMOTEFS_OUT" || fail "writing over the connection's root: $(cat "$REMOTEFS_OUT")"

# The server's folder and an FTP client agree on the bytes; the draft and staging files are gone.
[ "$(cat "$served/notes/note.txt")" = "written by an extension" ] || fail "the server holds '$(cat "$served/notes/note.txt" 2>/dev/null)'"
[ "$(curl -s --max-time 5 "ftp://127.0.0.1:$port/files/notes/note.txt")" = "written by an extension" ] \
  || fail "an FTP client reads something else"
[ "$(ls -A "$served/notes")" = "note.txt" ] || fail "the server's folder holds: $(ls -A "$served/notes")"
[ "$(ls -A "$served")" = "notes" ] || fail "the connection's root holds: $(ls -A "$served")"
close_and_wait
echo "extension remote write e2e: ok"
