// Breaking one hard line of an inline flow (a paragraph's text, chips and images in one
// offset space) into visual lines at a wrap width. The flow layout supplies the measures:
// the line wrapper's fit and the width of a range over its shaped pieces; this module owns
// the loop around them: geometric growth of the wrapper input, shrinking a fit whose
// pieces overflow, closing punctuation kept on the line before, and progress on every line.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_base::text {

struct FlowMeasures {
    // The line wrapper on the flow from `from` up to `limit`: the offset at which it would
    // start the next line, or `limit` when everything up to it fits.
    std::function<size_t(size_t from, size_t limit, float width)> wrap;
    // The advance of the flow range [from, to) on its shaped pieces.
    std::function<float(size_t from, size_t to)> width;
    // The end of the grapheme cluster or element that starts at `at`.
    std::function<size_t(size_t at)> next_boundary;
};

// The flow's text (objects and images stand as one byte each, which is never a space) and
// whether an offset starts a text item (a line moved past punctuation only inside text).
struct FlowText {
    std::string_view bytes;
    std::function<bool(size_t at)> starts_item;
};

// Offsets after which a line may end: after an ASCII letter or digit followed by a space,
// and between two CJK ideographs.
std::vector<size_t> break_opportunities(std::string_view text, size_t base);

// The visual lines of the hard line [start, end). Each holds at least one grapheme or
// element, so a width that fits nothing still ends.
std::vector<std::pair<size_t, size_t>> break_hard_line(size_t start, size_t end, float wrap_width,
                                                       const FlowMeasures& measures, const FlowText& text);

} // namespace ui_base::text
