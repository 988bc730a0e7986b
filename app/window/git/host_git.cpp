/*
 * Builds two factories that give extension hosts a Git worker of their own. Each ties a new worker
 * to a way of sending replies and to a scope callback that reads the host's workspace folder and
 * trust when called, so a later change of either can still be seen. The function handed back
 * passes messages to that worker and keeps it alive.
 */
#include "app/window/git/host_git.hpp"

#include "app/git/native_git_requests.hpp"
#include "app/hosts/vscode_filesystem.hpp"

namespace app::window {

using base::json::Value;

namespace {

// Copies the request's id, or null when it has none, so the sender can match the error to its
// request.
Value stopped_answer(const Value& message)
{
    return Value { { "op", "result" }, { "id", message.contains("id") ? message["id"] : Value(nullptr) },
                   { "error", "Git worker stopped" } };
}

} // namespace

hosts::NativeGitHandlers host_git_workers()
{
    return [](std::weak_ptr<hosts::FileSystemBridge> bridge, std::shared_ptr<hosts::WriterState> writer) {
        // Holds the bridge weakly: a reply that comes after the bridge is gone is dropped.
        auto send = [bridge](Value reply) {
            if (auto live = bridge.lock())
                live->send(std::move(reply));
        };
        auto scope = [bridge, writer]() -> std::optional<git::NativeGitScope> {
            auto live = bridge.lock();
            if (!live || live->stopped())
                return std::nullopt;
            // One lock covers both reads, so folder and trust belong to the same state of the
            // writer.
            std::lock_guard lock(writer->mutex);
            git::NativeGitScope scope;
            if (writer->directory)
                scope.workspace = std::filesystem::path(*writer->directory);
            // Trust that has not been recorded counts as untrusted.
            scope.trusted = writer->trusted.value_or(false);
            return scope;
        };
        auto worker = std::make_shared<git::NativeGitWorker>(send, scope);
        return [worker, send](const Value& message) {
            if (!worker->forward(message))
                send(stopped_answer(message));
        };
    };
}

language::NativeGitWorkers language_host_git_workers()
{
    return [](std::function<void(Value)> send,
              std::function<std::optional<language::WorkspaceTrustRecord>()> record) -> language::NativeGitWorker {
        auto scope = [record = std::move(record)]() -> std::optional<git::NativeGitScope> {
            auto now = record();
            if (!now)
                return std::nullopt;
            git::NativeGitScope scope;
            if (now->root)
                scope.workspace = std::filesystem::path(*now->root);
            scope.trusted = now->trusted;
            return scope;
        };
        auto worker = std::make_shared<git::NativeGitWorker>(std::move(send), std::move(scope));
        // A refused message is only reported to the caller here, which has to answer it.
        return [worker](const Value& message) { return worker->forward(message); };
    };
}

} // namespace app::window
