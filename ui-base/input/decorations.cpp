/*
 * Stores decoration layers and keeps their ranges in step with text edits. Inserting and updating
 * both pass entries through sanitise before a DecorationLayer sorts and indexes them. On an edit,
 * adjust_for_edit hands the same offsets, counted in the text before the edit, to the layer sets
 * and to the gutter and scrollbar markers, and two move functions decide where a range or a point
 * lands. overlay_styles stands apart and merges two style lists into one flat list.
 */
#include "ui-base/input/decorations.hpp"

#include <algorithm>
#include <limits>

namespace ui_base::input::decorations {

using ::text::ByteCount;
using ::text::ByteRange;

namespace {

// v + n − removed, never below 0 nor past the largest offset.
ByteCount shifted(ByteCount v, ByteCount n, ByteCount removed)
{
    // Adding before subtracting keeps the intermediate value from dipping below zero; 10 with 2
    // inserted and 5 removed gives 7.
    std::uint64_t grown = v.value > std::numeric_limits<std::uint64_t>::max() - n.value ? std::numeric_limits<std::uint64_t>::max() : v.value + n.value;
    return ByteCount(grown > removed.value ? grown - removed.value : 0);
}

} // namespace

ByteRange move_through_edit(ByteRange range, ByteCount c, ByteCount d, ByteCount n)
{
    ByteCount removed = d > c ? d - c : ByteCount();
    ByteCount s = range.start, e = range.end;
    if (c < d) {
        // Replacing [4, 8) by 2 bytes turns [6, 10) into [4, 8) and leaves [2, 6) as it is, while
        // [5, 7) comes to cover the new bytes as [4, 6). With nothing inserted, [5, 7) collapses
        // to [4, 4).
        s = s <= c ? s : s < d ? c : shifted(s, n, removed);
        e = e <= c ? e : e < d ? shifted(c, n, ByteCount()) : shifted(e, n, removed);
    } else {
        // An empty range at the insertion point would come out reversed here, its start moved and
        // its end not, so callers that keep points send them to move_point_through_edit.
        s = s >= c ? shifted(s, n, removed) : s;
        e = e > c ? shifted(e, n, removed) : e;
    }
    return { s, e };
}

ByteCount move_point_through_edit(ByteCount p, ByteCount c, ByteCount d, ByteCount n)
{
    ByteCount removed = d > c ? d - c : ByteCount();
    // A point at the insertion offset stays before the new text, unlike the start of a range. With
    // [4, 8) replaced by 2 bytes, 6 goes to 4 and 9 to 7.
    if (p <= c)
        return p;
    if (p < d)
        return c;
    return shifted(p, n, removed);
}

template <typename Entry>
void DecorationLayer<Entry>::adjust(ByteCount start, ByteCount end, ByteCount inserted, bool keep_empty)
{
    // A layer wholly before the edit stays as it is.
    if (largest_end() <= start.value)
        return;
    // Maps each old entry index to its new one, −1 for a dropped entry, so that the old tree order
    // can be carried over.
    std::vector<std::int64_t> index(m_entries.size(), -1);
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry e = std::move(m_entries[i]);
        if (keep_empty && e.range.start >= e.range.end) {
            e.range.start = e.range.end = move_point_through_edit(e.range.start, start, end, inserted);
        } else {
            e.range = move_through_edit(e.range, start, end, inserted);
            if (!keep_empty && e.range.start >= e.range.end)
                continue;
        }
        index[i] = static_cast<std::int64_t>(kept.size());
        kept.push_back(std::move(e));
    }
    m_entries = std::move(kept);
    std::vector<std::uint32_t> order;
    order.reserve(m_entries.size());
    for (auto i : m_order)
        if (index[i] >= 0)
            order.push_back(static_cast<std::uint32_t>(index[i]));
    m_order = std::move(order);
    // Must rank as sort_order does. Starts swallowed by the edit land on one offset, where the
    // entry index decides: starts 7 and 5 of entries 0 and 1 both become 4 when [4, 8) is
    // replaced, so the order 1, 0 has to become 0, 1.
    auto before = [&](std::uint32_t x, std::uint32_t y) {
        return m_entries[x].range.start < m_entries[y].range.start || (m_entries[x].range.start == m_entries[y].range.start && x < y);
    };
    if (!std::is_sorted(m_order.begin(), m_order.end(), before))
        sort_order();
    // Ends may have moved even where the order held, and queries skip subtrees by these values.
    rebuild_max_end();
}

// The body of adjust is here and not in the header, so other units link to these instances; a new
// entry type needs its own line.
template class DecorationLayer<HighlightDecoration>;
template class DecorationLayer<RangeMarker>;
template class DecorationLayer<PositionedItem>;

namespace {

// Fits entries to the text: backwards ranges and those starting past the end go, the ends
// widen to character boundaries, and empty ones go unless points are allowed.
template <typename Entry>
std::vector<Entry> sanitise(std::vector<Entry> entries, const ::text::Rope& text, bool points)
{
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (auto& e : entries) {
        if (e.range.end < e.range.start || e.range.start > text.len() || (!points && e.range.end == e.range.start))
            continue;
        // Taken before rounding, or a point inside a multi-byte character would widen to cover it.
        bool point = e.range.end == e.range.start;
        e.range.start = text.floor_char_boundary(e.range.start);
        if (!point)
            e.range.end = text.ceil_char_boundary(std::min(e.range.end, text.len()));
        else
            e.range.end = e.range.start;
        // A range that starts exactly at the end of the text passes the first test and empties
        // when clamped: in 10 bytes, [10, 12) becomes [10, 10).
        if (!points && e.range.start >= e.range.end)
            continue;
        out.push_back(std::move(e));
    }
    return out;
}

template <typename Entry>
std::uint64_t insert_into(DecorationSet<Entry>& set, std::vector<Entry> entries, const ::text::Rope& text, bool points)
{
    // Each set counts its own keys from 0, so one number may name layers in two sets; removing a
    // layer does not free its key for reuse.
    std::uint64_t key = set.next_key++;
    set.layers.emplace(key, DecorationLayer<Entry>(sanitise(std::move(entries), text, points)));
    return key;
}

template <typename Entry>
bool update_in(DecorationSet<Entry>& set, std::uint64_t key, std::vector<Entry> entries, const ::text::Rope& text, bool points)
{
    auto it = set.layers.find(key);
    if (it == set.layers.end())
        return false;
    it->second = DecorationLayer<Entry>(sanitise(std::move(entries), text, points));
    ++set.version;
    return true;
}

} // namespace

std::uint64_t EditorDecorations::insert_layer(std::vector<HighlightDecoration> entries, const ::text::Rope& text)
{
    return insert_into(highlights, std::move(entries), text, false);
}

std::uint64_t EditorDecorations::insert_layer(DecorationSetKind set, std::vector<RangeMarker> entries, const ::text::Rope& text)
{
    return set == DecorationSetKind::Background ? insert_into(backgrounds, std::move(entries), text, false)
                                                : insert_into(markers, std::move(entries), text, true);
}

std::uint64_t EditorDecorations::insert_layer(std::vector<PositionedItem> entries, const ::text::Rope& text)
{
    return insert_into(positioned, std::move(entries), text, true);
}

bool EditorDecorations::update_layer(std::uint64_t key, std::vector<HighlightDecoration> entries, const ::text::Rope& text)
{
    return update_in(highlights, key, std::move(entries), text, false);
}

bool EditorDecorations::update_layer(DecorationSetKind set, std::uint64_t key, std::vector<RangeMarker> entries, const ::text::Rope& text)
{
    return set == DecorationSetKind::Background ? update_in(backgrounds, key, std::move(entries), text, false)
                                                : update_in(markers, key, std::move(entries), text, true);
}

bool EditorDecorations::update_layer(std::uint64_t key, std::vector<PositionedItem> entries, const ::text::Rope& text)
{
    return update_in(positioned, key, std::move(entries), text, true);
}

namespace {

template <typename Entry>
bool remove_from(DecorationSet<Entry>& set, std::uint64_t key)
{
    if (set.layers.erase(key) == 0)
        return false;
    ++set.version;
    return true;
}

} // namespace

bool EditorDecorations::remove_layer(DecorationSetKind set, std::uint64_t key)
{
    switch (set) {
    case DecorationSetKind::Highlight:
        return remove_from(highlights, key);
    case DecorationSetKind::Marker:
        return remove_from(markers, key);
    case DecorationSetKind::Background:
        return remove_from(backgrounds, key);
    case DecorationSetKind::Positioned:
        return remove_from(positioned, key);
    }
    return false;
}

std::vector<const std::vector<HighlightDecoration>*> EditorDecorations::highlight_layers() const
{
    // The pointers lead into the map's nodes: adding layers leaves them valid, removing their
    // layer does not.
    std::vector<const std::vector<HighlightDecoration>*> out;
    for (const auto& [key, layer] : highlights.layers)
        out.push_back(&layer.entries());
    return out;
}

std::vector<gui::Highlight> overlay_styles(const std::vector<gui::Highlight>& base, const std::vector<gui::Highlight>& over)
{
    if (over.empty())
        return base;
    // No style starts or ends between two neighbouring cuts, so each piece has one style. Base [0,
    // 10) under [4, 6) gives the cuts 0, 4, 6, 10 and up to three pieces.
    std::vector<std::size_t> cuts;
    cuts.reserve(2 * (base.size() + over.size()));
    for (const auto& h : base) {
        cuts.push_back(h.start);
        cuts.push_back(h.end);
    }
    for (const auto& h : over) {
        cuts.push_back(h.start);
        cuts.push_back(h.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<gui::Highlight> out;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::size_t a = cuts[i];
        std::size_t b = cuts[i + 1];
        std::optional<gui::HighlightStyle> style;
        // The binary search needs base sorted and free of overlaps; it finds the first entry that
        // ends after the piece's start.
        auto it = std::partition_point(base.begin(), base.end(), [&](const gui::Highlight& h) { return h.end <= a; });
        if (it != base.end() && it->start <= a)
            style = it->style;
        for (const auto& h : over)
            if (h.start <= a && h.end >= b) {
                if (!style)
                    style = gui::HighlightStyle {};
                style->refine(h.style);
            }
        if (!style)
            continue;
        // Neighbouring pieces that ended up with equal styles close up again here.
        if (!out.empty() && out.back().end == a && out.back().style == *style)
            out.back().end = b;
        else
            out.push_back({ a, b, *style });
    }
    return out;
}

void EditorDecorations::adjust_for_edit(ByteCount start, ByteCount end, ByteCount inserted)
{
    // Highlights and backgrounds vanish once their text is deleted; the markers and positioned
    // items below live on as points.
    for (auto& [key, layer] : highlights.layers)
        layer.adjust(start, end, inserted, false);
    for (auto& [key, layer] : backgrounds.layers)
        layer.adjust(start, end, inserted, false);
    for (auto& [key, layer] : markers.layers)
        layer.adjust(start, end, inserted, true);
    for (auto& [key, layer] : positioned.layers)
        layer.adjust(start, end, inserted, true);
    auto marker = [&](ByteCount& s, ByteCount& e) {
        // A marker whose text was deleted has become a point and takes this path from then on.
        if (s >= e) {
            s = e = move_point_through_edit(s, start, end, inserted);
            return;
        }
        auto moved = move_through_edit({ s, e }, start, end, inserted);
        s = moved.start, e = moved.end;
    };
    for (auto& m : gutter_markers)
        marker(m.start, m.end);
    for (auto& m : scrollbar_markers)
        marker(m.range.start, m.range.end);
}

} // namespace ui_base::input::decorations
