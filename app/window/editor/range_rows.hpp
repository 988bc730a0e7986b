// Rows of a pane that stand for a place in an open editor (a search match in a file that an
// editor shows): drawn with the editor's id and the place, a click moves that editor's caret
// there. A row whose editor has closed since does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "gui/context.hpp"
#include "gui/input.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace app::window {

class Ostrel;

struct RangeRowTarget {
    std::uint64_t editor { 0 };
    std::uint32_t line { 0 };   // 0-based
    std::uint32_t column { 0 }; // UTF-16 code units
    bool operator==(const RangeRowTarget&) const = default;
};

// The editor that shows this local file for editing (else read-only), if one is open.
std::optional<std::uint64_t> open_editor_of(const Ostrel& ostrel, const std::filesystem::path& path);

// Moves the caret of the open editor with this id to the line and column (past the end of
// either: to the end), collapsing its selection; the editor's tab is selected in its pane and
// takes the keys. False, with nothing changed, when no editor has that id.
bool set_editor_cursor(Ostrel& ostrel, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window& window,
                       gui::Context<Ostrel>& cx);

// The click listener of a range row.
std::function<void(const gui::MouseUpEvent&, gui::Window&, gui::App&)> go_to_range(gui::WeakEntity<Ostrel> ostrel, RangeRowTarget target);

} // namespace app::window
