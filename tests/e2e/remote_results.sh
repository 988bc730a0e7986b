#!/usr/bin/env bash
# End to end: what F6 and F4 give on the files of a saved FTP connection (a real vsftpd on
# 127.0.0.1). F6 from the remote panel into a local folder moves the marked files and leaves
# the local panel's cursor on the first file the move made there, not where it stood before.
# F4 on a 20 MiB binary on the server opens it in the hex view (read-only: a server's bytes
# are not edited in place) instead of refusing it for the text editor's limit.
#   remote_results.sh OSTREL_BINARY
set -euo pipefail

ostrel=$1

source "$(dirname "$0")/common.sh"

[ "$(id -u)" = 0 ] || { echo "remote results e2e: needs root to run vsftpd's locked anonymous sessions"; exit 0; }

saved_ftp_connection Work
printf 'alpha\n' >"$served/m-alpha.txt"
printf 'beta\n' >"$served/m-beta.txt"
local_folder=$work/local
mkdir -p "$local_folder"
# Entries that sort before and after the moved ones, so the cursor has somewhere else to be.
printf 'x\n' >"$local_folder/a-local.txt"
printf 'z\n' >"$local_folder/z-local.txt"

start_with_panes "ftp://Work" "$local_folder"
# The listing comes from the server: a moment for it.
keys ctrl+r
sleep 1.5
keys ctrl+a F6
keys Return
wait_until "[ -e '$local_folder/m-alpha.txt' ] && [ -e '$local_folder/m-beta.txt' ] && [ ! -e '$served/m-alpha.txt' ]" \
  || fail "F6 did not move the files from the server into the local folder"
# The cursor lands once the local listing is read again.
sleep 1.5
close_and_wait
[ "$(where 1)" = "0 $local_folder m-alpha.txt" ] || fail "the local panel's cursor is not on the first moved file: $(where 1)"

# A large binary on the server: F4 samples it where it is and shows its bytes.
{ head -c 1000 /dev/zero; head -c $((20 * 1024 * 1024)) /dev/urandom; } >"$served/big.bin"
start 3
keys ctrl+r
sleep 1.5
keys End F4
sleep 3
close_and_wait
active_tab() {
  sqlite3 "$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3" 'SELECT session FROM windows ORDER BY id LIMIT 1' | python3 -c '
import json, sys
pane = json.load(sys.stdin)["panes"][0]
print(json.dumps(pane["tabs"][pane["active"]]))'
}
tab=$(active_tab)
python3 -c 'import json, sys; tab = json.loads(sys.argv[1]); sys.exit(not (tab["path"].endswith("/big.bin") and tab.get("byte_mode") == "Hex"))' "$tab" \
  || fail "F4 on the large binary did not open its hex view: $tab"
grep -q "exceeds the 16 MiB" "$work"/ostrel-3.log && fail "F4 on the large binary was refused for the text editor's limit"
echo "remote results e2e: ok"
