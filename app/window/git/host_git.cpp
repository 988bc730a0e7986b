#include "app/window/git/host_git.hpp"

#include <atomic>
#include <map>

#include "app/git/native_git_requests.hpp"
#include "app/language/connection.hpp"
#include "app/language/host_methods.hpp"
#include "app/settings/model.hpp"
#include "app/language/connection.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/git/hooks.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"

namespace app::window {

using base::json::Value;

namespace {

Value stopped_answer(const Value& message)
{
    return Value { { "op", "result" }, { "id", message.contains("id") ? message["id"] : Value(nullptr) },
                   { "error", "Git worker stopped" } };
}

// A language host's worker and whether its root is trusted now (read by the worker).
struct LanguageHostGit {
    std::shared_ptr<git::NativeGitWorker> worker;
    std::shared_ptr<std::atomic<bool>> trusted = std::make_shared<std::atomic<bool>>(false);
};

// By the host's file-system sink, for every window of the process (all on the UI thread).
std::map<std::weak_ptr<language::HostMessageSink>, LanguageHostGit, std::owner_less<>>& language_host_workers()
{
    static std::map<std::weak_ptr<language::HostMessageSink>, LanguageHostGit, std::owner_less<>> workers;
    return workers;
}

} // namespace

hosts::NativeGitHandlers host_git_workers()
{
    return [](std::weak_ptr<hosts::FileSystemBridge> bridge, std::shared_ptr<hosts::WriterState> writer) {
        auto send = [bridge](Value reply) {
            if (auto live = bridge.lock())
                live->send(std::move(reply));
        };
        auto scope = [bridge, writer]() -> std::optional<git::NativeGitScope> {
            auto live = bridge.lock();
            if (!live || live->stopped())
                return std::nullopt;
            std::lock_guard lock(writer->mutex);
            git::NativeGitScope scope;
            if (writer->directory)
                scope.workspace = std::filesystem::path(*writer->directory);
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

bool serve_language_host_git(Ostrel& ostrel, const language::event::FileSystemMessage& event)
{
    const Value& message = event.params;
    auto params = message.find("params");
    if (params == message.end() || !params->is_object() || params->value("kind", std::string()) != "nativeGit")
        return false;
    std::weak_ptr<language::HostMessageSink> sink = event.sink;
    auto send = [sink](Value reply) { language::post_to_host_if_alive(sink, std::move(reply)); };
    // The host is the connection whose file-system sink sent this; its root is its workspace.
    auto connection = room_hooks<GitHooks>().language_host_connection(ostrel, sink);
    if (!connection) {
        send(stopped_answer(message));
        return true;
    }
    prune_language_host_git();
    auto& entry = language_host_workers()[sink];
    if (!entry.worker) {
        std::filesystem::path root = connection->root();
        auto scope = [sink, root, trusted = entry.trusted]() -> std::optional<git::NativeGitScope> {
            if (sink.expired())
                return std::nullopt;
            return git::NativeGitScope { root, trusted->load() };
        };
        entry.worker = std::make_shared<git::NativeGitWorker>(send, scope);
    }
    entry.trusted->store(settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, connection->root()));
    if (!entry.worker->forward(message))
        send(stopped_answer(message));
    return true;
}

void prune_language_host_git()
{
    std::erase_if(language_host_workers(), [](const auto& entry) { return entry.first.expired(); });
}

} // namespace app::window
