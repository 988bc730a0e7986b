// Grapheme cluster and word boundaries (Unicode UAX #29) of rope text, found by ICU
// break iterators that read the rope chunk by chunk, without copying it. The input's
// caret stepping and word movement use these.
#pragma once

#include "text/rope.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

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

// Line-break opportunities (UAX #14) of a text of printable ASCII (0x20-0x7E) without ICU:
// the classes of those characters are a small fixed table, and the rules that can meet them
// are applied as ICU's root line rules apply them. Appends each offset in (0, size) before
// which a line may break, in order. Soft wrap sends every byte of a file through here.
void ascii_line_breaks(std::string_view text, std::vector<std::uint32_t>& out);

// Whether `ascii_line_breaks` gives what the linked ICU gives: true for the ICU releases whose
// line rules it was compared with; others must ask ICU.
bool ascii_line_breaks_match_icu();

// `text` without the Unicode white space (ICU's White_Space property) at both ends; text
// that is not UTF-8 is cut at its first malformed sequence from either end.
std::string_view trim_white_space(std::string_view text);

} // namespace text
