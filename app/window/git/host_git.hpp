// The window's Git for extension hosts: each host's stand-ins of the VS Code Git extension
// send their "nativeGit" requests to a worker of that host (`git::NativeGitWorker`), reaching
// the workspace folder and trust of that host. Command hosts get theirs through the start
// pass; a language host's connection makes its own on its first request.
#pragma once

#include <memory>

#include "app/hosts/command_host.hpp"
#include "app/language/native_git_bridge.hpp"

namespace app::git {
class NativeGitWorker;
}

namespace app::window {

class Ostrel;

// The handlers the command hosts' start pass gives each host's file-system bridge.
hosts::NativeGitHandlers host_git_workers();

// The workers of language hosts' native Git requests, one per connection, reaching the root
// and trust that the host's "initialize" recorded.
language::NativeGitWorkers language_host_git_workers();

} // namespace app::window
