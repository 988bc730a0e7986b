/*
 * Keeps one catalog per host and carries a command from the host that asks to another that offers
 * it. on_route picks the target, files the request in m_pending under a number of its own and
 * posts invokeCommand; on_result finds the request by that number and answers under the asker's
 * own id. When on_catalog or upkeep changes the list, the reachable command names are announced
 * again.
 */
#include "app/hosts/command_routes.hpp"

#include <limits>
#include <set>

#include "app/hosts/command_host.hpp"

namespace app::hosts {

using base::json::Value;

namespace {

// Compares ownership rather than locked pointers, so handles to one host still match after it has
// gone, while two different expired hosts stay distinct.
bool same_host(const CommandRoutes::Handle& a, const CommandRoutes::Handle& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

bool alive(const CommandRoutes::Handle& handle) { return !handle.expired(); }

// An event for an expired handle is dropped silently, so callers need not test it first.
void post(const CommandRoutes::Handle& handle, Value event)
{
    if (auto sink = handle.lock())
        sink->post(std::move(event));
}

// Whether `path` lies inside `root`, component by component.
bool inside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    // Whole components are compared: /w/app holds /w/app/src and itself, but not /w/apple.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

} // namespace

void CommandRoutes::on_catalog(const Handle& host, Catalog catalog)
{
    // Erasing first keeps a single entry per host, which on_route relies on to find the asker.
    std::erase_if(m_entries, [&](const Entry& entry) { return same_host(entry.host, host); });
    m_entries.push_back(Entry { host, std::move(catalog) });
    send_remote_commands();
}

void CommandRoutes::send_remote_commands() const
{
    for (const auto& entry : m_entries) {
        // The set folds a command offered by several hosts into one name. A host with no peers of
        // its trust gets an empty list, which withdraws earlier names.
        std::set<std::string> names;
        for (const auto& other : m_entries)
            if (!same_host(other.host, entry.host) && other.catalog.trusted == entry.catalog.trusted)
                names.insert(other.catalog.commands.begin(), other.catalog.commands.end());
        Value list = Value::array();
        for (const auto& name : names)
            list.push_back(name);
        post(entry.host, Value { { "kind", "remoteCommands" }, { "names", std::move(list) } });
    }
}

void CommandRoutes::on_route(const Handle& host, const RouteEvent& route)
{
    const Entry* asking = nullptr;
    for (const auto& entry : m_entries)
        if (same_host(entry.host, host))
            asking = &entry;
    if (!asking) {
        post(host, Value { { "kind", "commandResponse" }, { "id", route.id }, { "error", host_not_registered } });
        return;
    }
    std::optional<std::filesystem::path> path = route.path;
    // Without a path of its own, the request is judged from the asking host's root.
    if (!path && asking->catalog.root)
        path = std::filesystem::path(*asking->catalog.root);
    const Entry* best = nullptr;
    std::uint64_t best_score = 0;
    for (const auto& entry : m_entries) {
        if (!alive(entry.host) || same_host(entry.host, host) || entry.catalog.trusted != asking->catalog.trusted
            || !entry.catalog.commands.contains(route.command))
            continue;
        // A host without a language stays at 0, the fallback below any root or document match.
        std::uint64_t score = 0;
        if (entry.catalog.language) {
            if (route.uri && entry.catalog.documents.contains(*route.uri)) {
                score = std::numeric_limits<std::uint64_t>::max();
            } else {
                if (!entry.catalog.root || !path)
                    continue;
                std::filesystem::path root(*entry.catalog.root);
                if (!inside(*path, root))
                    continue;
                // Deeper roots score higher: for /w/app/src, root /w gives 2 + 1 = 3 and /w/app
                // gives 3 + 1 = 4.
                score = std::uint64_t(std::distance(root.begin(), root.end())) + 1;
            }
        }
        // Equal scores: the later catalog wins.
        if (!best || score >= best_score) {
            best = &entry;
            best_score = score;
        }
    }
    if (!best) {
        post(host, Value { { "kind", "commandResponse" }, { "id", route.id }, { "missing", true } });
        return;
    }
    // Request ids are chosen by each asker and may coincide between hosts, so the target sees this
    // counter instead.
    std::uint64_t id = ++m_routes;
    m_pending.insert_or_assign(id, Pending { host, route.id, best->host });
    post(best->host, Value { { "kind", "invokeCommand" }, { "id", id }, { "command", route.command }, { "args", route.args } });
}

void CommandRoutes::on_result(const Handle& host, const Value& event)
{
    auto id = event.find("id");
    if (id == event.end() || !(id->is_number_integer() && id->get<std::int64_t>() >= 0))
        return;
    auto pending = m_pending.find(id->get<std::uint64_t>());
    // Only the host the command was sent to may answer it; a second answer finds no route left.
    if (pending == m_pending.end() || !same_host(pending->second.target, host))
        return;
    Pending route = std::move(pending->second);
    m_pending.erase(pending);
    auto member = [&](const char* name) {
        auto found = event.find(name);
        return found == event.end() ? Value(nullptr) : *found;
    };
    post(route.asking,
         Value { { "kind", "commandResponse" }, { "id", route.request }, { "value", member("value") }, { "error", member("error") } });
}

void CommandRoutes::upkeep()
{
    auto before = m_entries.size();
    std::erase_if(m_entries, [](const Entry& entry) { return !alive(entry.host); });
    if (m_entries.size() != before)
        send_remote_commands();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // With the asker gone nobody waits for the answer, so this is tested before the target.
        if (!alive(it->second.asking)) {
            it = m_pending.erase(it);
        } else if (!alive(it->second.target)) {
            post(it->second.asking,
                 Value { { "kind", "commandResponse" }, { "id", it->second.request }, { "error", command_host_exited } });
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace app::hosts
