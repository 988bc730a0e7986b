/*
 * Sorts code points into four classes and grows byte ranges over UTF-8 text. word_at takes the
 * class of the character under a byte index and steps outwards while continues_class agrees;
 * line_at needs no classes and searches for line feeds. Nothing here keeps state, and the ranges
 * are half-open.
 */
#include "ui-base/selection/text_boundary.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace ui_base::text_boundary {

CharClass char_class(char32_t c)
{
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0400 && c <= 0x04FF) || (c >= 0x1E00 && c <= 0x1EFF)
        || (c >= 0x0300 && c <= 0x036F))
        return CharClass::Word;
    if (c == 0x0A || c == 0x0D)
        return CharClass::LineBreak;
    // Tested after the line breaks: LF and CR are Unicode white space too, so in the other order a
    // run of spaces would cross lines.
    if (u_isUWhiteSpace(static_cast<UChar32>(c)))
        return CharClass::Whitespace;
    return CharClass::Other;
}

bool continues_class(CharClass start, char32_t c)
{
    switch (start) {
    case CharClass::Whitespace:
        return char_class(c) == CharClass::Whitespace;
    case CharClass::Word:
        return char_class(c) == CharClass::Word;
    case CharClass::LineBreak:
    case CharClass::Other:
        return false;
    }
    return false;
}

namespace {

// The start of the character that ends at `offset`.
std::size_t previous_boundary(std::string_view text, std::size_t offset)
{
    return base::utf8::floor_boundary(text, offset - 1);
}

} // namespace

std::optional<ByteRange> word_at(std::string_view text, std::size_t index)
{
    if (index >= text.size())
        return std::nullopt;
    index = base::utf8::floor_boundary(text, index);
    auto first = base::utf8::decode(text, index);
    if (!first)
        return std::nullopt;
    CharClass cls = char_class(first->code_point);
    std::size_t start = index;
    // The test for start > 0 also keeps `offset - 1` in previous_boundary from wrapping.
    for (std::size_t n = 0; n < max_word_scan && start > 0; ++n) {
        std::size_t prev = previous_boundary(text, start);
        auto d = base::utf8::decode(text, prev);
        if (!d || !continues_class(cls, d->code_point))
            break;
        start = prev;
    }
    std::size_t end = index + first->length;
    for (std::size_t n = 0; n < max_word_scan && end < text.size(); ++n) {
        auto d = base::utf8::decode(text, end);
        if (!d || !continues_class(cls, d->code_point))
            break;
        end += d->length;
    }
    return ByteRange { start, end };
}

ByteRange line_at(std::string_view text, std::size_t index)
{
    index = std::min(index, text.size());
    // In "ab\ncd", index 4 finds the feed at 2 and starts at 3. An index on a feed looks before
    // it, so index 2 gives { 0, 2 }, the line which that feed ends.
    std::size_t start = index == 0 ? 0 : text.rfind('\n', index - 1);
    start = start == std::string_view::npos || index == 0 ? 0 : start + 1;
    std::size_t end = text.find('\n', index);
    if (end == std::string_view::npos)
        end = text.size();
    return { start, end };
}

} // namespace ui_base::text_boundary
