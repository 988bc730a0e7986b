#!/usr/bin/env bash
# End to end: Git's Source Control tab by keys, in a repository the test makes. The palette
# opens the tab for the left pane's folder; S stages the file under the cursor, M gives
# the keys to the commit message and Escape takes them back, C commits; H opens a file's
# hunks and S stages the one under the cursor; D asks before it discards a file, and Enter
# shows a change's comparison. Every result is read with git itself.
#   source_control.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

repo=$work/repo
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.invalid
git init -q -b main "$repo"
printf 'a\n' >"$repo/a.txt"
printf 'b\n' >"$repo/b.txt"
seq 1 30 >"$repo/c.txt"
git -C "$repo" add .
git -C "$repo" commit -q -m first
printf 'a changed\n' >"$repo/a.txt"
printf 'b changed\n' >"$repo/b.txt"
# Two changes far apart: two hunks.
{ echo "one"; seq 2 29; echo "thirty"; } >"$repo/c.txt"

mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}, "trusted_folders": ["%s"]}\n' "$repo" \
  >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

start 1 "$repo"
sleep 2

keys F1
typed "Git: Open Source Control"
keys Return
sleep 1.5
# The cursor starts on a.txt, the first of the changed files.
keys s
wait_until '[ "$(git -C "$repo" diff --cached --name-only)" = a.txt ]' \
  || fail "a.txt was not staged: $(git -C "$repo" status --porcelain=v2)"
sleep 1
keys m
typed "Change a by keys"
keys Escape c
wait_until '[ "$(git -C "$repo" rev-list --count HEAD)" = 2 ]' || fail "no commit was made"
[ "$(git -C "$repo" log -1 --name-only --format=%s)" = "$(printf 'Change a by keys\n\na.txt')" ] \
  || fail "the commit holds: $(git -C "$repo" log -1 --name-only --format=%s)"
sleep 1.5

# Now b.txt and c.txt are left; the second row is c.txt.
keys Down h
sleep 1
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
keys s
wait_until '[ -n "$(git -C "$repo" diff --cached)" ]' || fail "no hunk was staged"
staged=$(git -C "$repo" diff --cached --unified=0 | grep '^[-+][^-+]' || true)
[ "$staged" = "$(printf -- '-1\n+one')" ] || fail "the index holds: $staged"
unstaged=$(git -C "$repo" diff --unified=0 -- c.txt | grep '^[-+][^-+]' || true)
[ "$unstaged" = "$(printf -- '-30\n+thirty')" ] || fail "the work tree keeps: $unstaged"
[ "$(git -C "$repo" status --porcelain=v1)" = "$(printf ' M b.txt\nMM c.txt')" ] \
  || fail "status: $(git -C "$repo" status --porcelain=v1)"
sleep 1.5
# D asks before discarding b.txt; Enter confirms it.
keys Down d
[ "$(cat "$repo/b.txt")" = "b changed" ] || fail "b.txt was discarded before the question was answered"
keys Return
wait_until '[ "$(cat "$repo/b.txt")" = b ]' || fail "b.txt was not discarded: $(cat "$repo/b.txt")"
[ "$(git -C "$repo" status --porcelain=v1)" = "MM c.txt" ] || fail "status: $(git -C "$repo" status --porcelain=v1)"
sleep 1.5
# Shift+S stages everything the tab shows.
keys shift+s
wait_until '[ "$(git -C "$repo" status --porcelain=v1)" = "M  c.txt" ]' \
  || fail "stage all left: $(git -C "$repo" status --porcelain=v1)"
sleep 1.5
keys Up
# Enter on the staged c.txt shows its HEAD → Index comparison in the left pane (a picture
# to look at).
keys Return
sleep 2
import -window root "${screenshot%.png}-diff.png"
close_and_wait
echo "source control e2e: ok"
