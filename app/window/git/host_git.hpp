// The window's Git for extension hosts: each host's stand-ins of the VS Code Git extension
// send their "nativeGit" requests to a worker of that host (`git::NativeGitWorker`), reaching
// the workspace folder and trust of that host. Command hosts get theirs through the start
// pass; a language host's are made on its first request, for its root folder.
#pragma once

#include <memory>

#include "app/hosts/command_host.hpp"
#include "app/language/messages.hpp"

namespace app::git {
class NativeGitWorker;
}

namespace app::window {

class Ostrel;

// The handlers the command hosts' start pass gives each host's file-system bridge.
hosts::NativeGitHandlers host_git_workers();

// A language host's file-system request: true when it was a Git request, now queued on the
// host's worker (or answered "Git worker stopped").
bool serve_language_host_git(Ostrel& ostrel, const language::event::FileSystemMessage& event);
// Lets the workers of language hosts that ended go (a frame duty).
void prune_language_host_git();

} // namespace app::window
