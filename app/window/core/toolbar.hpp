// The window's context toolbar: the row under the title bar drawn from the window's toolbar
// settings, its command state and the command table (titles, enabled states, bindings from
// the binding table kept per keymap version and key-context stack); its clicks run through
// the dispatcher; the display mode and the customiser's layouts are saved through the
// profile mutation that writes only the `toolbar` member of settings.json.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/chrome/toolbar_model.hpp"
#include "app/chrome/toolbar_view.hpp"
#include "app/commands/availability.hpp"
#include "app/commands/dispatcher.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/key_context.hpp"
#include "gui/keystroke.hpp"
#include "gui/scroll.hpp"

namespace app::settings {
class ProfileSettings;
} // namespace app::settings

namespace app::window {

class Ostrel;

// Everything the toolbar row is drawn from: when it is what the row last showed, a change of
// the window object (a cursor step) leaves the row's last output as it is.
struct ToolbarShown {
    commands::CommandStateSnapshot snapshot;
    std::uint64_t settings_revision { 0 };
    std::uint64_t keymap_version { 0 };
    std::vector<gui::KeyContext> context_stack;
    float content_width { 0 };
    float font_size { 0 };
    std::size_t presentation { 0 };
    bool overlay_open { false };
    bool alt_held { false };
    bool operator==(const ToolbarShown&) const = default;
};

struct ToolbarWindow {
    chrome::ToolbarBindingTable bindings;
    // What the row showed when it last rendered, and its items as packed then (kept while
    // those facts stay: a hover re-renders the row with the same ones).
    std::optional<ToolbarShown> shown;
    std::optional<chrome::PackedToolbar> packed;
    // The active pane changed: the next render of the window object looks whether the row
    // shows something else now.
    bool check_pending { false };
    // The customiser's working copy while its modal is open.
    std::optional<chrome::ToolbarEditor> editor;
    // Its keyboard side: the highlighted chip and choice, the lists' focus and scroll.
    chrome::CustomiserCursor cursor;
    std::optional<gui::FocusHandle> strip_focus;
    std::optional<gui::FocusHandle> choices_focus;
    gui::ScrollHandle strip_scroll;
    gui::ScrollHandle choices_scroll;
};

// The toolbar row for this frame (an empty element in the "hidden" mode).
gui::AnyElement render_toolbar_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Whether the row shows something else now than when it last rendered.
bool toolbar_changed(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Draws the toolbar again when Alt is pressed or let go, for its binding badges.
void redraw_toolbar_on_alt(gui::Div& root, gui::Context<Ostrel>& cx);

// The window's context word now.
std::string window_toolbar_context(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The customiser ("Customize Toolbar…"): opened on the window's settings and context word,
// edited in the window's copy, saved by "Done" (the modal stays open when the write fails).
void open_toolbar_customiser(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
bool customiser_open(const Ostrel& ostrel);
void save_toolbar_customiser(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The customiser's body for the modal surface; empty while another kind is open.
std::function<std::vector<gui::AnyElement>(gui::AnyElement filter)> toolbar_customiser_body(Ostrel& ostrel, gui::Window& window,
                                                                                            gui::Context<Ostrel>& cx);
// A key press while the customiser is open: the lists' keys (Up and Down between the
// strip, the filter and the choices; Enter or Space adds the highlighted choice or removes
// the highlighted chip; Delete removes it; Ctrl+Left and Ctrl+Right move it). True when
// the customiser took the key; the filter's own keys and Enter in the filter (Done) are not.
bool customiser_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// "customize-toolbar" for the dispatcher.
void fill_toolbar_entry_points(commands::EntryPoints& entries);

// Writes the toolbar settings (only that member of settings.json changes).
base::Result<void> write_toolbar_settings(settings::ProfileSettings& profile, const settings::toolbar::Settings& toolbar);

} // namespace app::window
