/*
 * Draws the window's parts by passing each view's render on to the window object that holds the
 * state. Both views share one helper, which upgrades their weak handle and runs the part inside
 * the window object's update, so the part gets that object's own context.
 */
#include "app/window/core/pane_views.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/pane_views.hpp"
#include "app/window/core/toolbar.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"

namespace app::window {

namespace {

// The window object's render of a part, or an empty box once the window object is gone.
template <typename F>
gui::AnyElement render_part(const gui::WeakEntity<Ostrel>& ostrel, gui::App& app, F part)
{
    // The strong handle lives until the update returns, which keeps the window object alive while
    // its part is drawn.
    auto strong = ostrel.upgrade();
    if (!strong)
        return gui::AnyElement(gui::div());
    return strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) { return part(self, cx); });
}

} // namespace

gui::AnyElement PaneView::render(gui::Window& window, gui::Context<PaneView>& cx)
{
    return render_part(m_ostrel, cx.app(),
        [&](Ostrel& self, gui::Context<Ostrel>& c) { return self.render_pane(m_pane, window, c); });
}

gui::AnyElement WindowPartView::render(gui::Window& window, gui::Context<WindowPartView>& cx)
{
    return render_part(m_ostrel, cx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
        switch (m_part) {
        case WindowPart::Toolbar:
            return render_toolbar_row(self, window, c);
        case WindowPart::BottomBar:
            return self.render_bottom_bar(window, c);
        case WindowPart::OperationDialog:
            break;
        }
        // The dialog case breaks to here, so the lambda returns on every path.
        return self.render_operation_dialog(window, c);
    });
}

} // namespace app::window
