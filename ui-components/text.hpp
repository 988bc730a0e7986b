// Text: the component library's element for formatted documentation text (hover cards, editor
// popovers, completion documentation). It lays out a rich text view with a style made from the
// theme (colours, corner radius, table colours, dark mode), refined by the caller's
// `TextStyleOverride` (block styles, view properties, heading sizes, a colour theme for code).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-components/theme/registry.hpp"

namespace gui {
class App;
}

namespace ui_components::theme {
struct Theme;
}

namespace ui_components::text {

// A heading level (1 = top) and the base size → the heading's text size in logical pixels.
using HeadingSizeFn = std::function<float(std::uint8_t level, float base_size)>;

struct TextStyleOverride {
    // Refine the first four block styles of the view's style, one for one.
    std::array<gui::StyleRefinement, 4> block_styles {};
    // A set value replaces the view's property of the same index.
    std::array<std::optional<ui_base::text::RichTextValue>, 7> properties {};
    std::shared_ptr<const theme::HighlightTheme> highlight_theme;
    std::shared_ptr<const HeadingSizeFn> heading_size {};
    float spacing { 0.75f };
    float heading_base_size { 14.0f };
    bool dark { false };

    // The defaults, with the registry's default highlight theme.
    static TextStyleOverride defaults();
};

// The heading sizes of documentation text: the base size for levels 1 to 3, 0.9 of it for
// level 4 and 0.8 for every other level; and the override the hover card, the editor's
// popovers and the completion documentation pass (spacing 0.5, those sizes).
float documentation_heading_size(std::uint8_t level, float base_size);
TextStyleOverride documentation_style();

// The heading rule a merged style carries. Inactive: the view keeps its own sizes.
class HeadingSizeRule : public ui_base::text::HeadingRule {
public:
    HeadingSizeRule(std::shared_ptr<const HeadingSizeFn> heading_size, float base_size, bool active);
    gui::StyleRefinement size_for_level(std::uint8_t level) const override;
    bool active() const { return m_active; }

private:
    std::shared_ptr<const HeadingSizeFn> m_heading_size;
    float m_base_size;
    bool m_active;
};

// Colours code blocks with one highlight theme.
class ThemedCodeHighlighter : public ui_base::text::CodeHighlighter {
public:
    explicit ThemedCodeHighlighter(std::shared_ptr<const theme::HighlightTheme> theme);
    std::optional<std::vector<gui::Highlight>> highlight(
        std::string_view code, std::string_view language) const override;
    const std::shared_ptr<const theme::HighlightTheme>& highlight_theme() const { return m_theme; }

private:
    std::shared_ptr<const theme::HighlightTheme> m_theme;
};

// The view's style from the component theme.
ui_base::text::RichTextStyle text_style_from_theme(const theme::Theme& theme);
// The theme-derived style merged with an override.
ui_base::text::RichTextStyle merge_override(ui_base::text::RichTextStyle derived, const TextStyleOverride& style);

// This thread's highlighter for a highlight theme, from a cache of the last four themes used
// (by identity; a hit keeps the order). A new language-registry generation empties it.
std::shared_ptr<const ThemedCodeHighlighter> cached_highlighter(
    const std::shared_ptr<const theme::HighlightTheme>& theme);

namespace compat {

class Text : public gui::Element {
public:
    Text(gui::ElementId id, std::string source);

    Text&& style(TextStyleOverride style) &&;

    // The view as it is laid out this frame: a copy with its style and highlighter slots
    // filled from the theme and the override (as built when there is no override).
    ui_base::text::TextView resolved_view(const gui::App& app) const;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id;
    ui_base::text::TextView m_view;
    std::optional<TextStyleOverride> m_style;
    std::optional<ui_base::text::TextView> m_laid_out;
};

} // namespace compat

} // namespace ui_components::text
