// Snippet syntax: tab stops ($1, ${1}), placeholders (${1:text}, nested), choices
// (${1|a,b|}), mirrors and variables ($TM_FILENAME, ${NAME:default}). `Snippet::expand`
// turns a snippet into plain text with the byte ranges of its stops; the input state's
// snippet insertion installs those as tab stops.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text/units.hpp"

namespace ui_base::input::snippets {

using ::text::ByteRange;

// "$0" is stored under the largest index so that it sorts after every numbered stop.
inline constexpr std::uint32_t final_stop = 4294967295u;

struct ExpandedSnippet {
    std::string text;
    std::map<std::uint32_t, std::vector<ByteRange>> stops;
    std::map<std::uint32_t, std::vector<std::string>> choices;
    std::map<std::uint32_t, std::string> first_texts;
};

struct Snippet {
    // Never fails: malformed syntax is kept as literal text.
    static ExpandedSnippet expand(std::string_view snippet, const std::map<std::string, std::string>& variables);
};

} // namespace ui_base::input::snippets
