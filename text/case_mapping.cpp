/*
 * Lower-cases ASCII text directly and sends other valid UTF-8 through an ICU string, using the
 * root locale so the user's language has no effect.
 */
#include "text/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace text {

std::string unicode_lower(std::string_view text)
{
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return base::utf8::to_ascii_lower(text);
    // ICU would turn malformed bytes into U+FFFD, which could make different names equal.
    if (!base::utf8::is_valid(text))
        return std::string(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

} // namespace text
