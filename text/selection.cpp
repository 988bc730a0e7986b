/*
 * Moves the head of a selection while keeping start at or before end, and finds the word or row
 * around an offset.
 */
#include "text/selection.hpp"

#include <algorithm>

namespace text {

void Selection::set_head(ByteCount offset, const std::optional<Selection>& kept)
{
    if (reversed)
        start = offset;
    else
        end = offset;
    // From 2..5 with the head at 5, moving to 1 gives start 2, end 1: swapped to 1..2 and
    // reversed, the tail still at 2.
    if (end < start) {
        std::swap(start, end);
        reversed = !reversed;
    }
    if (kept) {
        start = std::min(start, kept->start);
        end = std::max(end, kept->end);
    }
}

std::optional<ByteRange> Selection::word_range_at(const Rope& text, ByteCount offset)
{
    return text::word_range_at(text, offset);
}

ByteRange Selection::line_range_at(const Rope& text, ByteCount offset)
{
    auto row = RopeExt::offset_to_point(text, offset).row;
    return { RopeExt::line_start_offset(text, row), RopeExt::line_end_offset(text, row) };
}

} // namespace text
