#include "ui-components/highlighter/capture_names.hpp"

#include <algorithm>
#include <vector>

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

constexpr std::size_t longest = 32; // longer than every name of the table

// The entry of the table that styles `capture` when `is_set(i)` tells which entries the theme
// sets. At most two tries: the name, then its first component ("string.special.symbol" →
// "string"). The names are compared only with those of the same length.

template <typename IsSet>
std::optional<std::size_t> styling_entry(std::string_view capture, const IsSet& is_set)
{
    static const auto by_length = [] {
        std::array<std::vector<std::uint8_t>, longest + 1> table;
        for (std::size_t i = 0; i < HighlightCaptureNames::names.size(); ++i)
            table[std::min(HighlightCaptureNames::names[i].size(), longest)].push_back(static_cast<std::uint8_t>(i));
        return table;
    }();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (capture.empty())
            return std::nullopt;
        if (capture.size() <= longest)
            for (std::uint8_t i : by_length[capture.size()])
                if (HighlightCaptureNames::names[i] == capture && is_set(i))
                    return i;
        auto dot = capture.find('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        capture = capture.substr(0, dot);
    }
    return std::nullopt;
}

} // namespace

std::optional<gui::HighlightStyle> HighlightCaptureNames::style(
    const theme::SyntaxColors& syntax, std::string_view capture)
{
    auto entry = styling_entry(capture, [&](std::size_t i) { return syntax.styles[i].has_value(); });
    if (!entry)
        return std::nullopt;
    return from_theme(*syntax.styles[*entry]);
}

SharedStyleResolver make_style_resolver(const theme::HighlightTheme& theme)
{
    // The styles of the theme's entries, made once: the resolver answers every styled range.
    std::array<std::optional<gui::HighlightStyle>, theme::syntax_key_count> styles;
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (theme.style.syntax.styles[i])
            styles[i] = from_theme(*theme.style.syntax.styles[i]);
    return std::make_shared<const StyleResolver>([styles](std::string_view capture) -> std::optional<gui::HighlightStyle> {
        auto entry = styling_entry(capture, [&](std::size_t i) { return styles[i].has_value(); });
        if (!entry)
            return std::nullopt;
        return styles[*entry];
    });
}

} // namespace ui_components::highlighter
