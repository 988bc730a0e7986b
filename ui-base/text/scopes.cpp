/*
 * Wraps a child element so that it is prepainted and painted with an entry on a stack in the
 * shared global state, either a view or a clip rectangle. The two free functions at the end read
 * the tops of those stacks, so their answer depends on the innermost scope the caller is running
 * inside. Each push is matched by a pop right after the child returns, which keeps siblings from
 * seeing each other's entry.
 */
#include "ui-base/text/scopes.hpp"

#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-base/root/global_state.hpp"

namespace ui_base::text {

namespace {

GlobalState& state(gui::App& app)
{
    GlobalState::init(app);
    return GlobalState::global(app);
}

ClipRect rect_of(gui::Bounds<gui::Pixels> b)
{
    return { b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value };
}

} // namespace

ViewScope::ViewScope(gui::AnyEntity view, gui::AnyElement child)
    : m_view(std::move(view))
    , m_child(std::move(child))
{ }

// Nothing is pushed here, so a child asking for the current text view during layout does not get
// `m_view` from this scope.
gui::LayoutId ViewScope::request_layout(gui::Window& window, gui::App& app) { return m_child.request_layout(window, app); }

void ViewScope::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    state(app).text_view_stack.push(m_view);
    m_child.prepaint(window, app);
    state(app).text_view_stack.pop();
}

void ViewScope::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    state(app).text_view_stack.push(m_view);
    m_child.paint(window, app);
    state(app).text_view_stack.pop();
}

ClipScope::ClipScope(gui::AnyElement child)
    : m_child(std::move(child))
{ }

gui::LayoutId ClipScope::request_layout(gui::Window& window, gui::App& app) { return m_child.request_layout(window, app); }

void ClipScope::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_bounds = bounds;
    state(app).clip_stack.push(rect_of(bounds));
    m_child.prepaint(window, app);
    state(app).clip_stack.pop();
}

void ClipScope::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    state(app).clip_stack.push(rect_of(m_bounds));
    m_child.paint(window, app);
    state(app).clip_stack.pop();
}

std::optional<gui::AnyEntity> current_text_view(gui::App& app) { return state(app).text_view_stack.top(); }

gui::Bounds<gui::Pixels> visible_region(gui::Window& window, gui::App& app)
{
    gui::Bounds<gui::Pixels> shown = window.content_mask();
    // Only the top clip is intersected; outer clips count as far as the content mask already holds
    // them. A mask spanning x 0 to 300 and a clip at x 100 that is 400 wide leave x 100 to 300.
    if (auto clip = state(app).clip_stack.top())
        shown = shown.intersect({ { gui::px(clip->x), gui::px(clip->y) }, { gui::px(clip->width), gui::px(clip->height) } });
    return shown;
}

} // namespace ui_base::text
