#!/usr/bin/env bash
# End to end: a language host's extension (the "language-fs" fixture) starts when F4 opens a
# text file of a trusted folder. It registers the file system "langfs" and, where vsftpd can
# run (root), writes a note into a saved FTP connection served on 127.0.0.1. Ctrl+W closes the
# editor; Go to Folder (Alt+D) with "langfs://" lists the file system in the left pane, and F5
# copies its text file into the local folder of the right pane. Screenshots: SCREENSHOT less
# ".png" plus "-<what>.png".
#   language_filesystem.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=${4%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

picture() { import -window root "$shot-$1.png" || true; }
config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
local=$work/local
mkdir -p "$config" "$project" "$local"
printf 'some notes\n' >"$project/notes.txt"

words_language_host "$modules" "$fixtures"
sed -i "s|$fixtures/words|$fixtures/language-fs|" "$OSTREL_TEST_LANGUAGE_SERVERS"
export LANGUAGE_FS_PROVIDE=langfs
export LANGUAGE_FS_OUT=$work/language-fs.json

served=
if [ "$(id -u)" = 0 ]; then
  ftp=$work/ftp
  port=$(free_port)
  start_anonymous_vsftpd "$ftp" "$port"
  served=$ftp/anon/files
  # The form without an authority keeps the name's capital (URIs write authorities in lower case).
  export LANGUAGE_FS_REMOTE="ftp:/Work/note.txt"
  printf '{ "trusted_folders": ["%s"], "remote_connections": [{ "protocol": "ftp", "name": "Work", "endpoint": "ftp://127.0.0.1:%s", "root": "files" }] }\n' \
    "$project" "$port" >"$config/settings.json"
else
  echo "language filesystem e2e: not root, so no vsftpd: the remote write is left out"
  printf '{ "trusted_folders": ["%s"] }\n' "$project" >"$config/settings.json"
fi

start_with_panes "$project" "$local"
keys End F4
wait_until "[ -s '$LANGUAGE_FS_OUT' ]" || wait_until "[ -s '$LANGUAGE_FS_OUT' ]" \
  || { picture failed; fail "the extension did not start: $(tail -5 "$config/ostrel.log" 2>/dev/null)"; }
if [ -n "$served" ]; then
  [ "$(cat "$LANGUAGE_FS_OUT")" = '{"value":null}' ] || fail "the language host's remote write: $(cat "$LANGUAGE_FS_OUT")"
  [ "$(cat "$served/note.txt" 2>/dev/null)" = "written by a language host" ] || fail "the server holds '$(cat "$served/note.txt" 2>/dev/null)'"
  [ "$(curl -s --max-time 5 "ftp://127.0.0.1:$port/files/note.txt")" = "written by a language host" ] || fail "an FTP client reads something else"
fi

keys ctrl+w
keys alt+d
keys ctrl+a
typed "langfs://"
keys Return
sleep 1.5
picture listing
# The folder "docs" first, then "hello.txt": End is the text file.
keys End F5
sleep 0.5
picture copy
keys Return
wait_until "[ -f '$local/hello.txt' ]" || { picture failed; fail "F5 copied nothing out of langfs: $(tail -5 "$config/ostrel.log" 2>/dev/null)"; }
[ "$(cat "$local/hello.txt")" = "from the language host" ] || fail "hello.txt holds '$(cat "$local/hello.txt")'"
close_and_wait
echo "language filesystem e2e: ok"
