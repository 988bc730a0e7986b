/*
 * Builds the style and code highlighter of formatted text from the theme and a caller's override,
 * then passes layout and painting on to a styled copy of the element's view. An override comes in
 * through Text::style. resolved_view takes the theme's stored style or derives one, merges the
 * override over it and picks a highlighter from a per-thread cache. request_layout stores that
 * resolved copy, and prepaint and paint work on it, so request_layout must run before them.
 */
#include "ui-components/text.hpp"

#include <algorithm>
#include <vector>

#include "gui/context.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::text {

using theme::ColorSlot;

TextStyleOverride TextStyleOverride::defaults()
{
    TextStyleOverride style;
    style.highlight_theme = highlighter::HighlighterRegistry::default_theme();
    return style;
}

float documentation_heading_size(std::uint8_t level, float base_size)
{
    if (level >= 1 && level <= 3)
        return base_size;
    return level == 4 ? base_size * 0.9f : base_size * 0.8f;
}

TextStyleOverride documentation_style()
{
    // Made once and shared: each style returned here points to the same function object.
    static const auto sizes = std::make_shared<const HeadingSizeFn>(documentation_heading_size);
    TextStyleOverride style = TextStyleOverride::defaults();
    style.spacing = 0.5f;
    style.heading_size = sizes;
    return style;
}

HeadingSizeRule::HeadingSizeRule(std::shared_ptr<const HeadingSizeFn> heading_size, float base_size, bool active)
    : m_heading_size(std::move(heading_size))
    , m_base_size(base_size)
    , m_active(active)
{ }

gui::StyleRefinement HeadingSizeRule::size_for_level(std::uint8_t level) const
{
    gui::StyleRefinement r;
    if (!m_active)
        return r;
    float size = 0;
    // Both the pointer and the function it points to may be empty; calling an empty std::function
    // would throw.
    if (m_heading_size && *m_heading_size) {
        size = (*m_heading_size)(level, m_base_size);
    } else {
        static constexpr float multipliers[] = { 2.0f, 1.5f, 1.25f, 1.125f };
        // Level 0 and levels above 4 take the factor 1, so the table is never indexed out of
        // range. A base size of 14 gives 28 for level 1 and 15.75 for level 4.
        size = m_base_size * (level >= 1 && level <= 4 ? multipliers[level - 1] : 1.0f);
    }
    r.text.font_size = gui::px(size);
    return r;
}

ThemedCodeHighlighter::ThemedCodeHighlighter(std::shared_ptr<const theme::HighlightTheme> theme)
    : m_theme(std::move(theme))
{ }

std::optional<std::vector<gui::Highlight>> ThemedCodeHighlighter::highlight(
    std::string_view code, std::string_view language) const
{
    // A null theme gives no value, not an empty list, and has to be caught before the dereference
    // below.
    if (!m_theme)
        return std::nullopt;
    return highlighter::code_block_highlight(*m_theme, code, language);
}

ui_base::text::RichTextStyle text_style_from_theme(const theme::Theme& theme)
{
    ui_base::text::RichTextStyle style = ui_base::text::rich_text_style_default();
    style.palette = { theme.color(ColorSlot::Foreground), theme.color(ColorSlot::MutedForeground),
        theme.color(ColorSlot::Link), theme.color(ColorSlot::SelectionBackground),
        theme.color(ColorSlot::MutedBackground), theme.color(ColorSlot::Border) };
    for (std::size_t i : { 0u, 1u })
        style.block_styles[i].corner_radii = gui::Corners<std::optional<gui::Length>>::all(gui::px(theme.radius));
    style.block_styles[2].background = gui::Fill(theme.color(ColorSlot::TableHeadBackground));
    style.block_styles[2].text.color = theme.color(ColorSlot::TableHeadForeground);
    style.properties[2] = theme.color(ColorSlot::AccentBackground);
    style.table_row_hover = theme.color(ColorSlot::TableHoverBackground);
    style.dark = theme.is_dark();
    return style;
}

ui_base::text::RichTextStyle merge_override(ui_base::text::RichTextStyle style, const TextStyleOverride& o)
{
    // The override's array sizes set the bounds of both loops, so the derived style needs at least
    // four block styles and seven properties.
    for (std::size_t i = 0; i < o.block_styles.size(); ++i)
        style.block_styles[i].refine(o.block_styles[i]);
    for (std::size_t i = 0; i < o.properties.size(); ++i)
        if (o.properties[i])
            style.properties[i] = o.properties[i];
    // With no size function, only a base size other than the default 14 turns the rule on. A base
    // size of 16 makes it active, and level 2 then gets 24.
    bool active = o.heading_size ? true : o.heading_base_size != 14.0f;
    style.heading_rule = std::make_shared<const HeadingSizeRule>(o.heading_size, o.heading_base_size, active);
    // The override's spacing wins even when the caller left it at its default. Dark can only be
    // switched on here: a false in the override does not undo a dark theme.
    style.spacing = o.spacing;
    style.dark = style.dark || o.dark;
    return style;
}

namespace {

struct HighlighterCache {
    std::uint64_t generation { 0 };
    std::vector<std::shared_ptr<const ThemedCodeHighlighter>> entries; // oldest first
};

constexpr std::size_t highlighter_cache_limit = 4;

} // namespace

std::shared_ptr<const ThemedCodeHighlighter> cached_highlighter(
    const std::shared_ptr<const theme::HighlightTheme>& theme)
{
    thread_local HighlighterCache cache;
    std::uint64_t generation = highlighter::language_registry_generation();
    if (generation != cache.generation) {
        // This drops only the cache's own references; a view that still holds a highlighter keeps
        // it alive.
        cache.entries.clear();
        cache.generation = generation;
    }
    for (const auto& entry : cache.entries)
        if (entry->highlight_theme() == theme)
            return entry;
    // Making room before the insert keeps the cache at four entries. With A, B, C and D cached, E
    // pushes out A, even if A was hit a moment ago.
    if (cache.entries.size() >= highlighter_cache_limit)
        cache.entries.erase(cache.entries.begin());
    cache.entries.push_back(std::make_shared<const ThemedCodeHighlighter>(theme));
    return cache.entries.back();
}

namespace compat {

// The id is copied into m_id before it is moved into the view. Members are initialised in
// declaration order, so m_id must stay declared ahead of m_view.
Text::Text(gui::ElementId id, std::string source)
    : m_id(id)
    , m_view(std::move(id), std::move(source))
{ }

// Callable only on an rvalue. The result refers to this same object, so a temporary has to be used
// up or moved from within the same expression.
Text&& Text::style(TextStyleOverride style) &&
{
    m_style = std::move(style);
    return std::move(*this);
}

ui_base::text::TextView Text::resolved_view(const gui::App& app) const
{
    // Working on a copy leaves m_view as it was built, so each layout starts afresh and picks up a
    // changed theme.
    ui_base::text::TextView view(m_view);
    if (!m_style)
        return view;
    // Compared by pointer. With the registry's default theme the view keeps the highlighter it
    // already has.
    if (m_style->highlight_theme != highlighter::HighlighterRegistry::default_theme())
        view.code_highlighter() = cached_highlighter(m_style->highlight_theme);
    // The theme keeps the style it derives; a theme never applied derives it here.
    const theme::Theme& theme = theme::Theme::global(app);
    view.rich_text_style()
        = merge_override(theme.rich_text_style ? *theme.rich_text_style : text_style_from_theme(theme), *m_style);
    return view;
}

gui::LayoutId Text::request_layout(gui::Window& window, gui::App& app)
{
    m_laid_out.emplace(resolved_view(app));
    return m_laid_out->request_layout(window, app);
}

void Text::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_laid_out->prepaint(bounds, window, app);
}

void Text::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_laid_out->paint(bounds, window, app);
}

} // namespace compat

} // namespace ui_components::text
