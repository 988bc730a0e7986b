/*
 * Turns field text into code points, checks or reshapes it against a pattern or number mask, and
 * encodes the result back to UTF-8. MaskPattern holds one of three states, and the methods ask
 * pattern() and number() which branch applies; with neither, accepts() allows everything and
 * format() and unmask() return the text unchanged. accepts() tolerates text whose literals or
 * separators are missing, and format() then puts them in. unmask() relies on that formatted shape
 * for patterns, because it pairs characters with tokens by position.
 */
#include "ui-base/input/mask_pattern.hpp"

#include <algorithm>
#include <charconv>

#include "base/utf8.hpp"

namespace ui_base::input::mask_pattern {

namespace {

// Code points, not bytes, are the unit here, so one element can be compared with one mask token.
// An invalid byte becomes U+FFFD and decoding resumes at the next byte.
std::vector<char32_t> decode_all(std::string_view text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto d = base::utf8::decode(text, i);
        if (!d) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(d->code_point);
        i += d->length;
    }
    return out;
}

std::string encode_all(const std::vector<char32_t>& chars)
{
    std::string out;
    for (char32_t c : chars)
        base::utf8::append(out, c);
    return out;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

} // namespace

// Returns nothing for a character that needs no change, so the caller keeps the original.
// Full-width digits map by distance: 0xFF15 - 0xFF10 = 5 gives '5'.
std::optional<char32_t> number_char_normalize(char32_t c)
{
    if (c >= 0xFF10 && c <= 0xFF19)
        return U'0' + (c - 0xFF10);
    switch (c) {
    case 0xFF0B:
        return U'+';
    case 0xFF0C:
        return U',';
    case 0xFF0D:
    case 0x2212:
        return U'-';
    case 0xFF0E:
    case 0x3002:
        return U'.';
    default:
        return std::nullopt;
    }
}

// Placeholder kinds lie above the Unicode range, so the default branch can compare a literal
// directly with the character. Letters and digits are ASCII only: 'é' fails `letter` but passes
// `any`.
bool MaskPattern::matches(MaskToken token, char32_t c)
{
    switch (token.value) {
    case MaskToken::digit:
        return is_ascii_digit(c);
    case MaskToken::letter:
        return is_ascii_letter(c);
    case MaskToken::letter_or_digit:
        return is_ascii_digit(c) || is_ascii_letter(c);
    case MaskToken::any:
        return true;
    default:
        return token.value == static_cast<std::uint32_t>(c);
    }
}

std::string MaskPattern::clean_inserted(std::string_view text) const
{
    std::vector<char32_t> chars = decode_all(text);
    if (number())
        for (auto& c : chars)
            if (auto n = number_char_normalize(c))
                c = *n;
    std::erase_if(chars, [](char32_t c) { return c == U'\n' || c == U'\r' || c == U'\t'; });
    return encode_all(chars);
}

bool MaskPattern::accepts(std::string_view text) const
{
    auto chars = decode_all(text);
    if (const auto* p = pattern()) {
        std::size_t cursor = 0;
        // A token that doesn't fit the current character is skipped, so the text only has to
        // follow the tokens in order. For a mask shown as (___)-___ with digit placeholders, both
        // "(123)-4" and "1234" pass, while "12x" leaves the cursor on 'x' and fails.
        for (const auto& token : p->tokens)
            if (cursor < chars.size() && matches(token, chars[cursor]))
                ++cursor;
        return cursor == chars.size();
    }
    if (const auto* n = number()) {
        // Without a configured separator, no character counts as one.
        auto is_sep = [&](char32_t c) { return n->separator && *n->separator == c; };
        std::size_t dots = std::count(chars.begin(), chars.end(), U'.');
        if (dots > 1)
            return false;
        bool in_fraction = false;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            char32_t c = chars[i];
            if (c == U'.') {
                in_fraction = true;
                continue;
            }
            // A sign is allowed only as the very first character: "-5" passes, "5-" and ".-5"
            // fail.
            if (!in_fraction && i == 0 && (c == U'+' || c == U'-'))
                continue;
            // Separators pass at any position, since format() strips and regroups them.
            if (!is_ascii_digit(c) && !is_sep(c))
                return false;
        }
    }
    return true;
}

std::string MaskPattern::format(std::string_view text) const
{
    if (const auto* p = pattern()) {
        auto chars = decode_all(text);
        std::vector<char32_t> out;
        std::size_t cursor = 0;
        for (const auto& token : p->tokens) {
            // Stops with the text, so literals after the last typed character aren't added yet:
            // with (___)-___, "123" gives "(123" and "1234" gives "(123)-4".
            if (cursor >= chars.size())
                break;
            // The literal is written whether or not the text has it, and a copy in the text is
            // consumed. Formatting already formatted text therefore changes nothing.
            if (token.is_literal()) {
                out.push_back(static_cast<char32_t>(token.value));
                if (chars[cursor] == static_cast<char32_t>(token.value))
                    ++cursor;
            } else if (matches(token, chars[cursor])) {
                out.push_back(chars[cursor++]);
            } else {
                break;
            }
        }
        return encode_all(out);
    }
    const auto* n = number();
    if (!n || !n->separator)
        return std::string(text);
    auto chars = decode_all(text);
    // Old separators go first because an edit leaves them in the wrong places: "1,2345" must
    // become "12,345".
    std::erase(chars, *n->separator);
    std::vector<char32_t> integer;
    std::optional<std::vector<char32_t>> fraction;
    auto dot = std::find(chars.begin(), chars.end(), U'.');
    integer.assign(chars.begin(), dot);
    if (dot != chars.end()) {
        // Text from a second dot on is dropped, so "1.2.3" keeps the fraction "2".
        auto second = std::find(dot + 1, chars.end(), U'.');
        fraction = std::vector<char32_t>(dot + 1, second);
        if (n->fraction_digits && fraction->size() > *n->fraction_digits)
            fraction->resize(*n->fraction_digits);
    }
    std::optional<char32_t> sign;
    // The sign is taken out before grouping so that it doesn't count as a digit; otherwise "-123"
    // would become "-,123".
    for (std::size_t i = integer.size(); i-- > 0;)
        if (integer[i] == U'+' || integer[i] == U'-') {
            sign = integer[i];
            integer.erase(integer.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    std::vector<char32_t> grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // Counts the digits left, including this one. For "1234567" a separator goes before
        // indices 1 and 4, giving "1,234,567"; the i > 0 test prevents a leading one for "123".
        std::size_t from_right = integer.size() - i;
        if (i > 0 && from_right % 3 == 0)
            grouped.push_back(*n->separator);
        grouped.push_back(integer[i]);
    }
    std::vector<char32_t> out;
    if (sign)
        out.push_back(*sign);
    out.insert(out.end(), grouped.begin(), grouped.end());
    // With zero fraction digits the dot goes too. Without a limit, value_or(1) keeps the dot even
    // when the fraction is empty, so "12." survives while it is being typed.
    if (fraction && n->fraction_digits.value_or(1) != 0) {
        out.push_back(U'.');
        out.insert(out.end(), fraction->begin(), fraction->end());
    }
    return encode_all(out);
}

std::string MaskPattern::unmask(std::string_view text) const
{
    if (const auto* p = pattern()) {
        auto chars = decode_all(text);
        std::vector<char32_t> out;
        // Character i is taken to belong to token i, so the text must already have its literals in
        // place: "(123)-4" gives "1234".
        for (std::size_t i = 0; i < chars.size() && i < p->tokens.size(); ++i)
            if (!p->tokens[i].is_literal())
                out.push_back(chars[i]);
        return encode_all(out);
    }
    const auto* n = number();
    if (!n)
        return std::string(text);
    auto chars = decode_all(text);
    if (n->separator)
        std::erase(chars, *n->separator);
    std::string out = encode_all(chars);
    // Zeros are stripped only when there is a dot: "2.50" becomes "2.5", but "100" keeps its
    // zeros.
    if (out.find('.') != std::string::npos)
        while (!out.empty() && out.back() == '0')
            out.pop_back();
    return out;
}

std::optional<std::string> MaskPattern::placeholder() const
{
    // Without a pattern there is no fixed shape to show, which the caller can tell apart from the
    // empty text of a pattern without tokens.
    const auto* p = pattern();
    if (!p)
        return std::nullopt;
    std::string out;
    for (const auto& token : p->tokens)
        base::utf8::append(out, token.is_literal() ? static_cast<char32_t>(token.value) : U'_');
    return out;
}

std::string shortest_decimal(double value)
{
    char buffer[64];
    // Without a precision argument, to_chars picks the shorter of fixed and exponent notation, so
    // 1e30 gives "1e+30".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return {};
    // to_chars writes no terminating null, so the length must come from `end`.
    return std::string(buffer, end);
}

} // namespace ui_base::input::mask_pattern
