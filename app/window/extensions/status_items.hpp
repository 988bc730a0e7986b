// The status items extension hosts place in the bottom bar: a host's "status" window event
// ({"kind": "status", "handle", "value"}) replaces the item of that host and handle (an event
// without a value removes it), the list stays in its order (higher priority first, then the
// lower handle), and a click on a clickable item, or on an allowed "command:" link of its
// Markdown tooltip, goes back to its host as {"kind": "statusClick", "handle", "link",
// "revision"} while that host is there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chrome/bottom_bar.hpp"
#include "app/chrome/status_items.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct WindowStatusItems {
    std::vector<chrome::StatusItem> items;
    // Where each host's window events go; a host that has gone has none.
    std::map<std::uint64_t, std::function<void(nlohmann::json)>> hosts;
    // The sink of each host that placed items, held weakly: once the host has ended (or was
    // retired with an extension that went), its items leave the bar with it.
    std::map<std::uint64_t, std::weak_ptr<const hosts::HostSink>> sinks;
};

// Takes away the items of `host` and what the window kept to answer it.
void forget_status_host(WindowStatusItems& status, std::uint64_t host);
// Takes away the items of every host whose sink has gone; true when an item went.
bool drop_status_items_of_ended_hosts(WindowStatusItems& status);

// Applies one "status" event of `host`; a malformed one changes nothing and says why.
base::Result<void> apply_status_event(WindowStatusItems& status, std::uint64_t host, const nlohmann::json& event);
// The click of the item at `index`, with the tooltip link that was followed.
void send_status_click(const WindowStatusItems& status, std::size_t index, std::optional<std::string> link);
// The items of both sides, into the bottom bar.
void fill_status_items(Ostrel& ostrel, chrome::BottomBarInput& bar, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
