// The "ostrel/" methods a language host sends to the client, handled on the session thread:
// per-document provider sets, document readiness, activation failures, and the connection's
// shared state (context keys, offered commands, file-operation listeners) that the window reads.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/language/messages.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::language {

// Shared between a language host's session (which writes it) and the window (which reads it);
// the lock is held only while one value is replaced or read.
struct HostSharedState {
    std::mutex mutex;
    std::map<std::string, Json> context;
    std::set<std::string> commands;
    bool rename_listeners { false };
    bool create_listeners { false };
    bool delete_listeners { false };
};

// An "ostrel/editorProviders" notification's provider set, by the record rules (object or
// array form); the members the editor has no use for yet are checked and dropped.
base::Result<EditorProviders> read_host_editor_providers(const Json& params);

// What handling a host method needs of its session.
struct HostMethodTarget {
    std::uint64_t generation { 0 };
    HostSharedState* shared { nullptr };
    // The editor keys of the open document with that URI; empty when none is open.
    std::function<std::vector<std::uint64_t>(const std::string& uri)> keys_of_uri;
    // Marks the document waiting for readiness as ready; false when there is none.
    std::function<bool(const std::string& uri)> mark_ready;
    std::function<void(LanguageEvent)> emit;
    std::function<base::Result<void>(const Json& request, Json result)> respond;
    std::function<void(std::string)> log;
};

// Handles one message of the host's namespace. None for a method it does not know (the
// session answers those as unsupported); an error ends the session ("ostrel/activationFailed").
std::optional<base::Result<void>> handle_host_method(const std::string& method, const Json& message, HostMethodTarget& target);

} // namespace app::language
