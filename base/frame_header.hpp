// The header block of a Content-Length framed stream (the language-server protocol's base
// protocol): how one header line is read. Shared by the language client, which reads
// servers, and by `ostrel-typescript`, which reads its host.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"

namespace base {

enum class HeaderLine : unsigned char {
    End,           // empty or white space only: the body follows
    ContentLength, // "Content-Length" in any letter case, directly before the first ":"
    Other,         // any other header, or a line without ":"
};

struct ClassifiedHeader {
    HeaderLine kind { HeaderLine::Other };
    std::string_view value; // for ContentLength: the text after ":", trimmed
};

ClassifiedHeader classify_header_line(std::string_view line);

// An unsigned decimal as headers write it (an optional "+", digits, no overflow), with the
// texts of the number parser when it is not one.
Result<std::size_t> parse_content_length(std::string_view text);

} // namespace base
