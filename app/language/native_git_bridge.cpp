/*
 * Sorts native Git requests out of a host's file-system messages and passes them to a worker that
 * is built on the first such request. The trust record and the stopped flag sit in a shared state
 * with its own mutex, which the worker's scope callback reads for itself, while a second mutex
 * covers building and calling the worker.
 */
#include "app/language/native_git_bridge.hpp"

namespace app::language {

NativeGitBridge::NativeGitBridge(std::function<void(Json)> send, NativeGitWorkers workers)
    : m_send(std::move(send))
    , m_workers(std::move(workers))
{
}

bool NativeGitBridge::forward(const Json& params)
{
    if (!params.is_object() || params.value("op", Json()) != Json("request"))
        return false;
    auto inner = params.find("params");
    if (inner == params.end() || !inner->is_object() || inner->value("kind", Json()) != Json("nativeGit"))
        return false;
    // The flag is copied and its lock released before the worker is called: a worker that read its
    // scope during that call would otherwise lock the same mutex twice. A stop() arriving after
    // this copy still takes effect, because the scope checks the flag again.
    bool stopped;
    {
        std::lock_guard lock(m_state->mutex);
        stopped = m_state->stopped;
    }
    bool queued = false;
    if (!stopped) {
        std::lock_guard lock(m_worker_mutex);
        if (!m_worker && m_workers) {
            // The worker holds the state, never the bridge: it cannot keep the bridge alive.
            m_worker = m_workers(m_send, [state = m_state]() -> std::optional<WorkspaceTrustRecord> {
                std::lock_guard lock(state->mutex);
                if (state->stopped)
                    return std::nullopt;
                return state->record;
            });
        }
        queued = m_worker && m_worker(params);
    }
    // Reached when stopped, without a worker, or when the worker refuses the message. Both locks
    // are released by now.
    if (!queued)
        m_send(Json { { "op", "result" }, { "id", params.contains("id") ? params["id"] : Json(nullptr) },
                      { "error", "Git worker stopped" } });
    return true;
}

void NativeGitBridge::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
}

void NativeGitBridge::record_trust(std::string root, bool trusted)
{
    std::lock_guard lock(m_state->mutex);
    m_state->record = WorkspaceTrustRecord { std::move(root), trusted };
}

WorkspaceTrustRecord NativeGitBridge::trust() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->record;
}

} // namespace app::language
