// The window's side of the menus and searches of the modal surface: the panel menus (the
// pane menu button, Alt+F1 / Alt+F2), Jump To over the pane's listing, Find Files with its
// search on a thread of its own, and the key caps the palette shows. `ModalWindow` holds
// one `MenuWindow`; modal_window.cpp hands the keys, actions and accepts of these kinds here.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_keys.hpp"
#include "app/dialogs/panel_menu.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/panels/text_search.hpp"
#include "base/channel.hpp"
#include "gui/context.hpp"
#include "ui-base/input/state.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;

struct MenuWindow {
    // Jump To: the lower-cased names of the listing it last searched.
    dialogs::JumpMatcher jump;
    // The open panel menu's rows, built when it opened and again when the drives arrive.
    std::vector<dialogs::PanelMenuItem> rows;
    // The mounted drives, listed on a thread of their own each time a Go To menu opens.
    std::vector<std::filesystem::path> drives;
    // Find Files: the search outlives the dialog; `shown` is what the dialog lists.
    std::optional<panels::FileSearchState> search;
    dialogs::FindFilesSearch shown;
    std::uint64_t searches { 0 };
    // A press on the backdrop closed this side's panel menu then: the click that press
    // begins on the pane menu button only finishes closing it.
    std::optional<std::pair<std::size_t, gui::Instant>> closed_by_press;
    // Create Archive: the entries collected when the form opened, and the live fields of
    // the chosen format's text and password options (none for a choice option).
    std::vector<panels::PanelLocation> archive_items;
    std::vector<std::optional<gui::Entity<ui_base::input::state::TextInputState>>> archive_inputs;
    // The palette's key caps by command id, taken when it opened.
    std::map<std::string, std::vector<std::vector<std::string>>> key_caps;
};

// The commands that open these kinds: the panel menus, Jump To, Find Files.
void fill_menu_entry_points(commands::EntryPoints& entries);

// The pane menu button of pane `side` and the panel-menu commands: toggles that pane's
// menu (Go To, mode 0) or opens Jump To (mode 1).
void toggle_panel_menu(Ostrel& ostrel, std::size_t side, std::uint8_t mode, gui::Window& window,
                       gui::Context<Ostrel>& cx);

// A click on pane `side`'s menu button.
void pane_menu_button(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx);

// The surface's text changed: Jump To searches again from the first match.
void menu_input_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// What the surface's views of these kinds read this frame.
void fill_menu_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data);
void fill_menu_lists(Ostrel& ostrel, dialogs::ModalLists& lists);

// A key outcome or a click of these kinds; true when it was one of theirs.
bool menu_key_outcome(Ostrel& ostrel, const dialogs::KeyOutcome& outcome, gui::Window& window,
                      gui::Context<Ostrel>& cx);
bool menu_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                         gui::Context<Ostrel>& cx);

// Find Files: Enter (or "Find") starts a search of the typed pattern below the active
// pane's folder, for the files holding the containing text when one is typed; a running
// one is cancelled first.
void start_file_search(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Tab and Shift+Tab move between the fields of Find Files and Create Archive; true when taken.
bool find_files_field_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                          gui::Context<Ostrel>& cx);
// One report of the Find Files search (the SearchEvent app event); true when something changed.
bool apply_file_search_event(Ostrel& ostrel, const panels::FileSearchEvent& event);
void handle_search_event(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// The mounted drives listed (an app event): they replace the window's list, and an open Go To
// menu shows them.
void apply_mounted_drives(Ostrel& ostrel, std::vector<std::filesystem::path> drives);
// Goes to result `row`: the dialog closes, the active pane shows its folder with the
// cursor on it (a folder is shown itself).
void open_file_search_result(Ostrel& ostrel, std::size_t row, gui::Context<Ostrel>& cx);

// The four items of a pane tab's context menu: "Copy Path", "Open in New Window", "Close"
// and "Close Other Tabs"; each looks its tab up again when chosen.
ui_components::menu::PopupMenu tab_context_menu(gui::WeakEntity<Ostrel> weak, ui_components::menu::PopupMenu menu,
                                                std::size_t pane, std::uint64_t tab_id, gui::App& app);
// Opens a window beside this one whose panes show this window's locations, the pane of
// the tab starting with that tab.
void open_tab_in_new_window(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::App& app);

// Create Archive (create_archive.cpp): the form opened on the marked entries or the cursor
// entry with the first format that creates archives; its format and choice buttons, which
// switch the output's extension; and its accept, which checks the output and starts the
// archive's creation as the window's file operation.
void open_create_archive(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
bool archive_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                            gui::Context<Ostrel>& cx);
void accept_create_archive(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void fill_archive_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data);
// The live option fields the form draws this frame.
void fill_archive_inputs(Ostrel& ostrel, dialogs::SurfaceViewData& data, gui::Window& window, gui::App& app);
// The frame's check: once the form is gone its password fields are emptied and dropped.
bool drop_archive_inputs(Ostrel& ostrel, gui::Window& window, gui::App& app);
// The focus handles of Create Archive's option fields, in order.
std::vector<gui::FocusHandle> archive_field_handles(Ostrel& ostrel, gui::App& app);

// The window's key bindings by command id, as the palette draws them.
std::map<std::string, std::vector<std::vector<std::string>>> palette_key_caps(const gui::App& app);

} // namespace app::window
