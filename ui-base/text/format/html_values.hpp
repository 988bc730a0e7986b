// Values read from HTML attributes and inline styles: CSS declarations and colours. The
// HTML import and the Markdown inline conversion ("mark" tags) both read them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gui/color.hpp"

namespace ui_base::text::format {

// "a: b; c: d" -> {a: b, c: d}; properties lower-cased, a later declaration wins.
std::map<std::string, std::string> parse_css_declarations(std::string_view style);

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", or one of black, white, blue, yellow.
std::optional<gui::Hsla> parse_colour_value(std::string_view value);

// The default highlight of a "mark" element (#FEF08A).
gui::Hsla default_mark_colour();

std::string_view trim_html_whitespace(std::string_view s);

} // namespace ui_base::text::format
