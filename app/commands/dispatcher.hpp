// The command dispatcher: the one place where a command id becomes an effect in a window.
// Every entry point (key bindings, palette, menus, toolbar, listing buttons) ends here. It
// gates ids while an overlay shows, serves the movement and marking ids of listing panels
// before the availability check, asks the availability check, and then runs the general
// commands: those of the command layer itself (cursor, marking, history, keystroke overlay,
// status texts) here, every other one through `EntryPoints`, the table that the folders
// owning dialogs, operations, editors and so on fill in. An id without an entry shows a
// visible "not available yet" notice rather than doing nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/availability.hpp"
#include "app/commands/cursor.hpp"
#include "app/commands/keystrokes.hpp"
#include "app/panels/location_list.hpp"

namespace app::commands {

// What the overlay gate reads.
struct OverlayState {
    bool modal_open { false };
    bool panel_menu_open { false }; // the open modal is the panel menu
    bool prompt_queued { false };
    bool operation_or_save_running { false };

    bool has_overlay() const { return modal_open || prompt_queued || operation_or_save_running; }
    bool has_pending_prompt() const { return prompt_queued || (!modal_open && operation_or_save_running); }
};

// A listing panel (Processes, Temporary Panel, extension listings, Selection Inspector) as
// the movement and marking ids see it.
class ListingPanelCursor {
public:
    virtual ~ListingPanelCursor() = default;
    virtual std::size_t row_count() const = 0;
    virtual std::size_t cursor() const = 0;
    // With extend, selects the range from the panel's anchor to `row`.
    virtual void move_to(std::size_t row, bool extend) = 0;
    virtual void toggle_current() = 0;
    virtual void select_all() = 0;
    // The Processes list has no selection: only the cursor moves.
    virtual bool is_processes() const = 0;
};

// The window as the dispatcher sees it; `app/window` implements it over `Ostrel`.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    virtual OverlayState overlay() const = 0;
    virtual CommandStateSnapshot snapshot() const = 0;
    virtual ExtensionCommandFacts extension_facts() const { return {}; }

    // The current column of the active pane's folder tab, and the id of that tab's list.
    virtual panels::FolderView* active_folder_view() = 0;
    virtual panels::LocationList* active_location_list() = 0;
    virtual PageGeometry page_geometry() const = 0;
    virtual RangedMarking& ranged_marking() = 0;
    virtual ListingPanelCursor* active_listing_panel() { return nullptr; }
    // Moves the pane of `list` to `location` (the history step records nothing itself).
    virtual void navigate_columns(panels::LocationList& list, const panels::PanelLocation& location) = 0;
    // Columns presentation: the folder under the current column's cursor becomes the next
    // column (the columns after it go when the cursor is on no folder).
    virtual void refresh_columns() { }
    // The active pane's current column changed: the strip follows and the session is saved.
    virtual void columns_moved() { redraw_active_pane(); }

    virtual KeystrokeOverlay& keystroke_overlay() = 0;
    virtual void set_status(std::string text) = 0;
    virtual void show_notice(std::string title, std::string message) = 0;
    virtual void redraw() = 0;
    // A change that only the active pane shows (its cursor, its marks).
    virtual void redraw_active_pane() { redraw(); }
};

using CommandHandler = std::function<void(CommandHost&)>;

// The commands that other folders carry out, by id. A folder that brings a command fills
// its row when the window is built: `entry_points.set("copy", …)`.
class EntryPoints {
public:
    void set(std::string_view id, CommandHandler handler) { m_handlers.insert_or_assign(std::string(id), std::move(handler)); }
    const CommandHandler* find(std::string_view id) const
    {
        auto found = m_handlers.find(id);
        return found == m_handlers.end() ? nullptr : &found->second;
    }
    // "vscode:…" ids, and ids declared by the window's extension manifests.
    CommandHandler extension_command;
    std::function<void(CommandHost&, std::string_view id)> run_extension;

private:
    std::map<std::string, CommandHandler, std::less<>> m_handlers;
};

inline constexpr std::string_view not_available_title = "Not Available Yet";
// "{title} is not available yet."
std::string not_available_message(std::string_view title);

// The ids this layer runs itself, before the entry points.
bool is_builtin_handled(std::string_view id);

void dispatch_command(CommandHost& host, const EntryPoints& entry_points, std::string_view id);

} // namespace app::commands
