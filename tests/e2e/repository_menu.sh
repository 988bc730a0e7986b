#!/usr/bin/env bash
# End to end: the repository menu of a Source Control tab by keys, against a remote served by
# `git http-backend` on 127.0.0.1. R opens the menu; the arrows and Enter publish the branch
# (after its question), stash a change with a typed message and create and switch to a
# typed branch. Every result is read with git itself.
#   repository_menu.sh OSTREL_BINARY SCREENSHOT_PNG
set -euo pipefail

ostrel=$1
screenshot=$2

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.invalid
served=$work/served
mkdir -p "$served" "$work/site/git"
git init -q --bare -b main "$served/remote.git"
git -C "$served/remote.git" config http.receivepack true
printf '#!/bin/sh\nexec git http-backend\n' >"$work/site/git/backend"
chmod 700 "$work/site/git/backend"
GIT_PROJECT_ROOT=$served GIT_HTTP_EXPORT_ALL=1 python3 -c '
import http.server, os, sys
class Handler(http.server.CGIHTTPRequestHandler):
    cgi_directories = ["/git"]
    have_fork = False
    def is_cgi(self):
        if self.path.startswith("/git/"):
            self.cgi_info = ("/git", "backend" + self.path[len("/git"):])
            return True
        return False
    def log_message(self, *args):
        pass
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()' "$work/site" >"$work/port" 2>"$work/server.log" &
pids+=($!)
wait_until '[ -s "$work/port" ]' || fail "the git server did not start"
url="http://127.0.0.1:$(head -n1 "$work/port")/git/remote.git"

repo=$work/repo
git init -q -b main "$repo"
printf 'a\n' >"$repo/a.txt"
git -C "$repo" add .
git -C "$repo" commit -q -m first
git -C "$repo" remote add origin "$url"
printf 'parked change\n' >"$repo/a.txt"

mkdir -p "$XDG_CONFIG_HOME/io.ostrel.native"
printf '{"toolbar": {"display": "hidden"}, "trusted_folders": ["%s"]}\n' "$repo" \
  >"$XDG_CONFIG_HOME/io.ostrel.native/settings.json"

start 1 "$repo"
# A trusted repository with a remote on screen, and no choice made: the one-time question
# whether to fetch automatically; "Yes" (the first answer) writes the setting.
db=$XDG_CONFIG_HOME/io.ostrel.native/state.sqlite3
wait_until '[ "$(sqlite3 "$db" "SELECT count(*) FROM git_fetch_prompt" 2>/dev/null)" = 1 ]' \
  || fail "the automatic-fetch question was not put"
sleep 1
keys Return
wait_until 'grep -q "\"git.autofetch\": *true" "$XDG_CONFIG_HOME/io.ostrel.native/settings.json"' \
  || fail "settings.json: $(cat "$XDG_CONFIG_HOME/io.ostrel.native/settings.json")"
sleep 1
keys F1
typed "Git: Open Source Control"
keys Return
sleep 1.5
keys r
sleep 1.5
# Fetch, Pull (fast-forward), Publish…: the third button asks first.
keys Down Down Return
sleep 0.5
import -window root "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
[ -z "$(git -C "$served/remote.git" for-each-ref)" ] || fail "the push ran before its question was answered"
keys Return
wait_until '[ "$(git -C "$served/remote.git" rev-parse -q --verify main 2>/dev/null)" = "$(git -C "$repo" rev-parse HEAD)" ]' \
  || fail "main was not published: $(cat "$work/server.log")"
[ "$(git -C "$repo" rev-parse --abbrev-ref 'main@{upstream}')" = origin/main ] || fail "no upstream after publishing"
sleep 1

# The stash message, then Stash.
keys Down Return
typed "parked"
keys Return Down Return
wait_until '[ "$(git -C "$repo" stash list --format=%s)" = "On main: parked" ]' \
  || fail "stash list: $(git -C "$repo" stash list --format=%s)"
[ "$(cat "$repo/a.txt")" = a ] || fail "the change was not stashed"
sleep 1

# Past Stash with untracked and the new stash's Apply, Pop and Drop…: the branch name (spaces
# around it go), then Create and switch.
keys Down Down Down Down Down Return
typed "  topic "
keys Return Down Return
wait_until '[ "$(git -C "$repo" branch --show-current)" = topic ]' \
  || fail "the branch is $(git -C "$repo" branch --show-current)"
close_and_wait
echo "repository menu e2e: ok"
