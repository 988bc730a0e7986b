// Full Unicode case mapping (ICU, root locale) of UTF-8 text, with an ASCII fast path.
// Used for sort keys, completion and filters of the panels.
#pragma once

#include <string>
#include <string_view>

namespace app::panels {

// Invalid UTF-8 is mapped lossily (U+FFFD) first.
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

} // namespace app::panels
