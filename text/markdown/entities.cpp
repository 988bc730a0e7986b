/*
 * Turns HTML character references into the UTF-8 text they stand for, and in one of the two
 * decoders backslash escapes as well. match_character_reference does the work at a single
 * position: it reads numeric forms itself and hands names to named_entity, which searches a table
 * fixed at compile time. Both decoders copy their input forward and ask it at an "&"; where it
 * finds nothing, the "&" stays as written. No state is kept between calls.
 */
#include "text/markdown/entities.hpp"

#include <algorithm>
#include <iterator>

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace text::markdown {

namespace {

struct Entity {
    std::string_view name;
    std::string_view value;
};

constexpr Entity entities[] = {
#include "text/markdown/entities_table.inc"
};

bool is_ascii_punctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool is_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::optional<std::string_view> named_entity(std::string_view name)
{
    // A binary search, so the table must be sorted by name in byte order. The result may be the
    // next greater name, hence the comparison that follows.
    auto it = std::lower_bound(std::begin(entities), std::end(entities), name,
                               [](const Entity& e, std::string_view n) { return e.name < n; });
    if (it == std::end(entities) || it->name != name)
        return std::nullopt;
    return it->value;
}

std::optional<CharacterReference> match_character_reference(std::string_view text)
{
    if (text.size() < 3 || text[0] != '&')
        return std::nullopt;
    if (text[1] == '#') {
        size_t i = 2;
        bool hex = false;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            hex = true;
            ++i;
        }
        size_t digits_start = i;
        uint32_t value = 0;
        // The limit keeps the value inside 32 bits: at most 9999999 or 0xFFFFFF. With one digit
        // more the loop stops on a digit instead of ";", and there is no match.
        size_t max_digits = hex ? 6 : 7;
        while (i < text.size() && i - digits_start < max_digits) {
            int digit = base::hex_digit_value(text[i]);
            if (digit < 0 || (!hex && digit > 9))
                break;
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            ++i;
        }
        if (i == digits_start || i >= text.size() || text[i] != ';')
            return std::nullopt;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        CharacterReference out;
        base::utf8::append(out.value, static_cast<char32_t>(value));
        out.length = i + 1;
        return out;
    }
    size_t i = 1;
    // Takes at most 32 name characters, at offsets 1 to 32.
    while (i < text.size() && i <= 32 && is_alnum(text[i]))
        ++i;
    if (i == 1 || i >= text.size() || text[i] != ';')
        return std::nullopt;
    auto value = named_entity(text.substr(1, i - 1));
    if (!value)
        return std::nullopt;
    return CharacterReference { std::string(*value), i + 1 };
}

std::string decode_references(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (auto ref = match_character_reference(text.substr(i))) {
                out += ref->value;
                i += ref->length;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string decode_escapes_and_references(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        // Escapes are tested first, so "\&amp;" gives "&amp;" and not "&".
        if (c == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) {
            out += text[i + 1];
            i += 2;
        } else if (c == '&') {
            if (auto ref = match_character_reference(text.substr(i))) {
                out += ref->value;
                i += ref->length;
            } else {
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace text::markdown
