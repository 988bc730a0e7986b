#include "app/window/language/language.hpp"
#include "app/window/language/language_host_filesystems.hpp"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/hosts/vscode_filesystem.hpp"
#include "app/language/host_methods.hpp"
#include "app/language/registry.hpp"
#include "app/settings/model.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/operations/host_filesystem_requests.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"

namespace app::window {

using base::json::Value;

namespace {

using Sink = std::weak_ptr<language::HostMessageSink>;

// Every language host's bridge in the process, by its file-system sink: the connection
// threads read it, the windows' threads fill and prune it.
struct LanguageBridges {
    std::mutex mutex;
    std::map<Sink, std::shared_ptr<hosts::FilesystemProviderBridge>, std::owner_less<>> by_sink;
};

LanguageBridges& language_bridges()
{
    static LanguageBridges bridges;
    return bridges;
}

std::shared_ptr<hosts::FilesystemProviderBridge> find_bridge(const Sink& sink)
{
    auto& bridges = language_bridges();
    std::lock_guard lock(bridges.mutex);
    auto found = bridges.by_sink.find(sink);
    return found == bridges.by_sink.end() ? nullptr : found->second;
}

std::shared_ptr<hosts::FilesystemProviderBridge> bridge_of(const Sink& sink)
{
    auto& bridges = language_bridges();
    std::lock_guard lock(bridges.mutex);
    auto& bridge = bridges.by_sink[sink];
    if (!bridge)
        bridge = std::make_shared<hosts::FilesystemProviderBridge>([sink](Value message) { language::post_to_host_if_alive(sink, std::move(message)); });
    return bridge;
}

bool is_result(const Value& message) { return message.is_object() && message.value("op", Value()) == Value("result"); }

} // namespace

bool same_host_sink(const Sink& a, const std::shared_ptr<language::HostMessageSink>& b)
{
    return b && !a.owner_before(b) && !b.owner_before(a);
}

std::shared_ptr<language::LanguageConnection> language_host_connection(const Ostrel& ostrel, const Sink& sink)
{
    if (!ostrel.language.registry)
        return nullptr;
    for (const auto& [key, candidate] : ostrel.language.registry->servers()) {
        if (!candidate->host_state || !candidate->running())
            continue;
        std::lock_guard lock(candidate->host_state->mutex);
        if (same_host_sink(sink, candidate->host_state->sinks.filesystem))
            return candidate;
    }
    return nullptr;
}

bool take_language_host_filesystem_result(const language::LanguageEvent& event)
{
    const auto* message = std::get_if<language::event::FileSystemMessage>(&event);
    if (!message || !is_result(message->params))
        return false;
    auto bridge = find_bridge(message->sink);
    return bridge && bridge->consume(message->params);
}

void apply_language_host_filesystem_message(Ostrel& ostrel, const language::event::FileSystemMessage& event, gui::Context<Ostrel>& cx)
{
    const Value& message = event.params;
    if (event.sink.expired() || !message.is_object())
        return;
    if (is_result(message)) {
        // Taken here when it missed the connection thread's look (nothing was waiting then).
        if (auto bridge = find_bridge(event.sink))
            bridge->consume(message);
        return;
    }
    // The connection's reader hands native Git requests to its own worker; one that reached
    // the window came after that worker had gone.
    if (message.value("op", Value()) == Value("request")) {
        auto params = message.find("params");
        if (params != message.end() && params->is_object() && params->value("kind", Value()) == Value("nativeGit")) {
            language::post_to_host_if_alive(event.sink, Value { { "op", "result" }, { "id", message.value("id", Value()) },
                                                                { "error", "Git worker stopped" } });
            return;
        }
    }
    // A host that ended since the last frame gives up its schemes before a new one (its
    // restart, say) registers them.
    prune_language_host_filesystems();
    // A saved connection writes with the user's credential: only a host whose folder the
    // window trusts now may change what it holds.
    auto connection = language_host_connection(ostrel, event.sink);
    bool trusted = connection && settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, connection->root());
    auto serve = [sink = event.sink, trusted](std::shared_ptr<hosts::FilesystemProviderBridge>, Value request) {
        // A slow provider must block neither the window nor the host.
        std::thread([sink, trusted, request = std::move(request)]() mutable {
            serve_host_filesystem_request([&sink](Value answer) { language::post_to_host_if_alive(sink, std::move(answer)); },
                                          std::move(request), trusted);
        }).detach();
    };
    apply_bridge_filesystem_message(ostrel, bridge_of(event.sink), message, serve, cx);
}

void prune_language_host_filesystems()
{
    std::vector<std::shared_ptr<hosts::FilesystemProviderBridge>> ended;
    {
        auto& bridges = language_bridges();
        std::lock_guard lock(bridges.mutex);
        for (auto entry = bridges.by_sink.begin(); entry != bridges.by_sink.end();) {
            if (entry->first.expired()) {
                ended.push_back(std::move(entry->second));
                entry = bridges.by_sink.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const auto& bridge : ended)
        bridge->stop();
}

} // namespace app::window
