// Extensions' file decorations in the panels: a host's "fileDecorations" events (register,
// update, remove) go into the window's providers, the rows of both panes draw the badge of
// each entry, and the frame tells each provider's host which of its paths the panes show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/panel-view/file_panel.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

// Applies one event of the host `host_key` (posting back through `sink` while it lives);
// a malformed one changes nothing and is logged. Both panes draw again.
void apply_file_decorations_event(Ostrel& ostrel, std::uint64_t host_key, const std::shared_ptr<hosts::HostSink>& sink,
    const base::json::Value& event, gui::Context<Ostrel>& cx);

// What the row of `entry` in `folder` draws; records its path as shown by the pane whose
// render asks.
std::optional<panel_view::FileBadge> file_badge_of(
    Ostrel& ostrel, const panels::PanelLocation& folder, const panels::FolderEntry& entry);

// The frame's report of visible paths to the providers' hosts; providers of hosts that went
// are dropped.
void sync_file_decorations(Ostrel& ostrel);

} // namespace app::window
