// SVG icon files written with display-p3 colours: the SVG renderer knows only sRGB, so colour
// attributes holding a display-p3 colour are rewritten as "#rrggbbaa" sRGB before decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::dialogs {

// The file with each "fill", "stroke", "stop-color", "color", "flood-color" and
// "lighting-color" attribute whose whole (trimmed) value is one display-p3 colour replaced by
// its sRGB form, clipped to the sRGB gamut; every other byte stays. None when nothing changed,
// also for text that is not UTF-8, holds no "display-p3" or is not well-formed XML (the
// renderer then reports its own error). Style attributes and style sheets are not touched.
std::optional<std::string> rewrite_display_p3(std::string_view svg);

} // namespace app::dialogs
