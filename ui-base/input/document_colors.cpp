/*
 * Keeps a language server's colour answer as a sorted list and turns the entries that touch a row
 * range into byte ranges for painting. Positions are resolved against the text passed to each
 * `visible` call, so an answer that has outlived an edit is clamped to what the text holds now.
 */
#include "ui-base/input/document_colors.hpp"

#include <algorithm>

#include "text/rope_ext.hpp"

namespace ui_base::input::document_colors {

using ::text::ByteCount;
using ::text::RopeExt;

bool DocumentColors::apply(const std::vector<ColorInformation>& result)
{
    if (result.size() > max_colors) {
        bool had = !m_entries.empty();
        m_entries.clear();
        return had;
    }
    std::vector<DocumentColorEntry> next;
    next.reserve(result.size());
    for (const auto& c : result)
        next.push_back({ c.start, c.end, gui::Rgba { c.red, c.green, c.blue, c.alpha }.to_hsla() });
    // Stable, so entries with one start keep the server's order and a repeated answer compares
    // equal to the kept list.
    std::stable_sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    if (next == m_entries)
        return false;
    m_entries = std::move(next);
    return true;
}

std::vector<DocumentColors::Visible> DocumentColors::visible(const ::text::Rope& text, std::uint32_t first, std::uint32_t last) const
{
    std::vector<Visible> out;
    std::uint64_t rows = RopeExt::lines_len(text).value;
    auto offset = [&](Position p) {
        // A row past the text maps to its end; an entry wholly past it gives s == t and is
        // dropped.
        if (p.row >= rows)
            return text.len();
        ::text::RowCount row(p.row);
        ByteCount start = RopeExt::line_start_offset(text, row);
        ByteCount end = RopeExt::line_end_offset(text, row);
        ::text::CharCount chars = text.offset_to_chars(start) + ::text::CharCount(p.column);
        return std::min(chars >= text.char_len() ? text.len() : text.chars_to_offset(chars), end);
    };
    for (const auto& e : m_entries) {
        if (e.start.row > last || e.end.row < first)
            continue;
        ByteCount s = offset(e.start), t = offset(e.end);
        if (s < t)
            out.push_back({ s, t, e.color });
    }
    return out;
}

} // namespace ui_base::input::document_colors
