// The window's Git for extension hosts: each host's stand-ins of the VS Code Git extension
// send their "nativeGit" requests to a worker of that host (`git::NativeGitWorker`), reaching
// the workspace folder and trust the host was last told.
#pragma once

#include "app/hosts/command_host.hpp"

namespace app::window {

// The handlers the command hosts' start pass gives each host's file-system bridge.
hosts::NativeGitHandlers host_git_workers();

} // namespace app::window
