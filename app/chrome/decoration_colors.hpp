// The theme colour ids that extensions name for decorations and listing rows ("gitDecoration.…",
// "errorForeground", …) and the window's own colour each of them stands for.
#pragma once

#include <optional>
#include <string_view>

#include "gui/color.hpp"
#include "gui/forward.hpp"

namespace app::chrome {

// None for an id without a place in the window's colours.
std::optional<gui::Hsla> decoration_palette_color(std::string_view color_id, const gui::App& app);

} // namespace app::chrome
