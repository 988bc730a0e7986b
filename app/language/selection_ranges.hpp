// Expand and Shrink Selection over the chain of nested ranges a server gives for the caret
// ("ostrel/selectionRanges", innermost first): the chain starts at the selection itself and
// keeps only ranges that contain the last one and are larger; repeated presses walk it while
// the editor, its text and its selection are where the chain left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/language/records.hpp"
#include "text/rope.hpp"

namespace app::language {

// Appends to `chain` (never empty: its first entry is the selection) the ranges of one reply
// that grow it, converted to byte offsets of `snapshot`; a range that does not convert, that
// does not contain the last entry or equals it is skipped, and so is a reply that is not an
// array of ranges.
void extend_selection_chain(std::vector<text::ByteRange>& chain, const Json& reply, const text::Rope& snapshot);

struct SelectionChain {
    std::vector<text::ByteRange> ranges;
    std::uint64_t editor { 0 };
    std::uint64_t revision { 0 };
    std::size_t index { 0 };
};

enum class SelectionStep : std::uint8_t { Expand, Shrink };

// The entry a press selects when the chain still holds for the editor, its revision and its
// selection: one out for Expand, one in for Shrink, staying at the ends; none when the chain
// no longer holds.
std::optional<std::size_t> step_selection_chain(
    const SelectionChain& chain, std::uint64_t editor, std::uint64_t revision, text::ByteRange selection, SelectionStep step);

} // namespace app::language
