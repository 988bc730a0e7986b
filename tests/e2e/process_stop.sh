#!/usr/bin/env bash
# End to end: a `sleep 1000` started here shows in the Processes listing, and terminating it by
# keys (F8 on its row, Enter on "Terminate process?") ends that process.
#   process_stop.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

# The run stops the last row of the process list. In a PID namespace of its own the list holds
# only this run's processes, so a late listing can never stop another process of the machine.
if [ -z "${OSTREL_E2E_PIDNS:-}" ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  export OSTREL_E2E_PIDNS=1
  exec unshare --pid --fork --mount-proc "$0" "$@"
fi

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

files=$work/files
mkdir -p "$files"
# Named so that it sorts after every other process of the listing, which orders by name.
ln -s "$(command -v sleep)" "$work/zzzz-sleep"
"$work/zzzz-sleep" 1000 &
sleeper=$!
pids+=($sleeper)

start 1 "$files"
sleep 1.5
keys F1
typed "Processes"
keys Return
sleep 2 # the first snapshot
keys End
import -window root "$shot-listed.png" || true
keys F8
sleep 0.5
import -window root "$shot-asked.png" || true
keys Return
ended() { ! kill -0 "$sleeper" 2>/dev/null || [ "$(ps -o stat= -p "$sleeper" | cut -c1)" = Z ]; }
wait_until ended || fail "F8 and Enter on the sleeper's row did not end it"
wait "$sleeper" 2>/dev/null || true
close_and_wait
echo "process stop e2e: ok"
