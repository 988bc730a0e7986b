/*
 * Maps UTF-8 text to lower or upper case through one shared routine that both public functions
 * call with a direction. Pure ASCII is converted byte by byte without ICU; other text is first
 * made valid and then handed to ICU's full mapping.
 */
#include "app/panels/text_case.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "base/utf8.hpp"

namespace app::panels {

namespace {

using base::utf8::is_ascii;

enum class CaseDirection { Lower, Upper };

std::string map_case(std::string_view text, CaseDirection direction)
{
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (direction == CaseDirection::Lower && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (direction == CaseDirection::Upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    // Owns the repaired text; it must live as long as `text`, which is pointed at it below.
    std::string valid;
    if (!base::utf8::is_valid(text)) {
        valid = base::utf8::lossy(text);
        text = valid;
    }
    std::string out;
    // Only a starting size: full mapping can change the length, as when "ß" becomes "SS", and the
    // sink appends to `out` as needed.
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    if (direction == CaseDirection::Lower)
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                                  nullptr, status);
    else
        icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                                  nullptr, status);
    // On an ICU failure the caller gets the unmapped, already repaired text instead of a partial
    // result.
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

} // namespace

std::string to_lower_full(std::string_view text) { return map_case(text, CaseDirection::Lower); }
std::string to_upper_full(std::string_view text) { return map_case(text, CaseDirection::Upper); }

} // namespace app::panels
