#include "app/window/extensions/host_packages.hpp"

#include <set>
#include <string>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/state/log_store.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace app::window {

using base::json::Value;

Value host_registry_entries(const Ostrel& ostrel)
{
    Value entries = Value::array();
    if (ostrel.vscode && ostrel.vscode->catalog)
        for (const auto& entry : ostrel.vscode->catalog->registry_entries)
            entries.push_back(entry.entry);
    return entries;
}

void hand_over_host_packages(Ostrel& ostrel)
{
    if (!ostrel.vscode)
        return;
    auto& vs = *ostrel.vscode;
    Value entries = host_registry_entries(ostrel);
    if (vs.registry && vs.registry->started()) {
        Value event { { "kind", "registry" }, { "entries", entries }, { "retiring", true } };
        std::set<std::uint64_t> told;
        for (const auto& [id, host] : vs.registry->hosts())
            if (host.sink) {
                host.sink->post(event);
                told.insert(id);
            }
        // What the hosts placed in the bar goes with them, the items of an uninstalled
        // extension too; the extensions that start with the window start again and put theirs back.
        for (const auto& [id, host] : vs.registry->hosts())
            forget_status_host(ostrel.status_items, id);
        vs.registry->retire_hosts([&](std::uint64_t id, const hosts::CommandHost&) { return told.contains(id); });
        // Hosts that never connected are dropped with the rest; the next command starts afresh.
        vs.registry->reset(vs.registry->trusted());
        vs.startup_activated = false;
        vs.filesystems_trust.reset();
        vs.enabled = ostrel.settings.settings.vscode.enabled; // what they heard
    }
    // The enabled extensions whose code runs need a runtime and get a log each.
    std::vector<std::string> running;
    for (const auto& extension : vs.installed)
        if (settings::any_pattern_matches(ostrel.settings.settings.vscode.enabled, extension.identity))
            running.push_back(extension.identity);
    if (!running.empty() || node_runtimes_folder_exists(ostrel))
        ostrel.node_runtimes.refresh_due = true;
    if (const auto& logs = ostrel.workspace.borrow()->logs())
        for (const auto& id : running)
            logs->register_source(id);
}

} // namespace app::window
