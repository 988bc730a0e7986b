// The code editor's gutter: its width from the line count and the switches, the number
// labels, and the fold chevrons. The input element lays it out and paints it for the editor
// mode; the numbers are right-aligned, so no row needs measuring beyond the ten digits.
#pragma once

#include <cstdint>
#include <string>

#include "gui/color.hpp"
#include "gui/geometry.hpp"

namespace gui {
class Scene;
}

namespace ui_base::input::editor_gutter {

// Pixels between the gutter and the text, and the fold column's width.
inline constexpr float text_gap = 6;
inline constexpr float fold_column = 18;
inline constexpr float fold_indicator = 14;
// Pixels the text area leaves at its right edge (the scrollbar's room).
inline constexpr float right_margin = 10;

struct GutterSwitches {
    bool line_numbers { true };
    bool folding { true };
    bool markers { false };
    float marker_column_width { 3 };
};

struct GutterMetrics {
    std::uint32_t digits { 0 };
    float width { 0 };        // the whole gutter, text gap included
    float number_right { 0 }; // the right end of the numbers, from the element's left edge
    float marker_left { 0 };  // where the marker column starts
};

// 3 to 9 digits of the line count with numbers on, none with them off.
GutterMetrics gutter_metrics(std::uint64_t line_count, float digit_width, const GutterSwitches& switches);

// The 1-based number of a buffer row, never past 999,999,999.
std::string line_label(std::uint64_t row);

// The fold chevron in a 14 px box: right for a folded row, down for an open one.
void paint_chevron(gui::Scene& scene, gui::Bounds<gui::Pixels> box, bool folded, gui::Hsla color);

} // namespace ui_base::input::editor_gutter
