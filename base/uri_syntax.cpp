/*
 * Scans text byte by byte for the first place that breaks URI syntax. Both public checks share
 * first_flaw for characters and percent escapes and is_scheme for the part before the colon.
 * is_uri demands a scheme, while check_uri_reference judges one only where a colon makes it a
 * scheme, and turns the earliest flaw into a message.
 */
#include "base/uri_syntax.hpp"

#include <optional>

#include <fmt/format.h>

namespace base {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// unreserved / reserved (gen-delims and sub-delims): everything else must be percent-encoded.
bool is_uri_char(char c)
{
    if (is_alpha(c) || is_digit(c))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

bool is_scheme(std::string_view text)
{
    if (text.empty() || !is_alpha(text[0]))
        return false;
    for (char c : text.substr(1))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The first character from `from` on that a URI may not hold as it stands.
struct Flaw {
    std::size_t at;
    bool escape;
};
std::optional<Flaw> first_flaw(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%2" the percent sign is at 1 and 1 + 2
            // reaches the size 3, so it is a flaw. The index named is that of the percent sign,
            // not of the bad digit.
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))
                return Flaw { i, true };
            i += 2;
            continue;
        }
        // Bytes of 0x80 and above fail here too, so non-ASCII text has to be percent-encoded.
        if (!is_uri_char(c))
            return Flaw { i, false };
    }
    return std::nullopt;
}

} // namespace

bool is_uri(std::string_view text)
{
    std::size_t colon = text.find(':');
    // The scan can start after the colon because is_scheme admits a narrower set than is_uri_char.
    return colon != std::string_view::npos && is_scheme(text.substr(0, colon)) && !first_flaw(text, colon + 1);
}

Result<void> check_uri_reference(std::string_view text)
{
    auto flaw = first_flaw(text, 0);
    // A colon before the first "/", "?" or "#" ends a scheme, which must then be one.
    std::size_t colon = text.find(':');
    std::size_t first_delimiter = text.find_first_of("/?#");
    // With no delimiter, first_delimiter is npos and any colon lies before it. A flaw ahead of the
    // colon is kept, since it comes first in the text; one behind it gives way to the bad scheme.
    if (colon != std::string_view::npos && colon < first_delimiter && (!flaw || colon < flaw->at)
        && !is_scheme(text.substr(0, colon))) {
        // Repeats the scheme rule to find where it breaks: "a_b:c" stops at index 1. An empty
        // scheme, as in ":x", leaves 0, the colon itself.
        std::size_t at = 0;
        while (at < colon && (at == 0 ? is_alpha(text[at]) : (is_alpha(text[at]) || is_digit(text[at]) || text[at] == '+' || text[at] == '-' || text[at] == '.')))
            ++at;
        flaw = Flaw { at, false };
    }
    if (!flaw)
        return {};
    return fail(fmt::format("invalid URI `{}`: {} at index {}", text,
        flaw->escape ? "invalid percent-encoded octet" : "unexpected character", flaw->at));
}

} // namespace base
