#include "ui-components/highlighter/capture_names.hpp"

#include "ui-components/theme/registry.hpp"

namespace ui_components::highlighter {

// The theme's keys in the theme's order; the theme spells one of them with "_" where the
// capture name has ".".
const std::array<std::string_view, theme::syntax_key_count> HighlightCaptureNames::names = [] {
    std::array<std::string_view, theme::syntax_key_count> names = theme::syntax_keys;
    for (auto& name : names)
        if (name == "comment_doc")
            name = "comment.doc";
    return names;
}();

namespace {

gui::HighlightStyle from_theme(const theme::ThemeStyle& entry)
{
    gui::HighlightStyle style;
    style.color = entry.color;
    if (entry.font_weight) {
        std::uint16_t w = *entry.font_weight;
        bool listed = w % 100 == 0 && w >= 100 && w <= 800;
        style.font_weight = gui::FontWeight { static_cast<float>(listed ? w : 900) };
    }
    if (entry.font_style)
        style.font_style = *entry.font_style == theme::FontStyle::Italic ? gui::FontStyle::Italic : gui::FontStyle::Normal;
    return style;
}

} // namespace

std::optional<gui::HighlightStyle> HighlightCaptureNames::style(
    const theme::SyntaxColors& syntax, std::string_view capture)
{
    // At most two tries: the name, then its first component ("string.special.symbol" → "string").
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (capture.empty())
            return std::nullopt;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == capture && syntax.styles[i])
                return from_theme(*syntax.styles[i]);
        auto dot = capture.find('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        capture = capture.substr(0, dot);
    }
    return std::nullopt;
}

SharedStyleResolver make_style_resolver(const theme::HighlightTheme& theme)
{
    return std::make_shared<const StyleResolver>(
        [syntax = theme.style.syntax](std::string_view capture) { return HighlightCaptureNames::style(syntax, capture); });
}

} // namespace ui_components::highlighter
