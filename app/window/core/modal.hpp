// The window's modal surface and what the window does for it (see modal_window.cpp).
#pragma once

#include <optional>

#include "app/commands/palette.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/window/core/held.hpp"
#include "app/window/core/menus.hpp"
#include "gui/context.hpp"
#include "gui/focus.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"

namespace app::window {

class Ostrel;
struct SuggestionWindow;
OSTREL_ROOM_RECORD(SuggestionWindow);

struct ModalWindow {
    dialogs::ModalSurface surface;
    dialogs::SurfaceViewData data;
    // The surface's text field, made the first time a dialog with input opens.
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> input;
    // Find Files' "Containing text" field, made the first time the form opens.
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> second_input;
    gui::Subscription subscription;
    // The palette's entries, built again only when its text or the window's state changes.
    commands::PaletteCache palette;
    // The panel menus, Jump To and Find Files.
    MenuWindow menus;
    // The collection ids behind the rows of the "Open Saved Collection" pick.
    std::vector<std::int64_t> collection_ids;
    // The suggestion list under the path field of the open prompt.
    RecordBox<SuggestionWindow> held_suggestions;
    SuggestionWindow& suggestions { *held_suggestions };
    // The Remote Connections form's live fields, by field number, while the form shows.
    std::vector<std::optional<gui::Entity<ui_base::input::state::TextInputState>>> remote_inputs;
    std::vector<gui::Subscription> remote_subscriptions;
    // The overlay layer's own focus (key context "Modal"): it holds the keys while a dialog,
    // a notice or a progress shows and none of its fields has them, so that no view behind
    // it takes a key; made with the window's other focus handles.
    std::optional<gui::FocusHandle> focus;
    // What held the keys when the layer took them, given them back once nothing shows.
    std::optional<gui::FocusId> focus_return;
};

// Opening a kind with a text field: the field is made once, given `text` (empty unless a
// kind starts with one), and takes the focus.
void open_modal_input(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx, std::string text = {});
// Replaces the field's text while its kind stays open.
void set_modal_input(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx, std::string text);
// The keys go back to the active pane; to the window's root while the panels are hidden, so
// that the window's own keys still work when nothing else is shown.
void focus_active_pane(Ostrel& ostrel, gui::Window& window);

void open_command_palette(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Opens a dialog with the surface's text field, emptied and focused.
void open_modal_with_input(Ostrel& ostrel, dialogs::ModalState state, gui::Window& window, gui::Context<Ostrel>& cx);
// The surface above the panels, or none while nothing is open.
std::optional<gui::AnyElement> render_modal_layer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The layer above the panels that holds the dialogs, the notices and the progress of a running
// operation (`layers`, bottom first) and keeps the focus inside itself; none when empty.
std::optional<gui::AnyElement> render_overlay_layer(Ostrel& ostrel, std::vector<gui::AnyElement> layers);
// Whether a dialog, a notice or the progress of a running file operation shows. A save's
// short "Saving File" is none: the keys it holds back stay with the editor being saved.
bool overlay_holds_keys(const Ostrel& ostrel);
// Whether the keys sit with a view behind a dialog, a notice or a progress that shows now
// (the last drawn frame says where the focus is).
bool keys_behind_overlay(const Ostrel& ostrel, const gui::Window& window);
// While one shows, the keys go from a view behind it to the layer; once none shows, a layer
// that still holds them gives them back to what had them (the active pane when that is gone).
void keep_keys_in_overlay(Ostrel& ostrel, gui::Window& window, gui::App& app);
// A key press while the surface is open; true when the surface took it.
bool modal_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
