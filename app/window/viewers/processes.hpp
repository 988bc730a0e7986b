// The Processes listing in the window: opening it on a side, refreshing the rows about once
// a second from a snapshot taken on a worker while a Processes tab is shown (the source
// with its user list lives only that long), the process tree toggle, and the commands on
// the process under the cursor (reveal its executable, terminate it after the question).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "app/commands/dispatcher.hpp"
#include "app/panels/processes.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

inline constexpr gui::Duration processes_refresh_interval = std::chrono::seconds(1);

// The window's side of the process list.
struct ProcessesPanels {
    // Present while a Processes tab is shown and no snapshot runs (the snapshot holds it then).
    std::optional<panels::ProcessSource> source;
    std::optional<gui::Instant> last_refresh; // none: due now
    bool in_flight { false };
    // The latest snapshot's processes by (start time, pid).
    std::map<std::pair<std::uint64_t, std::uint32_t>, panels::ProcessEntry> details;
};

// The listing of `side`'s active tab when it is the Processes listing.
panels::ListingState* active_processes_tab(Ostrel& ostrel, std::size_t side);
// Brings `side`'s Processes tab forward, or opens one, and refreshes it now.
void open_processes_panel(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx);
// The next frame refreshes the list.
void mark_processes_due(Ostrel& ostrel);
// The frame duty: starts a snapshot when one is due for a shown Processes tab; releases the
// source when none is shown. True when the window changed.
bool refresh_processes_if_due(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// The process under the cursor of the active side's Processes tab, as last listed.
const panels::ProcessEntry* selected_process(Ostrel& ostrel);
// Between the process tree and the flat list on `side`.
void toggle_process_tree(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx);

// "processes", "refresh", "process-tree", and "open", "view", "trash", "delete-permanently"
// in a Processes tab; filled in after the other commands, whose handlers run elsewhere.
void fill_processes_entry_points(commands::EntryPoints& entries);

} // namespace app::window
