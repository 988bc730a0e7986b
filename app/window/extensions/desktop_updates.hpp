// The window's side of the program's own updates: the schedule the active window's frame
// follows, the four commands ("desktop-check", "desktop-download", "desktop-restart",
// "desktop-notes"), the "Ostrel Updates" prompt (answered by keys like any option pick), and
// the "Restart to update Ostrel" button beside the toolbar while a verified package waits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/context.hpp"

namespace app::commands {
class EntryPoints;
}

namespace app::window {

class Ostrel;

struct WindowDesktopUpdates {
    // The commands of the open prompt's answers, in their order ("" for Later).
    std::vector<std::string> answers;
};

// The frame duty (the active window only); true when the window must draw again.
bool run_desktop_update_schedule(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void desktop_update_action(Ostrel& ostrel, std::string_view command, gui::Window& window, gui::Context<Ostrel>& cx);
void fill_desktop_update_entry_points(commands::EntryPoints& entries);
// Enter in the open "Ostrel Updates" prompt; false when another pick is open.
bool accept_desktop_update_answer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The button, when a downloaded update waits.
std::optional<gui::AnyElement> render_desktop_update_button(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
