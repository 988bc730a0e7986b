#include "app/dialogs/svg_colors.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace app::dialogs {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// One component: a number, a percentage (of 1) or "none" (0).
std::optional<double> component(std::string_view& text)
{
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    if (starts_with_nocase(text, "none")) {
        text.remove_prefix(4);
        return 0.0;
    }
    std::string buffer(text.substr(0, std::min<std::size_t>(text.size(), 64)));
    char* end = nullptr;
    double value = std::strtod(buffer.c_str(), &end);
    std::size_t used = static_cast<std::size_t>(end - buffer.c_str());
    // Only plain decimal forms: no hexadecimal floats, infinities or NaN.
    if (used == 0 || !std::isfinite(value)
        || buffer.substr(0, used).find_first_not_of("+-.0123456789eE") != std::string::npos)
        return std::nullopt;
    text.remove_prefix(used);
    if (!text.empty() && text.front() == '%') {
        text.remove_prefix(1);
        value /= 100;
    }
    return value;
}

// "color(display-p3 r g b)" or with " / alpha": red, green, blue and alpha.
std::optional<std::array<double, 4>> parse_display_p3(std::string_view text)
{
    if (!starts_with_nocase(text, "color("))
        return std::nullopt;
    text.remove_prefix(6);
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    if (!starts_with_nocase(text, "display-p3") || text.size() == 10 || !space(text[10]))
        return std::nullopt;
    text.remove_prefix(10);
    std::array<double, 4> out { 0, 0, 0, 1 };
    for (int i = 0; i < 3; ++i) {
        auto value = component(text);
        if (!value)
            return std::nullopt;
        out[i] = *value;
    }
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
        auto alpha = component(text);
        if (!alpha)
            return std::nullopt;
        out[3] = *alpha;
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
    }
    if (text != ")")
        return std::nullopt;
    return out;
}

double to_linear(double c)
{
    double a = std::abs(c);
    double v = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(v, c);
}

double to_gamma(double c)
{
    double a = std::abs(c);
    double v = a > 0.0031308 ? 1.055 * std::pow(a, 1 / 2.4) - 0.055 : 12.92 * a;
    return std::copysign(v, c);
}

unsigned byte_of(double v) { return static_cast<unsigned>(std::clamp(v * 255 + 0.5, 0.0, 255.0)); }

// Display-p3 through linear light into gamma-encoded sRGB, as "#rrggbbaa".
std::string srgb_hex(const std::array<double, 4>& p3)
{
    // Linear display-p3 to linear sRGB (both with the D65 white point).
    static constexpr double m[3][3] = {
        { 1.2249401762805598, -0.22494017628055996, 0.0 },
        { -0.04205695470968816, 1.0420569547096881, 0.0 },
        { -0.019637554590334432, -0.07863604555063188, 1.0982736001409663 },
    };
    double lin[3] = { to_linear(p3[0]), to_linear(p3[1]), to_linear(p3[2]) };
    char buffer[16];
    unsigned rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = byte_of(to_gamma(m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2]));
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", rgb[0], rgb[1], rgb[2], byte_of(p3[3]));
    return buffer;
}

bool colour_attribute(std::string_view name)
{
    auto colon = name.rfind(':');
    if (colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == "fill" || name == "stroke" || name == "stop-color" || name == "color" || name == "flood-color"
        || name == "lighting-color";
}

bool name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':'
        || static_cast<unsigned char>(c) >= 0x80;
}

struct Replacement {
    std::size_t start;
    std::size_t end;
    std::string text;
};

// The replacements of a well-formed document; none when it is not one (or has a document type).
std::optional<std::vector<Replacement>> scan(std::string_view text)
{
    std::vector<Replacement> out;
    std::vector<std::string_view> open;
    bool root_seen = false;
    std::size_t pos = 0;
    auto skip_to = [&](std::string_view end) {
        auto at = text.find(end, pos);
        if (at == std::string_view::npos)
            return false;
        pos = at + end.size();
        return true;
    };
    while (true) {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos)
            break;
        pos = lt;
        std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            if (!skip_to("-->"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (!skip_to("?>"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            if (open.empty() || !skip_to("]]>"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<!"))
            return std::nullopt; // document types are refused
        if (rest.starts_with("</")) {
            pos += 2;
            std::size_t start = pos;
            while (pos < text.size() && name_char(text[pos]))
                ++pos;
            std::string_view name = text.substr(start, pos - start);
            while (pos < text.size() && space(text[pos]))
                ++pos;
            if (open.empty() || open.back() != name || pos >= text.size() || text[pos] != '>')
                return std::nullopt;
            open.pop_back();
            ++pos;
            continue;
        }
        ++pos;
        std::size_t start = pos;
        while (pos < text.size() && name_char(text[pos]))
            ++pos;
        std::string_view name = text.substr(start, pos - start);
        if (name.empty() || (open.empty() && root_seen))
            return std::nullopt;
        root_seen = true;
        std::vector<std::string_view> seen;
        while (true) {
            bool separated = false;
            while (pos < text.size() && space(text[pos])) {
                ++pos;
                separated = true;
            }
            if (pos >= text.size())
                return std::nullopt;
            if (text.substr(pos, 2) == "/>") {
                pos += 2;
                break;
            }
            if (text[pos] == '>') {
                ++pos;
                open.push_back(name);
                break;
            }
            if (!separated)
                return std::nullopt;
            std::size_t a = pos;
            while (pos < text.size() && name_char(text[pos]))
                ++pos;
            std::string_view attribute = text.substr(a, pos - a);
            if (attribute.empty() || std::find(seen.begin(), seen.end(), attribute) != seen.end())
                return std::nullopt;
            seen.push_back(attribute);
            while (pos < text.size() && space(text[pos]))
                ++pos;
            if (pos >= text.size() || text[pos] != '=')
                return std::nullopt;
            ++pos;
            while (pos < text.size() && space(text[pos]))
                ++pos;
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return std::nullopt;
            char quote = text[pos++];
            std::size_t value_start = pos;
            std::size_t value_end = text.find(quote, pos);
            if (value_end == std::string_view::npos)
                return std::nullopt;
            std::string_view value = text.substr(value_start, value_end - value_start);
            if (value.find('<') != std::string_view::npos)
                return std::nullopt;
            pos = value_end + 1;
            if (colour_attribute(attribute) && value.find("display-p3") != std::string_view::npos)
                if (auto colour = parse_display_p3(trim(value)))
                    out.push_back({ value_start, value_end, srgb_hex(*colour) });
        }
    }
    if (!open.empty() || !root_seen)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> rewrite_display_p3(std::string_view svg)
{
    if (svg.find("display-p3") == std::string_view::npos || !base::utf8::is_valid(svg))
        return std::nullopt;
    auto replacements = scan(svg);
    if (!replacements || replacements->empty())
        return std::nullopt;
    std::string out;
    out.reserve(svg.size());
    std::size_t at = 0;
    for (const Replacement& r : *replacements) {
        out.append(svg.substr(at, r.start - at));
        out += r.text;
        at = r.end;
    }
    out.append(svg.substr(at));
    return out;
}

} // namespace app::dialogs
