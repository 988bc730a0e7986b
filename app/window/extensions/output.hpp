// The window's output panel: the output channels the extension hosts write (kept by
// `hosts::OutputChannels`), the shown one drawn above the bottom bar with its channel
// buttons and "×", the focus it takes when a channel is shown and gives back to the active
// pane when the panel closes. Keys while the panel has the focus: Escape hides it, Left and
// Right show the channel before or after.
#pragma once

#include <cstdint>
#include <optional>

#include "app/hosts/output_channels.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/keystroke.hpp"

namespace app::window {

class Ostrel;

struct OutputWindow {
    hosts::OutputChannels channels;
    std::optional<gui::FocusHandle> focus;
};

// An `output` event of the host `host` (what the host window events deliver).
void apply_output_event(Ostrel& ostrel, std::uint64_t host, const hosts::OutputEvent& event, gui::Window& window,
                        gui::Context<Ostrel>& cx);
// Shows the channel at `index` of the list.
void show_output_channel(Ostrel& ostrel, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx);
// Closes the panel; when its text held the focus, the active pane takes it back.
void restore_pane_focus(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// A key press while the panel has the focus; true when it was used.
bool output_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// The panel while a channel is shown.
std::optional<gui::AnyElement> render_output_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
