/*
 * Keeps the running language servers in two tables, folder servers by server id and scope and tree
 * servers by root. Both start methods prune, look up and only then spawn, and what they return is
 * shared with the table, so a caller may still hold a connection the registry has dropped. The
 * tables have no lock of their own, so calls on one registry must not overlap between threads. The
 * free functions work from the tables or lists of connections to route file operations and
 * configuration, and settle which settings a workspace may supply.
 */
#include "app/language/registry.hpp"

#include <thread>

#include "base/file_uri.hpp"
#include "base/fs.hpp"

namespace app::language {

LanguageServerRegistry::LanguageServerRegistry(LogSink log, EventSink events, Clock clock)
    : m_log(std::move(log))
    , m_events(std::move(events))
    , m_clock(std::move(clock))
{
}

// The two seconds cover all servers together, so closing does not take longer with more of them.
LanguageServerRegistry::~LanguageServerRegistry() { stop_all(std::chrono::seconds(2)); }

std::shared_ptr<LanguageConnection> LanguageServerRegistry::start_server(const std::string& server_id, const WorkspaceScope& scope,
    const std::function<ServerLaunch()>& launch)
{
    // Must come before the lookup: a connection that has ended stays in the table until pruned and
    // would otherwise be found and returned.
    prune_idle();
    ServerKey key { server_id, scope };
    if (auto found = m_servers.find(key); found != m_servers.end())
        return found->second;
    // `launch` runs just when a new process is needed. Both tables draw on one counter, so a
    // folder server and a tree server never share a serial; the first gets 1.
    auto connection = spawn_language_server(++m_next_serial, server_id, launch(), scope, m_log, m_events, m_clock);
    m_servers[key] = connection;
    return connection;
}

std::shared_ptr<LanguageConnection> LanguageServerRegistry::start_tree_server(const std::string& root, const std::string& server_id,
    const WorkspaceScope& scope, const std::function<ServerLaunch()>& launch)
{
    prune_idle();
    // The root alone is the key. A second call with the same root gets the existing connection
    // even if it names another server id or scope.
    if (auto found = m_tree_servers.find(root); found != m_tree_servers.end())
        return found->second;
    auto connection = spawn_language_server(++m_next_serial, server_id, launch(), scope, m_log, m_events, m_clock);
    m_tree_servers[root] = connection;
    return connection;
}

std::vector<std::shared_ptr<LanguageConnection>> LanguageServerRegistry::stop_tree_servers()
{
    std::vector<std::shared_ptr<LanguageConnection>> stopped;
    for (auto& [root, connection] : m_tree_servers) {
        connection->stop();
        // Copied out before the table is cleared, so that the caller, as stop_all does, can still
        // wait for the processes to end.
        stopped.push_back(connection);
    }
    m_tree_servers.clear();
    return stopped;
}

std::vector<std::shared_ptr<LanguageConnection>> LanguageServerRegistry::stop_servers_of(const std::string& server_id)
{
    std::vector<std::shared_ptr<LanguageConnection>> stopped;
    // Both tables, the tree servers first, as stop_all takes them.
    auto stop_in = [&](auto& table) {
        // The predicate does the work as well as the choosing: it must stop and copy the
        // connection before returning true, because the erase then drops the table's pointer.
        std::erase_if(table, [&](const auto& entry) {
            if (entry.second->server_id() != server_id)
                return false;
            entry.second->stop();
            stopped.push_back(entry.second);
            return true;
        });
    };
    stop_in(m_tree_servers);
    stop_in(m_servers);
    return stopped;
}

std::vector<std::shared_ptr<LanguageConnection>> LanguageServerRegistry::retire_servers(
    const std::function<bool(const ServerKey&, const LanguageConnection&)>& which)
{
    std::vector<std::shared_ptr<LanguageConnection>> retired;
    std::erase_if(m_servers, [&](const auto& entry) {
        // Connections that have already ended are passed over without asking `which`; they stay
        // for prune_idle to remove.
        if (!entry.second->running() || !which(entry.first, *entry.second))
            return false;
        retired.push_back(entry.second);
        return true;
    });
    // The thread holds its own shared pointers and nothing of the registry, so it may outlive it.
    // It is detached so that the caller does not wait.
    if (!retired.empty())
        std::thread([waiting = retired] {
            // The waits run one after another: with three servers that do not end, the third is
            // stopped after about fifteen seconds.
            for (const auto& connection : waiting)
                if (!connection->wait_until_ended(std::chrono::seconds(5)))
                    connection->stop();
        }).detach();
    return retired;
}

void LanguageServerRegistry::prune_idle()
{
    // Read once, so both tables are judged against the same instant.
    base::Instant now = m_clock();
    for (auto it = m_tree_servers.begin(); it != m_tree_servers.end();) {
        auto& connection = *it->second;
        // A deadline equal to now has passed. Without a deadline, or with a document open, a
        // running server stays.
        if (!connection.running() || (connection.open_documents == 0 && connection.idle_deadline && *connection.idle_deadline <= now)) {
            // `connection` refers into the entry, so the stop has to come before the erase.
            connection.stop();
            it = m_tree_servers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_servers.begin(); it != m_servers.end();) {
        auto& connection = *it->second;
        auto current = m_current_scopes.find(it->first.server_id);
        bool is_current = current != m_current_scopes.end() && current->second == it->first.scope;
        // Being current shields a server from idleness alone. If a server id has scopes A and B,
        // both idle past their deadlines, and A is current, B is stopped and A stays; were A no
        // longer running, it would go too.
        bool idle = connection.open_documents == 0 && connection.idle_deadline && *connection.idle_deadline <= now && !is_current;
        if (!connection.running() || idle) {
            connection.stop();
            it = m_servers.erase(it);
        } else {
            ++it;
        }
    }
}

void LanguageServerRegistry::set_current_scope(const std::string& server_id, const WorkspaceScope& scope)
{
    // One scope is held per server id, so setting a new one takes the shield from the previous
    // scope at the next prune.
    m_current_scopes[server_id] = scope;
}

bool LanguageServerRegistry::has_busy_language_servers() const
{
    for (const auto& [key, connection] : m_servers) {
        // The running test matters because an ended connection can still be in the table with its
        // document count above zero.
        if (connection->running() && connection->open_documents > 0)
            return true;
    }
    for (const auto& [root, connection] : m_tree_servers) {
        if (connection->running() && connection->open_documents > 0)
            return true;
    }
    return false;
}

void LanguageServerRegistry::stop_all(std::chrono::milliseconds bound)
{
    // Every server is told to stop before the first wait, so that they shut down side by side.
    std::vector<std::shared_ptr<LanguageConnection>> all = stop_tree_servers();
    for (auto& [key, connection] : m_servers) {
        connection->stop();
        all.push_back(connection);
    }
    // One deadline serves all the waits. With a bound of 2000 ms, if the first server takes 1500,
    // the second has 500 left. Real time is used here, not the registry's own clock.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (auto& connection : all) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed the difference is negative, so it is raised to zero and the
        // remaining servers are checked without further delay.
        connection->wait_until_ended(std::max(left, std::chrono::milliseconds(0)));
    }
    // With both tables empty, a later call, such as the destructor's, has nothing left to stop or
    // wait for.
    m_servers.clear();
}

// ---- Configuration ---------------------------------------------------------------------

namespace {

bool pushed_key(const std::string& key)
{
    for (std::string_view prefix : { "js/ts.", "typescript.", "javascript." }) {
        // `compare` on a key shorter than the prefix compares what there is and finds it unequal.
        // The prefixes end in a dot, so "typescriptreact.x" does not match.
        if (key.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return key == "editor.tabSize" || key == "editor.insertSpaces";
}

} // namespace

Json typescript_configuration_tree(const std::map<std::string, Json>& effective)
{
    Json tree = Json::object();
    for (const auto& [key, value] : effective) {
        if (!pushed_key(key))
            continue;
        // Walks down one object per dotted segment: "typescript.format.enable" with true gives
        // {"typescript": {"format": {"enable": true}}}. The slash in "js/ts" does not split.
        Json* at = &tree;
        std::size_t from = 0;
        for (;;) {
            std::size_t dot = key.find('.', from);
            std::string segment = key.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
            if (dot == std::string::npos) {
                (*at)[segment] = value;
                break;
            }
            Json& next = (*at)[segment];
            // A plain value in the way gives up its place. With "typescript.a" = 1 and
            // "typescript.a.b" = 2 the map yields the shorter key first, and the result holds
            // {"a": {"b": 2}}. An object there is kept and added to.
            if (!next.is_object())
                next = Json::object();
            at = &next;
            from = dot + 1;
        }
    }
    return tree;
}

namespace {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // A path with a trailing slash iterates with an empty last element, which is dropped. The
    // comparison is purely textual, so "/w/../w" and "/w" count as different.
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> out;
        for (const auto& part : path)
            if (!part.empty())
                out.push_back(part);
        return out;
    };
    return components(a) == components(b);
}

} // namespace

std::vector<std::shared_ptr<LanguageConnection>> connections_serving_folder(const LanguageServerRegistry& registry,
    const std::filesystem::path& folder)
{
    std::vector<std::shared_ptr<LanguageConnection>> out;
    // Tree servers are not looked at, and a connection that has ended but is not yet pruned is
    // still listed.
    for (const auto& [key, connection] : registry.servers())
        if (!key.scope.single_file && same_folder(key.scope.folder, folder))
            out.push_back(connection);
    return out;
}

namespace {

bool wants(const LanguageConnection& connection, FileOperationKind kind)
{
    // A language host is judged by its listeners alone. The answer is worked out while the lock is
    // held, since the flags may change on another thread.
    if (connection.host_state) {
        std::lock_guard lock(connection.host_state->mutex);
        return kind == FileOperationKind::Create   ? connection.host_state->create_listeners
            : kind == FileOperationKind::Delete ? connection.host_state->delete_listeners
                                                : connection.host_state->rename_listeners;
    }
    // Without a host state, `file_operations` must be set, as it is dereferenced unchecked.
    std::lock_guard lock(connection.file_operations->mutex);
    return kind == FileOperationKind::Create   ? connection.file_operations->create
        : kind == FileOperationKind::Delete ? connection.file_operations->remove
                                            : connection.file_operations->rename;
}

} // namespace

void choose_file_operation_connections(FileOperationKind kind, const std::filesystem::path& old_path, const std::filesystem::path& new_path,
    const std::vector<std::shared_ptr<LanguageConnection>>& connections, ChosenConnections& chosen)
{
    for (const auto& connection : connections) {
        if (!connection->running() || !wants(*connection, kind))
            continue;
        // One path inside the root is enough: a rename that moves a file out of one root into
        // another concerns the servers of both.
        if (!base::path_lies_within(old_path, connection->root()) && !base::path_lies_within(new_path, connection->root()))
            continue;
        // `try_emplace` leaves an existing entry alone. If that entry has 2 open documents, a
        // rival with 2 changes nothing and one with 3 takes its place.
        auto [at, added] = chosen.try_emplace({ connection->server_id(), connection->root() }, connection);
        if (!added && connection->open_documents > at->second->open_documents)
            at->second = connection;
    }
}

void send_file_operation(LanguageConnection& connection, FileOperationKind kind, const std::filesystem::path& old_path,
    const std::filesystem::path& new_path)
{
    auto old_uri = base::path_to_file_uri(old_path);
    auto new_uri = base::path_to_file_uri(new_path);
    // Both paths must convert, even for a create or delete, which sends just the old one, so
    // callers have to pass a usable path in both places.
    if (!old_uri || !new_uri)
        return;
    // A failed send is dropped on purpose; these are notices, and the file operation does not
    // depend on them.
    if (kind == FileOperationKind::Rename)
        (void)connection.send(message::FileRenamed { *old_uri, *new_uri });
    else if (kind == FileOperationKind::Create)
        (void)connection.send(message::FilesCreated { { *old_uri } });
    else
        (void)connection.send(message::FilesDeleted { { *old_uri } });
}

void push_typescript_configuration(const LanguageServerRegistry& registry, const std::function<Json(const std::filesystem::path&)>& tree_for)
{
    for (const auto& [key, connection] : registry.servers()) {
        // An untrusted folder's server is skipped altogether and not sent a reduced tree.
        if ((key.server_id != "ostrel.typescript" && key.server_id != "ostrel.projected-typescript") || !key.scope.trusted)
            continue;
        (void)connection->send(message::WorkspaceConfiguration { tree_for(key.scope.folder) });
    }
    // A tree's server reads the user's values (its folder has no settings of its own).
    for (const auto& [root, connection] : registry.tree_servers())
        if (connection->server_id() == "ostrel.typescript")
            (void)connection->send(message::WorkspaceConfiguration { tree_for(connection->root()) });
}

std::vector<std::string> excluded_workspace_keys(const std::map<std::string, Json>& schemas, const std::set<std::string>& restricted, bool trusted)
{
    std::vector<std::string> out;
    for (const auto& [key, schema] : schemas) {
        // A schema that is not an object gives the end iterator, so the next test passes over it.
        auto scope = schema.is_object() ? schema.find("scope") : schema.end();
        if (scope != schema.end() && scope->is_string() && (*scope == "machine" || *scope == "application"))
            out.push_back(key);
    }
    // Appended without merging, so a restricted key that is also machine-scoped appears twice.
    if (!trusted)
        out.insert(out.end(), restricted.begin(), restricted.end());
    return out;
}

std::optional<Json> strip_restricted_keys(const std::set<std::string>& restricted, const std::string& key, const Json& value)
{
    bool inside = false;
    for (const auto& r : restricted) {
        // Refuses the restricted key itself and what lies beneath it. The dot test keeps to whole
        // segments: "a.b" blocks "a.b.c" but not "a.bc".
        if (r == key || (key.size() > r.size() && key.compare(0, r.size(), r) == 0 && key[r.size()] == '.'))
            return std::nullopt;
        // A restricted key lies somewhere below this one, so the value has to be taken apart.
        if (r.size() > key.size() && r.compare(0, key.size(), key) == 0 && r[key.size()] == '.')
            inside = true;
    }
    if (!inside)
        return value;
    // A plain value here would replace the whole object that holds the restricted key, so it is
    // refused.
    if (!value.is_object())
        return std::nullopt;
    Json out = Json::object();
    // With "a.b" restricted, key "a" and value {"b": 1, "c": 2} give {"c": 2}. If "b" is the sole
    // member the result is an empty object, not none.
    for (const auto& [name, member] : value.items()) {
        if (auto kept = strip_restricted_keys(restricted, key + "." + name, member))
            out[name] = std::move(*kept);
    }
    return out;
}

} // namespace app::language
