/*
 * Reads CSS declarations and colours out of attribute text with plain scans over ASCII. A caller
 * such as mark_colour splits a style attribute into a map and passes one of its values on to the
 * colour reader, which gives no value for text it can't read, so that the caller can fall back to
 * the default highlight. The trimming returns a view into the caller's text, while the map owns
 * its strings.
 */
#include "ui-base/text/format/html_values.hpp"

#include "base/hex.hpp"
#include "ui-base/text/rich_document.hpp"

namespace ui_base::text::format {

std::string_view trim_html_whitespace(std::string_view s)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

std::map<std::string, std::string> parse_css_declarations(std::string_view style)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // After a trailing ';' pos equals the size: "a:b;" comes round once more with pos 4, finds an
    // empty part and stops.
    while (pos <= style.size()) {
        size_t end = style.find(';', pos);
        std::string_view part = style.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // The first colon splits, so a value may hold colons of its own; a part without one is
        // skipped.
        size_t colon = part.find(':');
        if (colon != std::string_view::npos) {
            std::string property(trim_html_whitespace(part.substr(0, colon)));
            for (char& c : property)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            out[property] = std::string(trim_html_whitespace(part.substr(colon + 1)));
        }
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return out;
}

std::optional<gui::Hsla> parse_colour_value(std::string_view value)
{
    if (!value.empty() && value[0] == '#') {
        std::string_view hex = value.substr(1);
        auto digit = [](char c) { return base::hex_digit_value(c); };
        // Checked up front, so the arithmetic below needs no test for a negative digit.
        for (char c : hex)
            if (digit(c) < 0)
                return std::nullopt;
        int r, g, b, a = 255;
        if (hex.size() == 3 || hex.size() == 4) {
            // One digit stands for the same digit twice: d * 16 + d is d * 17, so 'f' gives 255
            // and '8' gives 136.
            r = digit(hex[0]) * 17;
            g = digit(hex[1]) * 17;
            b = digit(hex[2]) * 17;
            if (hex.size() == 4)
                a = digit(hex[3]) * 17;
        } else if (hex.size() == 6 || hex.size() == 8) {
            r = digit(hex[0]) * 16 + digit(hex[1]);
            g = digit(hex[2]) * 16 + digit(hex[3]);
            b = digit(hex[4]) * 16 + digit(hex[5]);
            if (hex.size() == 8)
                a = digit(hex[6]) * 16 + digit(hex[7]);
        } else {
            return std::nullopt;
        }
        return colour_from_rgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                               static_cast<uint8_t>(a));
    }
    // Names are compared whole, so the value has to come already trimmed.
    std::string lower(value);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "black")
        return colour_from_rgb(0x00, 0x00, 0x00);
    if (lower == "white")
        return colour_from_rgb(0xFF, 0xFF, 0xFF);
    if (lower == "blue")
        return colour_from_rgb(0x3B, 0x82, 0xF6);
    if (lower == "yellow")
        return colour_from_rgb(0xFA, 0xCC, 0x15);
    return std::nullopt;
}

gui::Hsla default_mark_colour()
{
    return colour_from_rgb(0xFE, 0xF0, 0x8A);
}

} // namespace ui_base::text::format
