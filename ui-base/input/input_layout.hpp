// The rows an input laid out in its last frame, kept in the state so that caret geometry,
// vertical movement, hit testing and the platform's bounds queries answer until the next
// frame replaces them. The element fills it (ui-base/input/element).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/text_system.hpp"
#include "text/units.hpp"

namespace ui_base::input::state {

// What a masked input shows: one bullet "•" (3 bytes) per character.
inline std::string mask_bullets(std::size_t count)
{
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        out += "\xE2\x80\xA2";
    return out;
}

// Room a code-editor row leaves in its text: an inlay's label, drawn before the text at its
// offset (a caret there stands before the label, and typing there pushes the label on), or
// an inline token's chip, drawn in place of its text [at, end). `x` is where the room starts
// in its sub-line's shaped coordinates; `source` indexes the inlay or token list.
struct RowGap {
    std::size_t sub { 0 };
    ::text::ByteCount at {};  // row-relative
    ::text::ByteCount end {}; // == at for an inlay
    float x { 0 };
    float width { 0 };
    bool chip { false };
    std::size_t source { 0 };
    std::string label;
};

// One buffer row as shown: its display text (bullets for a masked input) broken into
// sub-lines at the wrap width; `top` is the y of its first sub-line from the text origin.
struct LaidOutLine {
    ::text::RowCount row;
    ::text::ByteCount start;         // the row's first byte in the text
    std::string display;           // the row's text as shown (without its LF)
    gui::WrappedLayout layout;     // glyph indices are byte offsets into `display`
    float top { 0 };
    // A text area row whose first strong character is right-to-left sits against the
    // right edge.
    bool right_aligned { false };
    // The hanging indent of a wrapped row: its sub-lines after the first start under the
    // end of the row's leading spaces, as the display map narrowed them for it.
    float wrap_indent { 0 };
    // Inlays and token chips of the row in sub-line and offset order; their sub-lines'
    // glyphs are already moved apart to make the room.
    std::vector<RowGap> gaps;
    // The further lines of an inline suggestion shown in this row: rows of their own below
    // sub-line `extra_after`, which push the sub-lines after it and the rows below down.
    std::size_t extra_rows { 0 };
    std::size_t extra_after { 0 };
    std::size_t sub_lines() const { return layout.lines.empty() ? 1 : layout.lines.size(); }
    // Sub-lines and suggestion rows together.
    std::size_t visual_rows() const { return sub_lines() + extra_rows; }
    // The y of sub-line `sub` from the text origin.
    float sub_top(std::size_t sub, float line_height) const
    {
        std::size_t shift = extra_rows > 0 && sub > extra_after ? extra_rows : 0;
        return top + line_height * static_cast<float>(sub + shift);
    }
    // The sub-line at `y` below the row's top: a suggestion row answers the sub-line it
    // follows.
    std::size_t sub_at(float y, float line_height) const
    {
        auto v = static_cast<std::size_t>(std::max(0.0f, y / line_height));
        if (extra_rows > 0 && v > extra_after)
            v = v > extra_after + extra_rows ? v - extra_rows : extra_after;
        return std::min(v, sub_lines() - 1);
    }
};

// How far sub-line `sub` of a row is moved right inside a text `width` wide: painting,
// carets, selections and hit testing all add it.
inline float sub_line_shift(const LaidOutLine& line, std::size_t sub, float width)
{
    float indent = sub >= 1 ? line.wrap_indent : 0.0f;
    if (!line.right_aligned || sub >= line.layout.lines.size() || !line.layout.lines[sub].shaped)
        return indent;
    const auto& l = line.layout.lines[sub];
    float w = (l.shaped->x_for_index(l.end) - l.shaped->x_for_index(l.start)).value;
    return indent + (width > w ? width - w : 0.0f);
}

// Sub-line geometry that steps around a row's gaps (plain shaped-line answers where a
// sub-line has none). x is in the sub-line's shaped coordinates.
// The x of the boundary before byte `index`: before an inlay at it, at a chip's left edge.
float row_x_for_index(const LaidOutLine& line, std::size_t sub, ::text::ByteCount index);
// The boundary nearest to x: an inlay's label answers its offset, a chip its nearer edge.
::text::ByteCount row_closest_index(const LaidOutLine& line, std::size_t sub, float x);
// The byte of the character under x (a chip answers its start; an inlay label none).
std::optional<::text::ByteCount> row_index_at(const LaidOutLine& line, std::size_t sub, float x);
// Moves the glyphs of a sub-line shaped without room so that each gap gets its width
// (chips' own glyphs dropped), TABs reaching their stops from the row start; fills the
// gaps' x.
void open_row_gaps(gui::ShapedLine& shaped, std::string_view row_text, std::span<RowGap> gaps, float tab_width);

// True when the first strong character of a row, outside isolates, is right-to-left
// (Hebrew, Arabic, ...); a paragraph separator ends a sub-line's scan and the next
// sub-line is scanned.
bool first_strong_is_rtl(const LaidOutLine& line);

// One line height per visual row of the line (0 for a line with none): hit testing adds
// them up, and the code editor stacks its lines with them.
inline float laid_out_line_height(const LaidOutLine& line, float line_height)
{
    return line_height * static_cast<float>(line.layout.lines.size() + line.extra_rows);
}

struct InputLayout {
    float line_height { 0 };
    float space_width { 0 }; // the advance of a space: a selected line break is this wide
    // Window coordinates of the text's top-left corner (scroll already applied).
    gui::Point<gui::Pixels> origin {};
    gui::Bounds<gui::Pixels> bounds {};
    std::vector<LaidOutLine> lines; // the visible rows in order
    ::text::ByteCount text_len {};
    bool masked { false };
};

// The width of the longest row of an unwrapped text area, shaped once and kept while the
// font, its size, the tab size and the row (its index and length) stay the same.
struct LongestLineCache {
    struct Key {
        std::string font_family;
        float font_size { 0 };
        std::uint64_t tab_size { 0 };
        std::uint64_t row { 0 };
        std::uint64_t row_len { 0 };
        bool operator==(const Key&) const = default;
    };
    Key key;
    float width { 0 };
};

// Rows shaped in earlier frames, reused while the text, the font, its size, the wrap
// width and the masking stay the same, so that scrolling and caret moves never rewrap.
struct RowLayoutCache {
    struct Key {
        std::uint64_t text_version { 0 };
        std::string font_family;
        float font_size { 0 };
        float wrap_width { 0 };
        std::uint64_t tab_size { 0 };
        bool masked { false };
        std::uint64_t gaps_version { 0 }; // the display map's inlays and token widths
        bool operator==(const Key&) const = default;
    };
    // One piece of a long single line, shaped on its own. Pieces are cut where the text
    // itself says (not at fixed offsets), so an edit changes only the pieces around it
    // and the others are found again by their text.
    struct Piece {
        std::string text;
        float width { 0 };
        std::shared_ptr<const gui::ShapedLine> shaped; // kept only while near the view
        std::uint64_t generation { 0 };
    };
    // Where a piece stands in the current long line.
    struct PlacedPiece {
        std::size_t start { 0 };
        std::size_t end { 0 };
        float x { 0 };
        Piece* piece { nullptr };
    };

    Key key;
    std::map<std::uint64_t, LaidOutLine> rows;
    // The pieces of the long single line by the hash of their text; they outlive text
    // edits and go when the font changes or the text no longer holds them.
    std::unordered_multimap<std::uint64_t, Piece> pieces;
    std::uint64_t piece_generation { 0 };
    std::vector<PlacedPiece> placed;          // the pieces of row 0 of the current text
    std::vector<std::size_t> pieces_in_glyphs; // which of `placed` row 0's glyphs hold
    // Sub-lines shaped since the input was created, and their bytes (for tests).
    std::uint64_t shaped { 0 };
    std::uint64_t bytes_shaped { 0 };

    // Drops every row when the key changed; the pieces only when the font did.
    void prepare(const Key& next)
    {
        if (!(next == key)) {
            if (next.font_family != key.font_family || next.font_size != key.font_size || next.masked != key.masked
                || next.tab_size != key.tab_size)
                pieces.clear();
            rows.clear();
            placed.clear();
            pieces_in_glyphs.clear();
            key = next;
        }
    }
};

} // namespace ui_base::input::state
