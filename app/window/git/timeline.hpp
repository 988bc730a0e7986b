// The Timeline dialog: "Timeline: Show File History" for the file under the cursor and
// "Timeline: Show Workspace History" for the active folder's workspace. The hosts whose
// folder holds the target (with the trust the target has) are told to open, page and close
// the view (`git::sync_timeline_hosts`, every frame while it is open); their "timeline"
// events fill it, one section per source with its entries and a "Load more" row. Keys: Up
// and Down move, Enter runs the entry's own command (or loads more), Shift+F10 or the Menu
// key lists the entry's "timeline/item/context" commands, typing filters the entries,
// Escape closes (or goes back from the command list). An entry shows its icon before its label
// and its tip (Markdown) under the pointer, and the highlighted entry's tip below the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/dialogs/icon_pictures.hpp"
#include "app/git/host_bridges.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/keystroke.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct TimelineWindow {
    std::optional<git::TimelineView> view;
    std::size_t highlighted { 0 };
    // The entry whose commands are listed, with those commands.
    struct Menu {
        std::size_t row { 0 };
        std::vector<git::TimelineMenuEntry> entries;
        std::size_t highlighted { 0 };
    };
    std::optional<Menu> menu;
    // The window's icon pictures (`window_icon_pictures`).
    std::shared_ptr<dialogs::IconPictures> pictures;
};

// One selectable row of the dialog: an entry of a source, or a source's "Load more".
struct TimelineRow {
    std::size_t participant { 0 };
    std::uint64_t handle { 0 };
    std::optional<std::size_t> item; // none: "Load more"
};
// The rows in their order, entries that do not hold `query` (in label or description, case
// ignored) left out.
std::vector<TimelineRow> timeline_rows(const git::TimelineView& view, std::string_view query);

// The window's icon pictures by path (timeline entries, quick-input buttons), read and decoded
// off the UI thread; a decoded one draws the window again. Made with the first ask.
dialogs::IconPictures& window_icon_pictures(Ostrel& ostrel, gui::Context<Ostrel>& cx);

void fill_timeline_entry_points(commands::EntryPoints& entries);
// Opens the dialog on `target` (a second one closes the first).
void open_timeline(Ostrel& ostrel, const std::filesystem::path& target, bool workspace, gui::Window& window,
                   gui::Context<Ostrel>& cx);
// A host's "timeline" event; events of another view, or malformed ones, change nothing.
void apply_timeline_window_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                                 gui::Context<Ostrel>& cx);
// Every frame: hosts join and leave the open view; a dialog that closed tells its hosts.
bool sync_timeline_view(Ostrel& ostrel);
// Activates row `row` of the dialog (its entry's command, or the next page).
void activate_timeline_row(Ostrel& ostrel, std::size_t row);
bool timeline_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> timeline_body(Ostrel& ostrel, gui::Window& window,
                                                                                 gui::Context<Ostrel>& cx);

} // namespace app::window
