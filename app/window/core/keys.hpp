// The window's side of commands and keys: the records the command layer keeps per window
// (entry points, ranged marking, keystroke overlay switch, mnemonics and the layout map),
// the `CommandHost` over `Ostrel`, the root's `RunCommand` handler and capture-phase key
// listener, and the keystroke observer. `Ostrel` holds one `WindowCommands` and calls
// `install_command_handling` once and `attach_command_handling` on its root every render.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "app/commands/dispatcher.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/input.hpp"
#include "gui/subscription.hpp"

namespace app::window {

class Ostrel;

// Presses that come while a file is still being read into a new editor tab: the tab will take
// the keys, so they wait, in order, and go one per frame once every such open is over and a
// frame has drawn what it showed, each to whatever has the keys by then (the editor, the find
// bar a press before opened).
struct HeldPresses {
    std::uint32_t opening { 0 };
    std::deque<gui::KeyDownEvent> presses;
    // The press going out now passes the queue.
    bool replaying { false };
    // The next press goes out after the coming frame: until then new presses wait as well.
    bool scheduled { false };
};

struct WindowCommands {
    commands::EntryPoints entry_points;
    commands::RangedMarking marking;
    commands::KeystrokeOverlay keystrokes;
    // Filled by the overlay controls while a frame is built (the pass opens after the
    // bottom bar, and collects only while an overlay shows); at the frame's end the
    // letters are given out and it becomes `shown_mnemonics`, which Alt and a letter
    // search until the next frame.
    ui_components::MnemonicRegistry mnemonics;
    ui_components::MnemonicRegistry shown_mnemonics;
    ui_components::MnemonicLayout layout;
    std::shared_ptr<const ui_components::LayoutProbe> probe { std::make_shared<ui_components::XkbLayoutProbe>() };
    std::optional<gui::Instant> last_key_press;
    std::optional<gui::Subscription> keystroke_observer;
    // The window root's own focus: keys reach the root's bindings while no pane or
    // input holds the focus.
    std::optional<gui::FocusHandle> root_focus;
    // Each pane's folder listing; the active one holds the focus while no input does.
    std::array<std::optional<gui::FocusHandle>, 2> pane_focus;
    // The keys are the panes' (cleared while the terminal or the output panel holds them; a
    // dialog leaves it as it was).
    bool panes_focused { true };
    HeldPresses held;
};

// An open that will give the keys to a new editor tab begins: presses wait from now on.
void begin_keyed_open(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// That open is over (shown, failed or no longer wanted): once none is left the waiting
// presses go on.
void end_keyed_open(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// A room's command entry points: each room adds its fill once, at a place, and every window
// fills its table by place, lowest first (a later fill may set an id again). The core's own
// fills are among them; the window's assembly, which names every room, has the rooms add theirs
// before the first window fills its table (window_assembly.hpp).
using EntryPointFill = void (*)(commands::EntryPoints&);
void add_entry_points(int place, EntryPointFill fill);

// Fills the entry points the core and the rooms added and registers the keystroke observer.
void install_command_handling(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Opens the frame's mnemonic pass: collecting while an overlay shows, the keyboard layouts
// probed again when the platform reports another layout.
void open_mnemonic_pass(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The root's key context, its `RunCommand` handler and its capture-phase key listener;
// the frame's mnemonic letters are given out here, after the elements are built.
gui::Div attach_command_handling(gui::Div root, Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// A pane's folder listing, declaring `FilePane` and tracking the pane's focus.
gui::AnyElement attach_file_pane(gui::AnyElement body, std::size_t pane, Ostrel& ostrel);

// The window behind a command host, for the entry points other files of this folder fill.
struct HostWindow {
    Ostrel& ostrel;
    gui::Window& window;
    gui::Context<Ostrel>& cx;
};
HostWindow host_window(commands::CommandHost& host);
// What the overlay gate reads of the window: a modal, a queued notice, a running operation.
commands::OverlayState window_overlay(const Ostrel& ostrel);

// Whether the keymap binds the single keystroke `typed` to command `id`.
bool is_bound_to(const gui::Keymap& keymap, const gui::Keystroke& typed, std::string_view id);
// Runs one command id in the window (what key bindings, menus and buttons end in).
void run_command(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx);
// A toolbar-only action through the entry point its owner registered (a viewer's presentation
// or zoom, the Source Control tab's commands, which check their tab themselves); false when none
// is registered.
bool run_toolbar_action(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx);
// Tab and Shift+Tab on the settings page: through its controls, and past its last (first)
// one out to the other pane. Seen before any control of the page, which would keep them.
bool settings_page_tab_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// A focus given to a pane that shows a settings page moves on to the page's search field, so
// that coming back to the page (Tab from the other pane) always lands on one of its controls.
void follow_settings_page_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app);

// The facts the command conditions read, as the dispatcher sees the window now.
commands::CommandStateSnapshot command_snapshot(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
