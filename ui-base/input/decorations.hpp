// The code editor's decorations, one model for every layer the views read: row highlights
// (whole buffer rows, painted across gutter and text), range decorations (byte ranges under
// the text, with an optional hover message), gutter markers in their own column, and the
// overview lanes of the scrollbar. Language features and the program's views fill it; the
// editor element paints the visible part of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/elements/text.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace ui_base::input::decorations {

struct RowHighlight {
    std::optional<gui::Hsla> color {};
};

// A styled range under the text (diagnostics, references), with what the hover shows.
struct HighlightDecoration {
    ::text::ByteRange range;
    gui::HighlightStyle style {};
    std::shared_ptr<const std::string> hover_message {};
};

// A coloured range for the scrollbar's lanes (a point when empty) or a background of lines.
// Strong: the colour as given; otherwise its alpha times 0.12.
struct RangeMarker {
    ::text::ByteRange range;
    std::optional<gui::Hsla> color {};
    bool strong { false };
};

// Something the view draws at a place in the text; here a label.
struct PositionedItem {
    ::text::ByteRange range;
    std::string label;
};

// One producer's decorations of one kind: the entries in the order given, and an implicit
// balanced tree over them sorted by start whose nodes know the largest end below them, so a
// query visits only what can overlap it.
template <typename Entry>
class DecorationLayer {
public:
    DecorationLayer() = default;
    explicit DecorationLayer(std::vector<Entry> entries)
        : m_entries(std::move(entries))
    {
        m_order.resize(m_entries.size());
        for (std::uint32_t i = 0; i < m_order.size(); ++i)
            m_order[i] = i;
        sort_order();
        rebuild_max_end();
    }
    const std::vector<Entry>& entries() const { return m_entries; }
    // The largest end of any entry (0 when empty).
    std::uint64_t largest_end() const { return m_order.empty() ? 0 : m_max_end[m_order.size() / 2]; }
    // Indices of the entries overlapping [a, b) in tree order; with `points`, an empty entry
    // at a counts too.
    void query(std::uint64_t a, std::uint64_t b, bool points, std::vector<const Entry*>& out) const
    {
        visit(0, m_order.size(), a, b, points, out);
    }
    // Moves every entry through an edit; `keep_empty` keeps entries that end up empty.
    void adjust(::text::ByteCount start, ::text::ByteCount end, ::text::ByteCount inserted, bool keep_empty);

private:
    void visit(std::size_t lo, std::size_t hi, std::uint64_t a, std::uint64_t b, bool points, std::vector<const Entry*>& out) const
    {
        while (lo < hi && (a < b || points)) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (points ? m_max_end[mid] < a : a >= m_max_end[mid])
                return;
            visit(lo, mid, a, b, points, out);
            const Entry& e = m_entries[m_order[mid]];
            if (e.range.start.value >= b && !(points && e.range.start.value == a && a == b))
                return;
            if (a < e.range.end.value || (points && e.range.start >= e.range.end && a == e.range.end.value))
                out.push_back(&e);
            lo = mid + 1;
        }
    }
    void sort_order()
    {
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return m_entries[x].range.start < m_entries[y].range.start || (m_entries[x].range.start == m_entries[y].range.start && x < y);
        });
    }
    std::uint64_t fill(std::size_t lo, std::size_t hi)
    {
        if (lo >= hi)
            return 0;
        std::size_t mid = lo + (hi - lo) / 2;
        std::uint64_t m = std::max({ m_entries[m_order[mid]].range.end.value, fill(lo, mid), fill(mid + 1, hi) });
        m_max_end[mid] = m;
        return m;
    }
    void rebuild_max_end()
    {
        m_max_end.assign(m_order.size(), 0);
        fill(0, m_order.size());
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint64_t> m_max_end;
};

// Layers by key; the version counts every replacement so that readers can cache.
template <typename Entry>
struct DecorationSet {
    std::map<std::uint64_t, DecorationLayer<Entry>> layers;
    std::uint64_t next_key { 0 };
    std::uint64_t version { 0 };

    // The entries of every layer overlapping any of the ranges, layer by layer.
    std::vector<const Entry*> query(std::span<const ::text::ByteRange> ranges, bool points = false) const
    {
        std::vector<const Entry*> out;
        for (const auto& [key, layer] : layers)
            for (const auto& r : ranges)
                layer.query(r.start.value, r.end.value, points, out);
        return out;
    }
    std::vector<const Entry*> query(::text::ByteRange range, bool points = false) const
    {
        return query(std::span<const ::text::ByteRange>(&range, 1), points);
    }
    bool empty() const
    {
        return std::all_of(layers.begin(), layers.end(), [](const auto& l) { return l.second.entries().empty(); });
    }
};

enum class DecorationSetKind : std::uint8_t { Highlight, Marker, Background, Positioned };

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
    DecorationSet<HighlightDecoration> highlights;
    DecorationSet<RangeMarker> markers;
    DecorationSet<RangeMarker> backgrounds;
    DecorationSet<PositionedItem> positioned;
    std::vector<GutterMarker> gutter_markers;
    float marker_column_width { 3 };
    std::vector<ScrollbarMarker> scrollbar_markers;

    // Every stored range follows the replacement of [start, end) by `inserted` bytes: ranges
    // that become empty go, markers (which may be points) stay.
    void adjust_for_edit(::text::ByteCount start, ::text::ByteCount end, ::text::ByteCount inserted);

    // A new layer under the set's next key (answered); entries are first fitted to the text:
    // ranges that are backwards or start past the end go, the rest widen to character
    // boundaries, and highlights and backgrounds that stay empty go. The caller repaints.
    std::uint64_t insert_layer(std::vector<HighlightDecoration> entries, const ::text::Rope& text);
    std::uint64_t insert_layer(DecorationSetKind set, std::vector<RangeMarker> entries, const ::text::Rope& text);
    std::uint64_t insert_layer(std::vector<PositionedItem> entries, const ::text::Rope& text);
    // Replaces a layer and counts up the set's version; false (nothing changes) for a key
    // never inserted.
    bool update_layer(std::uint64_t key, std::vector<HighlightDecoration> entries, const ::text::Rope& text);
    bool update_layer(DecorationSetKind set, std::uint64_t key, std::vector<RangeMarker> entries, const ::text::Rope& text);
    bool update_layer(std::uint64_t key, std::vector<PositionedItem> entries, const ::text::Rope& text);
    // Takes the layer stored under `key` out of that set and counts up its version; false
    // (nothing changes) for a key it does not hold. The caller repaints.
    bool remove_layer(DecorationSetKind set, std::uint64_t key);
    // The entry lists of the highlight layers in key order, for the painter.
    std::vector<const std::vector<HighlightDecoration>*> highlight_layers() const;
};

// Flattened, sorted styles with `over` laid on top (later entries of `over` win where they
// overlap); both in absolute byte offsets.
std::vector<gui::Highlight> overlay_styles(const std::vector<gui::Highlight>& base, const std::vector<gui::Highlight>& over);

// A decoration without a colour of its own: the text colour at alpha 0.12.
inline gui::Hsla decoration_color(const std::optional<gui::Hsla>& color, gui::Hsla text)
{
    if (color)
        return *color;
    text.a *= 0.12f;
    return text;
}

// A marker's or background's colour: strong ones as given, others at 0.12 of their alpha.
inline gui::Hsla marker_color(const RangeMarker& m, gui::Hsla text)
{
    if (!m.color)
        return decoration_color(std::nullopt, text);
    gui::Hsla c = *m.color;
    if (!m.strong)
        c.a *= 0.12f;
    return c;
}

} // namespace ui_base::input::decorations
