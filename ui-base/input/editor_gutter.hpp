// The code editor's gutter: its width from the line count and the switches, the number
// labels, the fold chevrons and the shapes of the markers in the marker column. The input element lays it out and paints it for the editor
// mode; the numbers are right-aligned, so no row needs measuring beyond the ten digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    // Between the number column and the text (the gutter style's padding).
    float gap { text_gap };
};

struct GutterMetrics {
    std::uint32_t digits { 0 };
    float width { 0 };        // the whole gutter, text gap included
    float number_right { 0 }; // the right end of the numbers, from the element's left edge
    float marker_left { 0 };  // where the marker column starts
    float gap { text_gap };   // the space between the numbers (or fold column) and the text
    // The left edge of the text area's record for hit tests and the platform's text input:
    // the gap belongs to it.
    float text_record_left() const { return width - gap; }
};

// 3 to 9 digits of the line count with numbers on, none with them off; `digit_width` is the
// widest digit of the gutter's font.
GutterMetrics gutter_metrics(std::uint64_t line_count, float digit_width, const GutterSwitches& switches);

// The 1-based number of a buffer row, never past 999,999,999.
std::string line_label(std::uint64_t row);

// The fold chevron in a 14 px box: right for a folded row, down for an open one.
void paint_chevron(gui::Scene& scene, gui::Bounds<gui::Pixels> box, bool folded, gui::Hsla color);

// One display row in view, top to bottom: its buffer row and its top from the text origin
// (rows below an inline suggestion's own rows already lower).
struct VisibleRow {
    std::uint64_t row { 0 };
    float top { 0 };
};

// A gutter marker as its rows see it.
struct MarkerSpan {
    std::uint64_t start_row { 0 };
    std::uint64_t end_row { 0 };
    bool empty { false };          // start offset at or past the end offset
    bool starts_row { false };     // the start offset is its row's first
    bool ends_row_start { false }; // the end offset is its row's first
    bool start_hidden { false };   // a fold hides the start row
};

// A shape in the marker column: its top and height from the text origin, its colour and the
// radius of its corners.
struct MarkerShape {
    float top { 0 };
    float height { 0 };
    gui::Hsla color {};
    float radius { 0 };
    bool operator==(const MarkerShape&) const = default;
};

// The shapes of one marker over the rows in view (none when it lies outside them): an empty
// range on a shown row is an 8 px pill on the boundary above its row (when it starts the row)
// or below it; otherwise a bar from the start row (or the first row after the fold that hides
// it) to the end row (the row before, when the range ends at a row start after its first),
// at least one row tall. A bar whose start a fold hides draws that first row in the second
// colour.
std::vector<MarkerShape> marker_shapes(const MarkerSpan& marker, std::span<const VisibleRow> rows, float line_height, float column_width,
    gui::Hsla color, std::optional<gui::Hsla> second_color);

} // namespace ui_base::input::editor_gutter
