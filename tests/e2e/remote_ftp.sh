#!/usr/bin/env bash
# End to end: a panel over a saved FTP connection, served by a real vsftpd on 127.0.0.1
# that this script starts in its own folder. The left pane opens the connection's root
# (given as the location argument), the right pane a local folder. F5 copies a local file
# into the remote panel (the server's folder then holds the same bytes), F6 moves it back
# (gone on the server, present locally), F7 makes a folder there and F8 deletes it, and a
# server killed during a copy leaves the
# window usable and publishes nothing. A screenshot shows the remote panel (SCREENSHOT).
#   remote_ftp.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
screenshot=$2

source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "remote ftp e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

# The server: anonymous sessions locked into $ftp/anon, writing in its "files" folder.
ftp=$work/ftp
port=$(free_port)
# Slow enough that a copy is still running when the server is killed.
anonymous_vsftpd_config "$ftp" "$port" "anon_max_rate=20000000"
start_server() {
  vsftpd "$ftp/vsftpd.conf" >"$work/vsftpd.log" 2>&1 &
  server=$!
  pids+=($server)
  wait_until "curl -s --max-time 1 ftp://127.0.0.1:$port/ >/dev/null" || fail "vsftpd did not start"
}
# The server's processes: the listener and every session below it (sessions leave its group).
descendants() { local child; for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; echo "$child"; done; }
stop_server() {
  kill -KILL $(descendants "$server") "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
start_server
served=$ftp/anon/files
# A failure keeps a picture of what the window showed.
fail_shot() { import -window root "${screenshot%.png}-failed.png" || true; fail "$@"; }

mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
cat >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json" <<JSON
{ "remote_connections": [ { "protocol": "ftp", "name": "Work", "endpoint": "ftp://127.0.0.1:$port", "root": "files" } ] }
JSON

local_folder=$work/local
mkdir -p "$local_folder"
head -c 300000 /dev/urandom >"$work/up.bin"
cp "$work/up.bin" "$local_folder/up.bin"
printf 'on the server\n' >"$served/readme.txt"

export OSTREL_TEST_INSPECT=$work/inspect.json

# A first run keeps the local folder in both panes; the second opens the connection on the left.
start 1 "$local_folder"
sleep 1
close_and_wait
start 2 "ftp://Work"
sleep 2
import -window root "$screenshot" || true

# F5 in the local (right) pane: the file goes up.
keys ctrl+Tab ctrl+a F5
keys Return
wait_until "cmp -s '$served/up.bin' '$work/up.bin'" || fail_shot "F5 did not put the file's bytes on the server"
ls -A "$served" | grep -q '^\.ostrel-upload-' && fail "the upload left its staging file"

# F6 in the remote pane: the file comes back and leaves the server.
rm "$local_folder/up.bin"
keys ctrl+Tab ctrl+r
# The listing comes from the server: a moment for it.
sleep 1.5
keys ctrl+a F6
sleep 2; import -window root "${screenshot%.png}-move.png" || true
keys Return
wait_until "[ ! -e '$served/up.bin' ] && cmp -s '$local_folder/up.bin' '$work/up.bin'" \
  || fail_shot "F6 did not move the file from the server into the local folder"
cmp -s "$local_folder/readme.txt" <(printf 'on the server\n') || fail "F6 did not bring the other remote file"

# F7 in the remote pane makes a folder on the server, F8 deletes it with what it holds.
keys F7
typed made
keys Return
wait_until "[ -d '$served/made' ]" || fail_shot "F7 made no folder on the server"
printf 'inside\n' >"$served/made/inner.txt"
chmod 666 "$served/made/inner.txt"
keys ctrl+r
sleep 1.5
keys ctrl+a F8
# The server keeps no trash: the question starts on Cancel, Tab moves to "Delete Entries".
keys Tab Return
wait_until "[ ! -e '$served/made' ]" || fail_shot "F8 did not delete the folder on the server"
keys ctrl+Tab

# The server dies during a copy: an error, the window stays, nothing is published.
rm -f "$local_folder/up.bin" "$local_folder/readme.txt"
head -c 200000000 /dev/zero >"$local_folder/big.bin"
keys ctrl+r
keys ctrl+a F5
keys Return
wait_until "ls -A '$served' | grep -q '^\.ostrel-upload-'" || fail_shot "the big copy did not start"
stop_server
# The copy ends with its error; the progress dialog goes.
wait_minute 'window_holds "len(window[\"notices\"]) > 0"' || fail_shot "the dying server's copy told no error"
kill -0 "$app" 2>/dev/null || fail "the window ended when the server died"
[ -e "$served/big.bin" ] && fail "a copy cut off by the dying server was published"
import -window root "${screenshot%.png}-killed.png" || true
# A notice not yet read holds the window's close: read it first.
keys Escape
wait_minute 'window_holds "len(window[\"notices\"]) == 0"' || fail_shot "Escape did not dismiss the error"
close_and_wait
echo "remote ftp e2e: ok"
