/*
 * Answers which diagnostics touch a range, from a list sorted by start and a parallel list of the
 * largest end so far. Both replacing the list and moving it through an edit finish in index(),
 * which restores the two orders that range() searches by. The pointers range() returns lead into
 * the stored list, so they last only until the next replacement.
 */
#include "ui-base/input/diagnostics.hpp"

#include <algorithm>

#include "text/rope_ext.hpp"
#include "ui-base/input/decorations.hpp"

namespace ui_base::input::diagnostics {

using ::text::ByteCount;

// An empty range is a point that touches a range from its start up to, but not at, its end: a
// caret at 5 meets [5, 8) but not [2, 5). Two points meet only when equal.
bool ranges_overlap(ByteCount a_start, ByteCount a_end, ByteCount b_start, ByteCount b_end)
{
    bool a_empty = a_start >= a_end, b_empty = b_start >= b_end;
    if (!a_empty && !b_empty)
        return b_start < a_end && a_start < b_end;
    if (a_empty && !b_empty)
        return b_start <= a_start && a_start < b_end;
    if (!a_empty && b_empty)
        return a_start <= b_start && b_start < a_end;
    return a_start == b_start;
}

gui::HighlightStyle diagnostic_underline_style(std::uint8_t severity, const SeverityColors& colors)
{
    gui::Hsla color = severity == 1 ? colors.error : severity == 2 ? colors.warning : severity == 3 ? colors.information : colors.hint;
    gui::HighlightStyle style;
    style.underline = gui::UnderlineStyle { .thickness = gui::px(1), .color = color, .shape = gui::UnderlineShape::Wavy };
    return style;
}

void DiagnosticSet::replace(std::vector<EditorDiagnostic> diagnostics)
{
    m_items = std::move(diagnostics);
    index();
}

void DiagnosticSet::index()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
    // Ends 9, 4, 12 give 9, 9, 12: the list never falls, which the binary search in range() needs.
    m_max_end.resize(m_items.size());
    std::uint64_t top = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_max_end[i] = top = std::max(top, m_items[i].range.end.value);
}

std::vector<const EditorDiagnostic*> DiagnosticSet::range(ByteCount start, ByteCount end) const
{
    // The first diagnostic that can reach `start`: the largest end so far grows.
    auto first = std::partition_point(m_max_end.begin(), m_max_end.end(), [&](std::uint64_t e) { return e < start.value; });
    std::vector<const EditorDiagnostic*> out;
    for (auto i = static_cast<std::size_t>(first - m_max_end.begin()); i < m_items.size(); ++i) {
        const auto& d = m_items[i];
        // A diagnostic starting at the end ends the scan, except for a caret query, where it may
        // start at the caret itself.
        if (d.range.start >= end && !(d.range.start == end && start == end))
            break;
        if (ranges_overlap(d.range.start, d.range.end, start, end))
            out.push_back(&d);
    }
    return out;
}

std::pair<ByteCount, ByteCount> DiagnosticSet::code_action_range(const ::text::Rope& text, ByteCount start, ByteCount end) const
{
    if (start < end)
        return { start, end };
    auto row = ::text::RopeExt::offset_to_point(text, start).row;
    ByteCount row_start = ::text::RopeExt::line_start_offset(text, row);
    ByteCount row_end = ::text::RopeExt::line_end_offset(text, row);
    // The extra byte lets an empty diagnostic at the very end of the row count.
    if (!range(row_start, row_end + ByteCount(1)).empty())
        return { row_start, row_end };
    return { start, end };
}

void DiagnosticSet::adjust_for_edit(ByteCount start, ByteCount end, ByteCount inserted)
{
    for (auto& d : m_items) {
        // A point is moved as a point, so it stays empty.
        if (d.range.start >= d.range.end)
            d.range.start = d.range.end = decorations::move_point_through_edit(d.range.start, start, end, inserted);
        else
            d.range = decorations::move_through_edit(d.range, start, end, inserted);
    }
    index();
}

} // namespace ui_base::input::diagnostics
