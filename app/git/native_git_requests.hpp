// The program's answer to extension hosts that ask for Git: their stand-ins of the VS Code Git
// extension keep no Git logic and send "nativeGit" requests instead (repository snapshots,
// and stage, unstage, checkout and commit). Each host gets one `NativeGitWorker`, a background
// thread that serves its requests one after another, so a change and the snapshots after it
// agree and a slow Git run blocks neither the host's reader nor the window. Everything stays
// inside the host's workspace folder, and changes need a trusted workspace.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::git {

// What the host may reach: its workspace folder (none: no Git at all) and whether it is trusted.
struct NativeGitScope {
    std::optional<std::filesystem::path> workspace;
    bool trusted { false };
};

// Runs one request's "params" within `scope`: the snapshots of the repositories it reaches
// (the workspace's own first, then those of the named folders inside the workspace), after
// the action when there is one.
base::Result<base::json::Value> answer_native_git_request(const base::json::Value& params, const NativeGitScope& scope);

// One host's worker. `send` takes the "result" messages; `scope` is read for every request
// and gives nothing once the host is gone or stopped, which ends the worker (requests still
// queued are dropped). The thread starts with the first request.
class NativeGitWorker {
public:
    NativeGitWorker(std::function<void(base::json::Value)> send,
                    std::function<std::optional<NativeGitScope>()> scope);
    NativeGitWorker(const NativeGitWorker&) = delete;
    NativeGitWorker& operator=(const NativeGitWorker&) = delete;

    // Queues a request message ({"op": "request", "id", "params"}); false when the worker ended.
    bool forward(const base::json::Value& message);

private:
    std::function<void(base::json::Value)> m_send;
    std::function<std::optional<NativeGitScope>()> m_scope;
    std::mutex m_mutex;
    std::optional<base::Sender<base::json::Value>> m_queue;
    bool m_started { false };
};

} // namespace app::git
