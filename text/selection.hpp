// One caret with its range, direction, identity and preferred horizontal position, and the
// ranges that word and line granularity select. The input state, its actions and pointer
// handling move carets through these.
#pragma once

#include <cstdint>
#include <optional>

#include "text/rope_ext.hpp"

namespace text {

// Where vertical movement aims: the caret's x within its laid-out line and its byte column.
struct SelectionGoal {
    float x { 0 };
    std::uint64_t column { 0 };
    bool operator==(const SelectionGoal&) const = default;
};

struct Selection {
    std::optional<SelectionGoal> goal {};
    std::uint64_t id { 0 };
    ByteCount start {};
    ByteCount end {};
    bool reversed { false }; // the head is at `start`

    bool operator==(const Selection&) const = default;

    static Selection caret(ByteCount at, std::uint64_t id = 0) { return { .id = id, .start = at, .end = at }; }
    ByteCount head() const { return reversed ? start : end; }
    ByteCount tail() const { return reversed ? end : start; }
    bool empty() const { return start == end; }
    ByteRange range() const { return { start, end }; }

    // Moves the head; a head that passes the tail flips the direction. A kept range (the
    // word or line a double-click selected) is never shrunk below.
    void set_head(ByteCount offset, const std::optional<Selection>& kept);

    static std::optional<ByteRange> word_range_at(const Rope& text, ByteCount offset);
    // The row around the offset, without its LF.
    static ByteRange line_range_at(const Rope& text, ByteCount offset);
};

} // namespace text
