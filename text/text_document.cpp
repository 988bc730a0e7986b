/*
 * Keeps a rope, its version number and a bounded log of changes in step, and records edits for
 * undo. Text changes here all go through replace, whether they come from a caller, from edit or
 * from a replayed undo step, so readers of the log see them alike. A reader that remembers a
 * version asks for the changes since then, singly or merged into one, and can carry its offsets
 * across with follow_changes.
 */
#include "text/text_document.hpp"

#include <algorithm>

namespace text {

ByteRange TextDocument::replace(ByteRange range, std::string_view text)
{
    // The log must hold the clipped range, since later offset arithmetic relies on it: 11..99 in a
    // text of 12 bytes is logged as 11..12.
    ByteRange clipped { RopeExt::clip_offset(m_rope, range.start, Bias::Left), RopeExt::clip_offset(m_rope, range.end, Bias::Right) };
    RopeExt::replace(m_rope, clipped, text);
    ++m_version;
    m_history.note_change();
    // Dropping the oldest entry before adding one keeps the log's versions consecutive and ending
    // at m_version, so a version's entry can be found by counting back from the end.
    if (m_log.size() == max_logged_changes)
        m_log.pop_front();
    m_log.push_back({ .version = m_version, .old_range = clipped, .new_len = ByteCount(text.size()) });
    return clipped;
}

void TextDocument::edit(ByteRange range, std::string_view text, EditKind kind)
{
    ByteRange clipped { RopeExt::clip_offset(m_rope, range.start, Bias::Left), RopeExt::clip_offset(m_rope, range.end, Bias::Right) };
    // The old text has to be read before replace overwrites it; undo has no other source for it.
    std::string removed = m_rope.to_string(clipped);
    replace(clipped, text);
    m_history.record_edit({ .old_text = std::move(removed),
                              .new_text = std::string(text),
                              .old_range = clipped,
                              .new_range = { clipped.start, clipped.start + ByteCount(text.size()) } },
        kind);
}

void TextDocument::replay(const UndoStep& step, bool backwards)
{
    // Replaying calls replace and not edit, so each step gets a version and a log entry but is not
    // recorded as a new edit. The edits run in the order the step lists them, in both directions.
    m_history.set_replaying(true);
    for (const auto& e : step.edits)
        if (backwards)
            replace(e.new_range, e.old_text);
        else
            replace(e.old_range, e.new_text);
    m_history.set_replaying(false);
}

bool TextDocument::undo()
{
    auto step = m_history.pop_undo();
    if (step)
        replay(*step, true);
    return step.has_value();
}

bool TextDocument::redo()
{
    auto step = m_history.pop_redo();
    if (step)
        replay(*step, false);
    return step.has_value();
}

std::optional<std::vector<TextChange>> TextDocument::changes_since(std::uint64_t since) const
{
    // Checked first because the unsigned subtraction below would wrap. Asking for the current
    // version gives an empty list, not nullopt.
    if (since > m_version)
        return std::nullopt;
    std::uint64_t wanted = m_version - since;
    if (wanted > m_log.size())
        return std::nullopt;
    return std::vector<TextChange>(m_log.end() - static_cast<std::ptrdiff_t>(wanted), m_log.end());
}

// The second change's offsets must refer to the text the first one produced. Example: 2..2 gaining
// 2 bytes, then 6..8 replaced by 1. made_end is 4 and covered_end 8, so old_end is 2 + (8 - 4) =
// 6, new_end is 8 - 2 + 1 = 7, and the result is 2..6 with new length 5.
TextChange compose_changes(const TextChange& first, const TextChange& second)
{
    // In the text `first` made, its new text spans [first.start, made_end).
    ByteCount made_end = first.old_range.start + first.new_len;
    ByteCount start = std::min(first.old_range.start, second.old_range.start);
    ByteCount covered_end = std::max(made_end, second.old_range.end); // in the text `first` made
    // Past what `first` made the text is the original's, shifted by what `first` changed.
    ByteCount old_end = first.old_range.end + (covered_end - made_end);
    ByteCount new_end = covered_end - second.old_range.len() + second.new_len;
    return TextChange { second.version, { start, old_end }, new_end - start };
}

std::optional<TextChange> merge_changes(const std::vector<TextChange>& changes)
{
    if (changes.empty())
        return std::nullopt;
    TextChange merged = changes.front();
    for (std::size_t i = 1; i < changes.size(); ++i)
        merged = compose_changes(merged, changes[i]);
    return merged;
}

std::optional<TextChange> TextDocument::merged_changes_since(std::uint64_t since) const
{
    // Past this check at least one entry is wanted and present, so dereferencing the iterator
    // below is valid.
    if (since >= m_version || m_version - since > m_log.size())
        return std::nullopt;
    auto it = m_log.end() - static_cast<std::ptrdiff_t>(m_version - since);
    TextChange merged = *it;
    for (++it; it != m_log.end(); ++it)
        merged = compose_changes(merged, *it);
    return merged;
}

ByteCount follow_changes(ByteCount offset, const std::vector<TextChange>& changes, Bias bias)
{
    for (const auto& c : changes) {
        if (offset < c.old_range.start)
            continue;
        bool inserted_here = c.old_range.empty() && offset == c.old_range.start;
        if (inserted_here && bias == Bias::Left)
            continue;
        // The bias matters only for a pure insertion at the offset. An offset at the end of a
        // replaced range moves with the text after it: 8 over 4..8 with 1 new byte becomes 5,
        // while 6 falls back to 4.
        if (offset >= c.old_range.end)
            offset = offset - c.old_range.len() + c.new_len;
        else
            offset = c.old_range.start;
    }
    return offset;
}

} // namespace text
