/*
 * Draws a select box's chevron through Icon, passing on a colour only when one was set, so that
 * otherwise the icon's own default applies.
 */
#include "ui-components/select.hpp"

#include "ui-components/icon.hpp"

namespace ui_components {

Caret&& Caret::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

Caret&& Caret::size(ComponentSize size) &&
{
    m_size = size;
    return std::move(*this);
}

gui::AnyElement Caret::render(gui::Window& window, gui::App& app) &&
{
    using Kind = ComponentSize::Kind;
    // Only XSmall and Small pass through; every other kind, larger ones included, becomes medium.
    ComponentSize size = m_size.kind == Kind::XSmall ? ComponentSize::xsmall()
        : m_size.kind == Kind::Small                 ? ComponentSize::small()
                                                     : ComponentSize::medium();
    Icon icon(IconName::ChevronDown);
    if (m_color)
        return std::move(icon).size(size).color(*m_color).render(window, app);
    return std::move(icon).size(size).render(window, app);
}

} // namespace ui_components
