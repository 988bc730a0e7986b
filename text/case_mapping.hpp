// Unicode case mapping of UTF-8 text (ICU's full mappings, locale-independent), for names that
// are compared without case: file names and extensions of language contributions.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The full lower case of `text` ("İ" becomes "i̇"); invalid UTF-8 comes back unchanged.
std::string unicode_lower(std::string_view text);

} // namespace text
