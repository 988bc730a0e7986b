// The window's routing of extension commands between its hosts: each host's command catalog,
// the command ids that live elsewhere (told to every host), the choice of the host that runs
// a routed command and the answer's way back. Packed arguments pass through untouched. Hosts
// are known by their sinks, held weakly: a host that is gone drops out at the next upkeep.
// UI thread only; no UI here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/hosts/host_events.hpp"
#include "app/hosts/host_records.hpp"
#include "base/json.hpp"

namespace app::hosts {

class HostSink;

inline constexpr std::string_view host_not_registered = "Command host is no longer registered";
inline constexpr std::string_view command_host_exited = "The command host exited";

class CommandRoutes {
public:
    using Handle = std::weak_ptr<HostSink>;

    struct Entry {
        Handle host;
        Catalog catalog;
    };

    // A host's new catalog replaces its old one at the end of the list; every host is told
    // the commands it can reach elsewhere.
    void on_catalog(const Handle& host, Catalog catalog);
    void on_route(const Handle& host, const RouteEvent& route);
    // A "result" event: {id, value, error}.
    void on_result(const Handle& host, const base::json::Value& event);
    // Drops the entries of hosts that are gone and answers the routes they took with them.
    void upkeep();

    const std::vector<Entry>& entries() const { return m_entries; }
    std::size_t pending_routes() const { return m_pending.size(); }

private:
    struct Pending {
        Handle asking;
        std::uint64_t request { 0 };
        Handle target;
    };

    void send_remote_commands() const;

    std::vector<Entry> m_entries;
    std::map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_routes { 0 };
};

} // namespace app::hosts
