/*
 * Checks a text's URI syntax in one pass: a scheme up to the first colon, then only permitted
 * characters or complete percent escapes. It does not split or check authority, path or query, and
 * an empty remainder passes. The character tests compare ASCII ranges directly, so the locale has
 * no effect.
 */
#include "app/hosts/uri_syntax.hpp"

namespace app::hosts {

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

} // namespace

bool is_uri(std::string_view text)
{
    // Ruling out a missing or leading colon first also guarantees that text[0] exists.
    std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !is_alpha(text[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "a:%4" has size 4 with "%" at 2, and 2 + 2 >=
            // 4 fails it.
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!is_uri_char(c))
            return false;
    }
    return true;
}

} // namespace app::hosts
