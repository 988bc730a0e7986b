// The "ostrel/" methods a language host sends to the client, handled on the session thread:
// per-document provider sets, document readiness, activation failures, and the connection's
// shared state (context keys, offered commands, file-operation listeners) that the window reads.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/language/host_sinks.hpp"
#include "app/language/messages.hpp"
#include "base/channel.hpp"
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
    // Raised and lowered by the window while it works for the host (a dialog of the host's
    // open, say): while it is above zero no request of the host times out.
    std::atomic<std::uint32_t> busy { 0 };
    // The host's running progress tasks by id, with their titles, for the window to show.
    std::map<std::uint64_t, std::string> progress;
    // The window, prompt and file-system sinks while the host runs (empty before and after).
    HostSinks sinks;
};

// What the host has on screen on behalf of its requests: the visible prompt and the running
// progress tasks, each with the request it was raised for. A request does not time out while
// something was raised for it (or while the window is busy for the host).
struct HostKeepAlive {
    struct Raised {
        std::optional<std::uint64_t> command;
        bool activating { false };
    };
    // A message waiting for the user's choice, which comes back on `choice`.
    struct OpenMessage {
        Raised raised;
        base::Receiver<std::optional<std::uint32_t>> choice;
    };
    std::optional<std::pair<std::uint64_t, Raised>> visible_prompt;
    std::map<std::uint64_t, Raised> progress;
    // Where each running task's reports go to the window; dropping one tells it the task ended.
    std::map<std::uint64_t, base::Sender<event::ProgressReport>> progress_reports;
    std::map<std::uint64_t, OpenMessage> messages;

    bool any() const { return visible_prompt || !progress.empty() || !messages.empty(); }
    // The choices made since the last call, as "ostrel/messageChoice" params; a message
    // whose window end went unanswered counts as dismissed (choice null).
    std::vector<Json> take_message_choices();
    // Whether something on screen was raised for request `id`.
    bool raised_for(std::uint64_t id) const;
    // Whether something on screen was raised while an extension activates.
    bool activating() const;
};

// An "ostrel/editorProviders" notification's provider set, by the record rules (object or
// array form); the members the editor has no use for yet are checked and dropped.
base::Result<EditorProviders> read_host_editor_providers(const Json& params);

// The params of "ostrel/showVirtualDocument".
base::Result<void> decode(const base::json::Node& node, VirtualDocument& out);

// What handling a host method needs of its session.
struct HostMethodTarget {
    std::uint64_t generation { 0 };
    HostSharedState* shared { nullptr };
    HostKeepAlive* keep_alive { nullptr };
    // The editor keys of the open document with that URI; empty when none is open.
    std::function<std::vector<std::uint64_t>(const std::string& uri)> keys_of_uri;
    // Marks the document waiting for readiness as ready; false when there is none.
    std::function<bool(const std::string& uri)> mark_ready;
    std::function<void(LanguageEvent)> emit;
    // The connection's writer as sinks and the window's later answers hold it.
    std::shared_ptr<HostOutlet> outlet;
    std::string log_channel;
    std::function<base::Result<void>(const Json& request, Json result)> respond;
    // The command check of a host's edit: the editor key and version of the open document
    // of the running command ("ostrel/executeCommand", "ostrel/performCodeAction") that
    // params.command names, when params.uri and params.version are that document's; none
    // otherwise, also while a change of the document waits to be sent.
    struct CommandDocument {
        std::uint64_t key { 0 };
        std::int32_t version { 0 };
    };
    std::function<std::optional<CommandDocument>(const Json& params)> command_document;
    // Whether the host's import update (an "ostrel/didRenameFiles" of the session) with that id
    // is still running, so that its rename participants may edit.
    std::function<bool(std::uint64_t id)> import_update_pending;
    std::function<void(std::string)> log;
    // Where the host's settings updates are written: the local folder it serves (none for a
    // single file or a tree), the values the profile keeps for that folder, and the keys a
    // workspace may not set there.
    std::optional<std::filesystem::path> workspace_folder;
    std::optional<Json> workspace_fallback;
    std::vector<std::string> excluded_workspace_keys;
};

// Reads the file list of a host's workspace edit: a JSON array whose every entry is a file
// operation (`ResourceEdit`) or else a `WorkspaceTextEdit`.
base::Result<void> check_workspace_changes(const Json& files);

// Handles one message of the host's namespace. None for a method it does not know (the
// session answers those as unsupported); an error ends the session ("ostrel/activationFailed").
std::optional<base::Result<void>> handle_host_method(const std::string& method, const Json& message, HostMethodTarget& target);

} // namespace app::language
