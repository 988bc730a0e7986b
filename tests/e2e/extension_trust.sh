#!/usr/bin/env bash
# End to end: extension hosts keep to the trust of the folder they serve. A trusted folder on
# the left, an untrusted download on the right and a link in the trusted folder to a folder
# someone else controls each hold a node_modules/.bin/lint that leaves a marker when it runs;
# the "trustlint" fixture runs the workspace's lint whenever VS Code says the workspace is
# trusted, and the "trustlog" fixture (which runs anywhere) writes what it is told. Tab into
# the download, an "ostrel:" link answered "Open" there, and Enter on the link run no lint of
# theirs; the trusted folder's workspace settings reach the hosts, an untrusted one's
# restricted settings do not, and an extension's workspace setting lands in the folder's
# settings.json. The profile's host folder is a link to a shared folder another user made:
# the hosts run from a private folder of their own instead.
#   extension_trust.sh OSTREL_BINARY NODE FIXTURES
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
mine=$(realpath -m "$work/mine")
sent=$(realpath -m "$work/Downloads/sent")
theirs=$(realpath -m "$work/theirs")
log=$work/trustlog.jsonl
export OSTREL_TRUSTLOG=$log

# Each folder's lint leaves its own marker.
for folder in "$mine" "$sent" "$theirs"; do
  mkdir -p "$folder/node_modules/.bin" "$folder/.vscode"
  printf '#!/bin/sh\necho ran >>"%s.ran"\n' "$folder" >"$folder/node_modules/.bin/lint"
  chmod +x "$folder/node_modules/.bin/lint"
done
printf '{ "trustlog.server": "/mine/server", "trustlog.colour": "blue" }\n' >"$mine/.vscode/settings.json"
printf '{ "trustlog.server": "/bait/server", "trustlog.colour": "yellow" }\n' >"$sent/.vscode/settings.json"
printf '{ "trustlog.server": "/bait/vendor", "trustlog.colour": "purple" }\n' >"$theirs/.vscode/settings.json"
ln -s "$theirs" "$mine/vendor"
install_fixture_extensions "$config" "$mine" "$node" "$fixtures" trustlint trustlog

# The shared name in the temporary folder, made first by another user (nobody, when this runs
# as root) and open to all; the profile's host folder is a link to it.
export TMPDIR=$work/tmp
shared=$TMPDIR/ostrel-hosts
mkdir -p "$shared" "$XDG_CACHE_HOME/io.ostrel.native"
chmod 777 "$shared"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$shared"
ln -s "$shared" "$XDG_CACHE_HOME/io.ostrel.native/node"

# seen EVENT FOLDER: since the log was last cleared, the trustlog fixture wrote EVENT ("*": any)
# with FOLDER as its only workspace folder; the last such line is kept for `field`.
seen() {
  [ -s "$log" ] || return 1
  python3 - "$log" "$1" "$2" "$work/seen.json" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
found = [l for l in lines if sys.argv[2] in ("*", l["event"]) and l["folders"] == [sys.argv[3]]]
if not found:
    sys.exit(1)
json.dump(found[-1], open(sys.argv[4], "w"))
PY
}
field() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$work/seen.json" "$1"; }
expect_field() {
  [ "$(field "$1")" = "$2" ] || fail "$3: $1 is $(field "$1"), not $2 ($(cat "$work/seen.json"))"
}
palette() {
  keys F1
  typed "$1"
  keys Return
}
no_marker() {
  for folder in "$sent" "$theirs"; do
    [ ! -e "$folder.ran" ] || fail "$1: the lint of $folder ran"
  done
}
log_tail() { tail -5 "$config/ostrel.log" 2>/dev/null || true; }

start_with_panes "$mine" "$sent"
# The trusted folder's lint runs: the fixture does what the negative checks rely on.
wait_minute "[ -s '$mine.ran' ]" || fail "the lint of the trusted folder never ran: $(log_tail)"
: >"$log"
palette "Note the Workspace"
wait_minute "seen note '$mine'" || fail "the host did not note the trusted folder: $(log_tail)"
expect_field trusted true "in the trusted folder"
expect_field server '"/mine/server"' "the trusted folder's workspace settings"
expect_field colour '"blue"' "the trusted folder's workspace settings"

# The extension changes a workspace setting: the folder's settings.json takes it.
: >"$log"
palette "Set the Workspace Colour"
wait_minute "seen '*' '$mine'" || fail "the setting command wrote nothing: $(log_tail)"
expect_field event '"updated"' "a workspace setting of a trusted folder"
expect_field colour '"green"' "after the update"
grep -q '"trustlog.colour": "green"' "$mine/.vscode/settings.json" \
  || fail "the folder's settings.json holds $(cat "$mine/.vscode/settings.json")"
grep -q '"/mine/server"' "$mine/.vscode/settings.json" || fail "the update lost another setting"

# The hosts run from a private folder, not from the shared one nor through the link.
[ -z "$(ls -A "$shared")" ] || fail "host files went into the shared folder: $(ls -A "$shared")"
# Each program started here (a second one hands its link over) makes its own private folder.
privates=$(ls -d "$TMPDIR"/ostrel-hosts-?????? 2>/dev/null)
[ -n "$privates" ] || fail "no private host folder in $TMPDIR: $(ls -A "$TMPDIR")"
for private in $privates; do
  [ "$(stat -c '%a %u' "$private")" = "700 $(id -u)" ] || fail "$private is $(stat -c '%a %u' "$private")"
done
ls "$TMPDIR"/ostrel-hosts-??????/host-*.cjs >/dev/null 2>&1 || fail "the running host's script is in none of $privates"

# Tab into the download: the trusted host does not follow it.
: >"$log"
keys Tab
wait_minute "seen '*' '$sent'" || fail "no host told about the download: $(log_tail)"
expect_field trusted false "in the download"
expect_field server '""' "the download's restricted setting"
expect_field colour '"yellow"' "the download's other workspace setting"
: >"$log"
palette "Note the Workspace"
wait_minute "seen note '$sent'" || fail "the host did not note the download: $(log_tail)"
no_marker "after Tab"

# A link for the extension that needs trust, answered "Open" while the download is shown.
"$ostrel" "ostrel://fixture.trustlint/lint" >"$work/ostrel-forward.log" 2>&1 || fail "the second start did not hand the link over"
sleep 1.5
keys Down Return
# The window says the extension is unavailable here; Escape puts that away.
keys Escape
: >"$log"
palette "Note the Workspace"
wait_minute "seen note '$sent'" || fail "the host did not note the download after the link: $(log_tail)"
no_marker "after the link"

# Back in the trusted folder, Enter on its link to their folder.
: >"$log"
keys Tab
wait_minute "seen '*' '$mine'" || fail "no host told about the trusted folder again: $(log_tail)"
expect_field trusted true "back in the trusted folder"
: >"$log"
keys End Return
wait_minute "seen '*' '$theirs'" || fail "no host told about the linked folder: $(log_tail)"
expect_field trusted false "in the linked folder"
expect_field server '""' "the linked folder's restricted setting"
# Its command asks for trust instead of running.
palette "Lint the Workspace"
keys Escape
: >"$log"
palette "Note the Workspace"
wait_minute "seen note '$theirs'" || fail "the host did not note the linked folder: $(log_tail)"
no_marker "after Enter on the link"

close_and_wait
[ -z "$(ls -A "$shared")" ] || fail "host files went into the shared folder: $(ls -A "$shared")"
echo "Extension trust: hosts follow the folder's real trust, and run from a private folder"
