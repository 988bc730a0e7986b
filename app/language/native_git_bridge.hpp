// A language host's native Git requests: the "ostrel/filesystem" messages whose request is of
// kind "nativeGit" are taken off the host's output by the connection's reader, before the
// session or the window see them, and queued to a Git worker of the connection's own. The
// worker may touch only the workspace the writer recorded when it sent "initialize", and
// changes only when that "initialize" said the workspace is trusted.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/language/framing.hpp"

namespace app::language {

// The root a language host works in and whether its "initialize" called it trusted; none
// until the writer has sent one.
struct WorkspaceTrustRecord {
    std::optional<std::string> root;
    bool trusted { false };
};

// Makes the worker that answers one connection's native Git requests: `send` takes each answer
// ({"op": "result", "id", "value" or "error"}), `scope` is read for every request and gives
// nothing once the connection has ended. The worker takes one request message ({"op":
// "request", "id", "params"}) and answers false when it can take no more.
using NativeGitWorker = std::function<bool(const Json& message)>;
using NativeGitWorkers = std::function<NativeGitWorker(std::function<void(Json)> send,
                                                       std::function<std::optional<WorkspaceTrustRecord>()> scope)>;

class NativeGitBridge {
public:
    // `send` delivers one "ostrel/filesystem" message to the host; without `workers` every
    // request is answered "Git worker stopped".
    NativeGitBridge(std::function<void(Json)> send, NativeGitWorkers workers);
    NativeGitBridge(const NativeGitBridge&) = delete;
    NativeGitBridge& operator=(const NativeGitBridge&) = delete;

    // Offers the "params" of an "ostrel/filesystem" message: a native Git request is queued to
    // the worker (made on the first one) and taken; anything else is left to the session.
    bool forward(const Json& params);
    // The connection ended: the worker's scope gives nothing any more and later requests are
    // answered "Git worker stopped".
    void stop();

    void record_trust(std::string root, bool trusted);
    WorkspaceTrustRecord trust() const;

private:
    struct State {
        mutable std::mutex mutex;
        WorkspaceTrustRecord record;
        bool stopped { false };
    };
    std::function<void(Json)> m_send;
    NativeGitWorkers m_workers;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::mutex m_worker_mutex;
    NativeGitWorker m_worker;
};

} // namespace app::language
