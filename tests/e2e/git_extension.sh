#!/usr/bin/env bash
# End to end: the fixture extension "gitstage" in the real window uses the interface of the
# built-in Git extension (the host's stand-in, served by the window's Git worker) to stage the
# new file of the workspace's repository and commit it; git itself then shows the commit.
# Screenshot: SCREENSHOT.
#   git_extension.sh OSTREL_BINARY NODE FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
node=$2
fixtures=$3
shot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

config=$XDG_CONFIG_HOME/io.ostrel.native
project=$work/project
git_repository "$project"
printf 'new\n' >"$project/new.txt"
install_fixture_extensions "$config" "$project" "$node" "$fixtures" gitstage

start 1 "$project"
sleep 1.5
keys F1
typed "Stage and Commit New Files"
keys Return
wait_until "[ -s '$work/git-result.json' ]" || fail "the extension wrote no result: $(tail -5 "$config/ostrel.log" 2>/dev/null)"
import -window root "$shot" || true
python3 - "$work/git-result.json" <<'PY' || fail "git-result.json: $(cat "$work/git-result.json")"
import json, sys
result = json.load(open(sys.argv[1]))
assert "error" not in result, result
assert result["head"] == "main", result
assert result["staged"] == ["new.txt"], result
assert result["left"] == 0, result
PY
[ "$(git -C "$project" log -1 --format=%s)" = "Committed by an extension" ] || fail "git log: $(git -C "$project" log --oneline)"
[ "$(git -C "$project" show --name-only --format= HEAD)" = new.txt ] || fail "the commit holds $(git -C "$project" show --name-only --format= HEAD)"
[ -z "$(git -C "$project" status --porcelain)" ] || fail "left over: $(git -C "$project" status --porcelain)"
close_and_wait
echo "An extension stages and commits a file through the Git extension's interface"
