/*
 * Draws the pane, bottom bar and toolbar views from the window object, to which each holds a weak
 * handle. Every `render` goes through `render_part`, which runs the drawing lambda inside an
 * update of that object, so the lambda gets the window object's context and not the view's own.
 */
#include "app/startup/pane_views.hpp"

#include "app/startup/ostrel.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"

namespace app::startup {

namespace {

// The window object's render of a part, or an empty box once the window object is gone.
template <typename F>
gui::AnyElement render_part(const gui::WeakEntity<Ostrel>& ostrel, gui::App& app, F part)
{
    auto strong = ostrel.upgrade();
    if (!strong)
        return gui::AnyElement(gui::div());
    // The lambdas capture by reference, which works because the update returns their result and so
    // runs them before `render` ends.
    return strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) { return part(self, cx); });
}

} // namespace

gui::AnyElement PaneView::render(gui::Window& window, gui::Context<PaneView>& cx)
{
    return render_part(m_ostrel, cx.app(),
        [&](Ostrel& self, gui::Context<Ostrel>& c) { return self.render_pane(m_pane, window, c); });
}

gui::AnyElement BottomBarView::render(gui::Window& window, gui::Context<BottomBarView>& cx)
{
    return render_part(m_ostrel, cx.app(),
        [&](Ostrel& self, gui::Context<Ostrel>& c) { return self.render_bottom_bar(window, c); });
}

gui::AnyElement ToolbarView::render(gui::Window& window, gui::Context<ToolbarView>& cx)
{
    return render_part(m_ostrel, cx.app(),
        [&](Ostrel& self, gui::Context<Ostrel>& c) { return render_toolbar_row(self, window, c); });
}

} // namespace app::startup
