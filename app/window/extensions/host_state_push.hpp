// The window's state as every extension host mirrors it, command hosts and language hosts
// alike: two settings, the registry of extensions, the workspace folders and grants, focus
// and theme, the panes' tabs with the visible text editors. At most every 40 ms each host
// hears what changed since its last push, and the comparison of two editors is kept current
// and answered from here, after the hosts heard its result.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

// What one host was last sent. A host that restarts has a new sink, so a new record, and
// hears everything once more.
struct HostPushRecord {
    std::weak_ptr<hosts::HostSink> host;
    std::optional<std::string> root {}; // the root last announced in "folders"
    bool registry_sent { false };
    std::optional<base::json::Value> values {};       // of "environment"
    std::optional<base::json::Value> window_state {}; // "windowState" as sent
    // "editors" as built before selections, ranges and snapshots were added: what the cheap
    // members say decides whether the expensive ones are made at all.
    std::optional<base::json::Value> editors {};
    std::map<std::uint64_t, std::string> revisions {}; // editor id → revision whose snapshot it has
};

// Hosts of this workspace root announce it again with the next push (its folders changed).
void forget_announced_root(Ostrel& ostrel, const std::string& root);

// The frame's push; `focused` is the window's keyboard focus.
void push_host_state(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
