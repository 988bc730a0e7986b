// The language servers one window runs: each under its server id and the workspace scope
// it serves, started on first use and pruned once idle; the root markers that pick the
// scope; and the configuration pushed to the TypeScript servers with the keys a workspace
// may not set kept out.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/language/connection.hpp"
#include "app/language/root_markers.hpp"

namespace app::language {

struct ServerKey {
    std::string server_id;
    WorkspaceScope scope;
    auto operator<=>(const ServerKey&) const = default;
};

class LanguageServerRegistry {
public:
    LanguageServerRegistry(LogSink log, EventSink events, Clock clock = steady_clock());
    ~LanguageServerRegistry();
    LanguageServerRegistry(const LanguageServerRegistry&) = delete;
    LanguageServerRegistry& operator=(const LanguageServerRegistry&) = delete;

    // The running connection of (server id, scope), or a new one from `launch`. Idle ones
    // are pruned first, so a stopped server is started again.
    std::shared_ptr<LanguageConnection> start_server(const std::string& server_id, const WorkspaceScope& scope,
        const std::function<ServerLaunch()>& launch);
    // The server of an archive or provider tree, by the tree's root: found running or
    // started. Tree servers are a table of their own, so that a restart stops them and leaves
    // the folder servers running, and a folder's settings never reach them.
    std::shared_ptr<LanguageConnection> start_tree_server(const std::string& root, const std::string& server_id,
        const WorkspaceScope& scope, const std::function<ServerLaunch()>& launch);
    // Stops every tree server and forgets it; the stopped connections are returned.
    std::vector<std::shared_ptr<LanguageConnection>> stop_tree_servers();
    // Stops every connection of `server_id`, folder and tree servers alike, and forgets them;
    // the next start of that server id is a fresh process. The stopped ones are returned.
    std::vector<std::shared_ptr<LanguageConnection>> stop_servers_of(const std::string& server_id);
    // Hands over the folder connections `which` picks, running, to end on their own: they
    // leave the registry unstopped (the next start of their key is a fresh process), and a
    // background thread gives each a few seconds to end before stopping it.
    std::vector<std::shared_ptr<LanguageConnection>> retire_servers(
        const std::function<bool(const ServerKey&, const LanguageConnection&)>& which);
    // Leaves out connections that stopped, and those whose idle deadline passed unless
    // their scope is the current one of their server id (those are stopped); a tree server
    // goes once idle.
    void prune_idle();
    void set_current_scope(const std::string& server_id, const WorkspaceScope& scope);
    // True while a running connection still has a document open.
    bool has_busy_language_servers() const;
    // Stops every server and waits (bounded) until each is reaped: closing the window
    // leaves nothing running.
    void stop_all(std::chrono::milliseconds bound);

    const std::map<ServerKey, std::shared_ptr<LanguageConnection>>& servers() const { return m_servers; }
    const std::map<std::string, std::shared_ptr<LanguageConnection>>& tree_servers() const { return m_tree_servers; }
    WorkspaceRootMarkers markers = builtin_workspace_manifest();

private:
    LogSink m_log;
    EventSink m_events;
    Clock m_clock;
    std::map<ServerKey, std::shared_ptr<LanguageConnection>> m_servers;
    std::map<std::string, std::shared_ptr<LanguageConnection>> m_tree_servers;
    std::map<std::string, WorkspaceScope> m_current_scopes;
    std::uint64_t m_next_serial { 0 };
};

// ---- Configuration pushed to servers --------------------------------------------------

// The connections that serve the folder `folder` as their workspace (not one file of it),
// the paths compared component by component ("/w/" is "/w").
std::vector<std::shared_ptr<LanguageConnection>> connections_serving_folder(const LanguageServerRegistry& registry,
    const std::filesystem::path& folder);

// ---- File operations --------------------------------------------------------------------

enum class FileOperationKind : std::uint8_t { Create, Delete, Rename };

// The connections to tell of one file operation, one per (server identity, root folder); shared
// by the windows of a profile, each adding its own.
using ChosenConnections = std::map<std::pair<std::string, std::filesystem::path>, std::shared_ptr<LanguageConnection>>;

// Adds the running connections that asked to hear of `kind` (a language host by its
// listeners) and whose root holds the old or the new path; of two with the same identity and
// root the one with more open documents stays (the earlier one on a tie).
void choose_file_operation_connections(FileOperationKind kind, const std::filesystem::path& old_path, const std::filesystem::path& new_path,
    const std::vector<std::shared_ptr<LanguageConnection>>& connections, ChosenConnections& chosen);

// Tells a chosen connection what happened (a rename carries both paths; a create or delete
// the one path).
void send_file_operation(LanguageConnection& connection, FileOperationKind kind, const std::filesystem::path& old_path,
    const std::filesystem::path& new_path);

// The nested tree of the keys a TypeScript server reads ("js/ts.", "typescript.",
// "javascript.", "editor.tabSize", "editor.insertSpaces") from effective values by full
// dotted key, members in ascending key order.
Json typescript_configuration_tree(const std::map<std::string, Json>& effective);

// Sends `tree_for` of each trusted TypeScript server's folder to it; the session sends it
// on only when it differs from what it sent last.
void push_typescript_configuration(const LanguageServerRegistry& registry,
    const std::function<Json(const std::filesystem::path& folder)>& tree_for);

// Keys a workspace may not set: machine- and application-scoped ones (from the schemas
// by key), then, untrusted, every restricted key.
std::vector<std::string> excluded_workspace_keys(const std::map<std::string, Json>& schemas,
    const std::set<std::string>& restricted, bool trusted);

// What of `value` under `key` an untrusted workspace may set; none for nothing.
std::optional<Json> strip_restricted_keys(const std::set<std::string>& restricted, const std::string& key, const Json& value);

} // namespace app::language
