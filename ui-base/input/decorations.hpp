// The code editor's decorations, one model for every layer the views read: row highlights
// (whole buffer rows, painted across gutter and text), range decorations (byte ranges under
// the text, with an optional hover message), gutter markers in their own column, and the
// overview lanes of the scrollbar. Language features and the program's views fill it; the
// editor element paints the visible part of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "text/units.hpp"

namespace ui_base::input::decorations {

struct RowHighlight {
    std::optional<gui::Hsla> color {};
};

enum class DecorationKind : std::uint8_t { Background, Underline, Border };

struct RangeDecoration {
    ::text::ByteRange range;
    std::optional<gui::Hsla> color {};
    DecorationKind kind { DecorationKind::Background };
    std::shared_ptr<const std::string> hover_message {};
};

// A marker in the gutter's marker column over the rows its byte range spans.
struct GutterMarker {
    ::text::ByteCount start;
    ::text::ByteCount end;
    std::optional<gui::Hsla> color {};
    std::optional<gui::Hsla> second_color {};
};

// Where a range [s, e) goes when [c, d) is replaced by `n` bytes: a range that started at an
// insertion point moves right, one that ended there does not grow; a range inside the
// replaced text shrinks to its edge. Saturates at 0.
::text::ByteRange move_through_edit(::text::ByteRange range, ::text::ByteCount c, ::text::ByteCount d, ::text::ByteCount n);
// A point (an empty range) moves to the edit's start when inside it, by the length change after it.
::text::ByteCount move_point_through_edit(::text::ByteCount p, ::text::ByteCount c, ::text::ByteCount d, ::text::ByteCount n);

struct ScrollbarMarker {
    ::text::ByteRange range;
    std::optional<gui::Hsla> color {};
    std::uint8_t lane { 0 }; // 0 to 3
};

struct EditorDecorations {
    std::map<std::uint64_t, RowHighlight> row_highlights; // by buffer row, set by the program
    std::vector<RangeDecoration> ranges;
    std::vector<GutterMarker> gutter_markers;
    float marker_column_width { 3 };
    std::vector<ScrollbarMarker> scrollbar_markers;

    // Every stored range follows the replacement of [start, end) by `inserted` bytes: ranges
    // that become empty go, markers (which may be points) stay.
    void adjust_for_edit(::text::ByteCount start, ::text::ByteCount end, ::text::ByteCount inserted);

    // The ranges that intersect [start, end).
    std::vector<const RangeDecoration*> ranges_in(::text::ByteCount start, ::text::ByteCount end) const
    {
        std::vector<const RangeDecoration*> out;
        for (const auto& d : ranges)
            if (d.range.start < end && d.range.end > start)
                out.push_back(&d);
        return out;
    }
};

// A decoration without a colour of its own: the text colour at alpha 0.12.
inline gui::Hsla decoration_color(const std::optional<gui::Hsla>& color, gui::Hsla text)
{
    if (color)
        return *color;
    text.a *= 0.12f;
    return text;
}

} // namespace ui_base::input::decorations
