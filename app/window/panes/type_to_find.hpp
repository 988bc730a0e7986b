// Type-to-find in the window: a character typed while a file panel or a listing has the
// focus moves its cursor to the first entry whose name starts with what was typed within
// the last 900 ms (the search itself: `app/panels/type_to_find.hpp`).
#pragma once

#include "gui/context.hpp"
#include "gui/keystroke.hpp"

namespace app::window {

class Ostrel;

// True when the key was a type-to-find character for the active pane (its cursor may have
// stayed, when nothing matched).
bool type_to_find_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
