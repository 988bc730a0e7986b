/*
 * Keeps named token ranges in step with the text and turns them into styled byte ranges for
 * painting. decode() makes absolute entries from a relative stream, and apply() or set() stores
 * them. adjust_for_edit() moves or drops them as the text changes, and visible() converts those
 * near the requested bytes. Entries count columns in characters while the rope and the highlights
 * use bytes, so the helpers row_column() and offset_of() convert between the two. The entries must
 * stay in ascending order of start, since visible() searches them by bisection and stops early.
 */
#include "ui-base/input/semantic_tokens.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace ui_base::input::semantic_tokens {

using ::text::ByteCount;

std::vector<SemanticTokenEntry> decode(const SemanticTokensLegend& legend, std::span<const RawSemanticToken> raw)
{
    std::vector<SemanticTokenEntry> out;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    for (const auto& t : raw) {
        row += t.delta_line;
        // On the same row the start is relative to the previous token's start; on a new row it
        // counts from column 0. Deltas (0,5), (0,4), (2,3) give columns 5 and 9 on row 0, then
        // column 3 on row 2.
        column = t.delta_line != 0 ? t.delta_start : column + t.delta_start;
        if (t.token_type >= legend.token_types.size())
            continue;
        out.push_back({ row, column, row, column + t.length, legend.token_types[t.token_type] });
    }
    // Stable, so tokens with the same start keep their stream order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.start_row < b.start_row || (a.start_row == b.start_row && a.start_column < b.start_column);
    });
    return out;
}

bool SemanticTokens::apply(std::vector<SemanticTokenEntry> entries)
{
    // Leftover program styles count as a difference even when the entries are equal, because
    // removing them changes the colours.
    if (entries == m_entries && m_styles.empty())
        return false;
    m_entries = std::move(entries);
    m_styles.clear();
    return true;
}

// The entries are stored as given, without sorting, so the caller must pass them in ascending
// order of start.
bool SemanticTokens::set(std::vector<SemanticTokenEntry> entries, StyleMap styles)
{
    if (entries == m_entries && styles == m_styles)
        return false;
    m_entries = std::move(entries);
    m_styles = std::move(styles);
    return true;
}

namespace {

struct RowColumn {
    std::uint64_t row { 0 };
    std::uint64_t column { 0 }; // characters
};

RowColumn row_column(const ::text::Rope& text, ByteCount offset)
{
    auto row = text.offset_to_point(offset).row;
    // Characters before the offset minus characters before its row give the column.
    return { row.value, (text.offset_to_chars(offset) - text.offset_to_chars(text.row_start(row))).value };
}

} // namespace

bool SemanticTokens::adjust_for_edit(const ::text::Rope& before, ::text::ByteRange range, const ::text::Rope& after, ByteCount inserted)
{
    if (m_entries.empty())
        return false;
    // The start and old end exist in the text before the edit, the new end only in the text after
    // it, so each is measured in its own rope.
    RowColumn start = row_column(before, range.start);
    RowColumn old_end = row_column(before, range.end);
    RowColumn new_end = row_column(after, range.start + inserted);
    bool changed = false;
    std::vector<SemanticTokenEntry> kept;
    kept.reserve(m_entries.size());
    for (auto& e : m_entries) {
        // Touching the edit isn't overlapping it: a token that ends exactly at its start stays,
        // and one that starts exactly at its old end moves. A token with the insertion point
        // strictly inside is dropped.
        bool ends_before = e.start_row < start.row || (e.start_row == start.row && e.end_column <= start.column);
        if (ends_before) {
            kept.push_back(std::move(e));
            continue;
        }
        bool starts_after = e.start_row > old_end.row || (e.start_row == old_end.row && e.start_column >= old_end.column);
        changed = true;
        if (!starts_after)
            continue;
        // Only tokens on the row where the edit ended change column. Inserting 3 characters at
        // column 4 moves a token at 10..15 to 13..18. Subtracting before adding keeps the unsigned
        // values from going below zero, since the token starts at or after the old end.
        if (e.start_row == old_end.row) {
            e.start_column = static_cast<std::uint32_t>(e.start_column - old_end.column + new_end.column);
            e.end_column = static_cast<std::uint32_t>(e.end_column - old_end.column + new_end.column);
            e.start_row = e.end_row = static_cast<std::uint32_t>(new_end.row);
        } else {
            // Tokens on later rows keep their columns and shift by the rows added or removed.
            e.start_row = e.end_row = static_cast<std::uint32_t>(e.start_row - old_end.row + new_end.row);
        }
        kept.push_back(std::move(e));
    }
    m_entries = std::move(kept);
    return changed;
}

namespace {

// The byte offset of a character column of a row, clamped to the row.
ByteCount offset_of(const ::text::Rope& text, std::uint32_t row, std::uint32_t column)
{
    ByteCount start = text.row_start(::text::RowCount(row));
    ByteCount end = text.row_end(::text::RowCount(row));
    std::string line = ::text::rope_slice_to_string(text, { start, end });
    std::size_t at = 0;
    // Columns are characters, so the line is decoded step by step: in "é=1" column 1 is byte 2. A
    // column past the end stops at the end of the line, and an invalid byte counts as one
    // character.
    for (std::uint32_t c = 0; c < column && at < line.size(); ++c) {
        auto d = base::utf8::decode(line, at);
        at += d ? d->length : 1;
    }
    return start + ByteCount(std::min(at, line.size()));
}

} // namespace

std::vector<gui::Highlight> SemanticTokens::visible(const ::text::Rope& text, ::text::ByteRange range, const syntax::StyleResolver& resolver) const
{
    std::vector<gui::Highlight> out;
    if (m_entries.empty() || range.start >= range.end)
        return out;
    // Offsets are clamped first, because the range may reach past the end of the text.
    auto first_row = static_cast<std::uint32_t>(text.offset_to_point(std::min(range.start, text.len())).row.value);
    auto last = text.offset_to_point(std::min(range.end, text.len()));
    auto before_end = [&](const SemanticTokenEntry& e) {
        // Rows above the last one need no byte conversion; only on the last row is the token's
        // offset compared with the end.
        return e.start_row < last.row.value || (e.start_row == last.row.value && offset_of(text, e.start_row, e.start_column) < range.end);
    };
    auto begin = std::partition_point(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.start_row < first_row; });
    // Tokens of a row above the range may still reach into it only when they span rows; a
    // token starts and ends on one row, so the search starts at the first row.
    for (auto it = begin; it != m_entries.end() && before_end(*it); ++it) {
        ByteCount a = offset_of(text, it->start_row, it->start_column);
        ByteCount b = offset_of(text, it->end_row, it->end_column);
        // Skips tokens that clamping made empty, and those on the first row that end before the
        // range.
        if (a >= b || b <= range.start || a >= range.end)
            continue;
        std::optional<gui::HighlightStyle> style;
        // A name stored without a style counts as unset and falls through to the resolver.
        if (auto s = m_styles.find(it->name); s != m_styles.end() && s->second)
            style = s->second;
        else if (resolver)
            style = resolver(it->name);
        if (!style)
            continue;
        out.push_back({ a.value, b.value, *style });
    }
    return out;
}

} // namespace ui_base::input::semantic_tokens
