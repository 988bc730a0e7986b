#!/usr/bin/env bash
# End to end: a language host's extension (the "language-commit" fixture, which depends on
# "vscode.git") starts when F4 opens a text file of a trusted repository, and commits the new
# files through the Git extension's interface, served by the Git worker of its connection.
#   language_git.sh OSTREL_BINARY NODE_MODULES FIXTURES SCREENSHOT
set -euo pipefail

ostrel=$1
modules=$2
fixtures=$3
shot=$4

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

project=$work/project
config=$XDG_CONFIG_HOME/io.ostrel.native
git_repository "$project"
printf 'some notes\n' >"$project/notes.txt"
mkdir -p "$config"
printf '{ "trusted_folders": ["%s"] }\n' "$project" >"$config/settings.json"

words_language_host "$modules" "$fixtures" language-commit

start 1 "$project"
sleep 1.5
keys Home Down Down Down F4
wait_until "[ -s '$work/git-result.json' ]" || { import -window root "$shot" || true; fail "the extension wrote no result: $(tail -5 "$config/ostrel.log" 2>/dev/null) $(cat "$OSTREL_TEST_INSPECT" 2>/dev/null | head -c 600)"; }
import -window root "$shot" || true
python3 - "$work/git-result.json" <<'PY' || fail "git-result.json: $(cat "$work/git-result.json")"
import json, sys
result = json.load(open(sys.argv[1]))
assert "error" not in result, result
assert result["head"] == "main", result
assert result["staged"] == ["notes.txt"], result
PY
[ "$(git -C "$project" log -1 --format=%s)" = "Committed by a language host" ] || fail "git log: $(git -C "$project" log --oneline)"
[ "$(git -C "$project" show --name-only --format= HEAD)" = notes.txt ] || fail "the commit holds $(git -C "$project" show --name-only --format= HEAD)"
close_and_wait
echo "A language host's extension commits a file through the Git extension's interface"
