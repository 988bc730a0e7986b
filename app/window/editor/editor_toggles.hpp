// The active editor's view toggles: Toggle Line Wrap (the palette, the toolbar's "Wrap") and
// Toggle Line Numbers (Ctrl+F3, the toolbar's "Lines"), applied to every view of the document.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace app::window {

void fill_editor_toggle_entry_points(commands::EntryPoints& entries);

} // namespace app::window
