// Grapheme cluster and word boundaries (Unicode UAX #29) of rope text, found by ICU
// break iterators that read the rope chunk by chunk, without copying it. The input's
// caret stepping and word movement use these.
#pragma once

#include "text/rope.hpp"

#include <functional>
#include <optional>

namespace text {

// The first extended grapheme cluster boundary after `offset` (a character boundary
// before the end); none when ICU could not segment the text.
std::optional<ByteCount> next_grapheme_boundary(const Rope& text, ByteCount offset);

// The last boundary before `offset` (a character boundary after 0); none when ICU could
// not segment the text.
std::optional<ByteCount> prev_grapheme_boundary(const Rope& text, ByteCount offset);

// Hands the word-bound segments of the whole text to `visit`, first to last or last to
// first, until it returns false. False when ICU could not segment the text.
bool visit_word_segments(const Rope& text, Direction direction, const std::function<bool(ByteRange)>& visit);

} // namespace text
