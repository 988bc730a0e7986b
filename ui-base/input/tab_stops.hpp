// The tab stops of the snippet an input is filling in: where each numbered stop stands,
// the choices it offers and which one is current. They follow every edit of the input
// and end the snippet when an edit falls outside the current stop.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/text_system.hpp"
#include "ui-base/input/snippets.hpp"

namespace ui_base::input::tab_stops {

using ::text::ByteCount;
using ::text::ByteRange;

struct TabStops {
    std::map<std::uint32_t, std::vector<ByteRange>> stops;
    std::map<std::uint32_t, std::vector<std::string>> choices;
    std::uint32_t current { 0 };
    // The current stop's choice list: the row its keys and the popup mark, and whether Escape
    // put it away. Both start afresh at every stop.
    std::size_t choice { 0 };
    bool choices_hidden { false };

    // False when the edit of [s, e) with `inserted_len` new bytes lies outside the current
    // stop: the snippet then ends. Fatal ("no entry found for key") when `current` has no
    // stop.
    bool follow_edit(ByteRange edit, ByteCount inserted_len);
};

// TAB characters as the text shows them: each one reaches the next multiple of the tab
// width (tab size × the advance of a space), measured from the start of its line.

// The first stop strictly past x; x values a hair short of a stop (rounding of the glyph
// advances) still move on to the next one.
double next_tab_stop(double x, double tab_width);

// Moves the glyphs after each TAB of a line shaped from `text` (glyph indices are byte
// offsets into it) so that the TAB ends on its stop; the line's width grows to match.
void expand_tabs(gui::ShapedLine& line, std::string_view text, float tab_width);

} // namespace ui_base::input::tab_stops
