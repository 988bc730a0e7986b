// HTML5 named character references (the table is generated from npm character-entities)
// and the character reference rules Markdown shares with HTML.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text::markdown {

// The UTF-8 value of a named reference written without "&" and ";", or none.
std::optional<std::string_view> named_entity(std::string_view name);

// A character reference at the start of `text` ("&name;", "&#123;" or "&#x1F;"): its
// decoded UTF-8 value and its length in bytes. Numeric references to zero, surrogates or
// beyond U+10FFFF decode to U+FFFD, as HTML does.
struct CharacterReference {
    std::string value;
    size_t length { 0 };
};
std::optional<CharacterReference> match_character_reference(std::string_view text);

// `text` with backslash escapes of ASCII punctuation and character references decoded.
std::string decode_escapes_and_references(std::string_view text);
// `text` with character references decoded (backslashes stay, as in JSX strings).
std::string decode_references(std::string_view text);

} // namespace text::markdown
