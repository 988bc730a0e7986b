/*
 * Calls a view's stored render callback; a default-constructed AnyView has none, which is fatal.
 */
#include "gui/view.hpp"

#include "gui/context.hpp"

namespace gui {

AnyElement AnyView::render(Window& window, App& app) const
{
    if (!m_render)
        base::fatal("rendering an empty view");
    return m_render(m_entity, window, app);
}

} // namespace gui
