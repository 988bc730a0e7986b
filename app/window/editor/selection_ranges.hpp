// Expand Selection (Alt+Shift+Right) and Shrink Selection (Alt+Shift+Left) in the active
// editor: the server's chain of ranges around the caret, asked for once and walked by
// further presses while the editor, its text and its selection stay as the chain left them.
#pragma once

#include <optional>

#include "app/language/selection_ranges.hpp"
#include "gui/executor.hpp"

namespace app::commands {
class EntryPoints;
}

namespace app::window {

struct WindowSelectionChain {
    std::optional<language::SelectionChain> chain;
    std::optional<gui::Task<void>> task;
};

void fill_selection_range_entry_points(commands::EntryPoints& entries);

} // namespace app::window
