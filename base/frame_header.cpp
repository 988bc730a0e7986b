/*
 * Sorts one header line at a time and parses the Content-Length value as a separate step, so a
 * caller can tell a bad number from an unrelated header.
 */
#include "base/frame_header.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace base {

ClassifiedHeader classify_header_line(std::string_view line)
{
    if (utf8::trim_ascii_space(line).empty())
        return { HeaderLine::End, {} };
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !utf8::equals_ignoring_ascii_case(line.substr(0, colon), "Content-Length"))
        return { HeaderLine::Other, {} };
    return { HeaderLine::ContentLength, utf8::trim_ascii_space(line.substr(colon + 1)) };
}

base::Result<std::size_t> parse_content_length(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return fail("cannot parse integer from empty string");
    std::size_t value = 0;
    bool too_large = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fail("invalid digit found in string");
        std::size_t digit = std::size_t(c - '0');
        // Tested before multiplying, so `value` cannot wrap. The loop goes on after an overflow,
        // so that a later non-digit is reported in preference to the size.
        if (value > (SIZE_MAX - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
    }
    if (too_large)
        return fail("number too large to fit in target type");
    return value;
}

} // namespace base
