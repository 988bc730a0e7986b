// The capture names a theme can style, and the lookup from any capture name to a highlight
// style: the name itself, else its first dotted component. The highlighter and semantic-token
// highlighting share it, so both speak one vocabulary.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "gui/elements/text.hpp"
#include "ui-components/theme/theme_config.hpp"

namespace ui_components::theme {
struct HighlightTheme;
}

namespace ui_components::highlighter {

struct HighlightCaptureNames {
    // Entry i pairs with entry i of the theme's syntax styles.
    static const std::array<std::string_view, theme::syntax_key_count> names;
    static std::optional<gui::HighlightStyle> style(const theme::SyntaxColors& syntax, std::string_view capture);
};

// Maps a capture name to its style; holds its own copy of the theme's syntax styles.
using StyleResolver = std::function<std::optional<gui::HighlightStyle>(std::string_view)>;
using SharedStyleResolver = std::shared_ptr<const StyleResolver>;

SharedStyleResolver make_style_resolver(const theme::HighlightTheme& theme);

} // namespace ui_components::highlighter
