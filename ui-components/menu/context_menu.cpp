/*
 * Wraps an element and opens a popup menu over it on a right click, a long press or a key request.
 * Each of these goes through open_at, which records the position and the focus to return to, then
 * defers build_menu so that the menu is made outside the current event or prepaint. The shared
 * state is kept by the window under the element's id, so an open menu survives the element being
 * rebuilt. In a frame, request_layout must run first, because it fetches that state and creates
 * the inner element that prepaint and paint use.
 */
#include "ui-components/menu/context_menu.hpp"

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace ui_components::menu {

namespace {

struct ContextMenuState {
    std::shared_ptr<ContextMenuShared> shared = std::make_shared<ContextMenuShared>();
};

// Without a builder the menu keeps no items added here, and prepaint draws no layer for an empty
// menu.
void build_menu(const std::shared_ptr<ContextMenuShared>& shared, const std::shared_ptr<const ContextMenu::Builder>& builder,
    std::optional<gui::FocusHandle> restore, gui::Window& window, gui::App& app)
{
    auto menu = PopupMenu::build(app, [&](PopupMenu m, gui::Context<PopupMenu>& cx) {
        return builder && *builder ? (*builder)(std::move(m), window, cx) : std::move(m);
    });
    menu.update(app, [&](PopupMenu& m, gui::Context<PopupMenu>& cx) {
        if (shared->focus_handle)
            m.set_owner_focus(*shared->focus_handle, cx);
        if (restore)
            m.set_restore_focus(*restore, cx);
        window.input().focus(m.focus_handle());
    });
    // The subscription is stored in the shared state itself, so a strong pointer captured here
    // would form a cycle and keep both alive.
    std::weak_ptr<ContextMenuShared> weak = shared;
    // The event can arrive long after this call, so the callback keeps a handle rather than the
    // window reference.
    gui::WindowHandle handle = window.handle();
    shared->dismiss_subscription = app.subscribe<DismissEvent>(menu, [weak, handle](auto, const DismissEvent&, gui::App& a) {
        auto state = weak.lock();
        if (!state)
            return;
        // Only the flag is cleared; the menu entity stays until the next open_at, which is why
        // prepaint tests the flag as well as the pointer.
        state->open = false;
        (void)handle.update(a, [](gui::Window& w, gui::App&) { w.refresh(); });
    });
    shared->menu = menu;
    window.refresh();
}

} // namespace

// Swaps left and right and keeps top and bottom, for right-to-left layouts: TopLeft becomes
// TopRight.
gui::Corner mirror_anchor(gui::Corner corner)
{
    switch (corner) {
    case gui::Corner::TopLeft: return gui::Corner::TopRight;
    case gui::Corner::TopRight: return gui::Corner::TopLeft;
    case gui::Corner::BottomLeft: return gui::Corner::BottomRight;
    case gui::Corner::BottomRight: return gui::Corner::BottomLeft;
    }
    return corner;
}

ContextMenu::ContextMenu(gui::ElementId id, gui::AnyElement element)
    : m_id(std::move(id))
    , m_element(std::move(element))
{
}

ContextMenu&& ContextMenu::menu(Builder builder) &&
{
    // Shared ownership lets the mouse handler and the deferred build use the builder after this
    // element is gone.
    m_builder = std::make_shared<const Builder>(std::move(builder));
    return std::move(*this);
}

ContextMenu&& ContextMenu::anchor(gui::Corner corner) &&
{
    m_corner = corner;
    return std::move(*this);
}

ContextMenu&& ContextMenu::open_by_key(bool open) &&
{
    m_open_by_key = open;
    return std::move(*this);
}

void ContextMenu::open_at(const std::shared_ptr<ContextMenuShared>& shared, std::shared_ptr<const Builder> builder,
    gui::Point<gui::Pixels> position, gui::Window& window, gui::App& app)
{
    // Reopening over an open, focused menu keeps returning to what was focused before it.
    std::optional<gui::FocusHandle> restore;
    if (auto focused = window.input().focused()) {
        restore = gui::FocusHandle::retain(app.focus_registry(), *focused);
        if (shared->menu && shared->menu->read(app).focus_handle().id() == *focused)
            restore = shared->menu->read(app).restore_focus();
    }
    // The old menu's restore focus has to be read before this reset. Until the deferred build
    // stores a new menu, the empty pointer keeps prepaint from drawing the old one at the new
    // position.
    shared->menu.reset();
    shared->dismiss_subscription.reset();
    shared->position = position;
    // Set now rather than in the deferred build, so a prepaint in between with the key flag set
    // does not open a second time.
    shared->open = true;
    window.defer([shared, builder = std::move(builder), restore](gui::Window& w, gui::App& a) {
        build_menu(shared, builder, restore, w, a);
    });
}

gui::LayoutId ContextMenu::request_layout(gui::Window& window, gui::App& app)
{
    m_shared = window.with_element_state<ContextMenuState>(
        window.global_id(), [] { return ContextMenuState {}; }, [](ContextMenuState& s) { return s.shared; });
    // Created once per shared state, so the handle keeps the same identity from frame to frame.
    if (!m_shared->focus_handle) {
        m_shared->focus_handle = app.focus_handle();
        // The handle only names the menu's owner for its shortcuts; Tab passes it by.
        m_shared->focus_handle->set_tab_stop(false);
    }

    auto shared = m_shared;
    auto builder = m_builder;
    gui::Interactive inner = gui::interactive(std::move(*m_element));
    // The wrapped element has been moved out, so request_layout can run only once on each
    // ContextMenu.
    m_element.reset();
    std::move(inner).track_focus(*m_shared->focus_handle)
        .on_mouse([shared, builder, w = &window, a = &app](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
            if (cx.phase() != gui::DispatchPhase::Bubble || !over)
                return;
            if (auto* down = std::get_if<gui::MouseDownEvent>(&event); down && down->button == gui::MouseButton::Right) {
                // Handlers further out, such as an enclosing ContextMenu, do not get the same
                // press and open a second menu.
                cx.stop_propagation();
                open_at(shared, builder, down->position, *w, *a);
            } else if (auto* press = std::get_if<gui::LongPressEvent>(&event);
                       press && press->phase == gui::GesturePhase::Began && !cx.default_prevented()) {
                // A long press on selectable text selects the word there instead.
                if (auto selection = ui_base::text_selection::WindowSelectionState::lookup(*w, *a);
                    selection && selection->update(*a, [&](ui_base::text_selection::WindowSelectionState& s, auto&) {
                        return s.is_over_text(*w, press->press_position, *a);
                    }))
                    return;
                // Marks the press as handled; the default_prevented test above makes an enclosing
                // ContextMenu skip it.
                cx.prevent_default();
                open_at(shared, builder, press->press_position, *w, *a);
            }
        });
    m_inner = gui::AnyElement(std::move(inner));
    return m_inner->request_layout(window, app);
}

void ContextMenu::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto& shared = *m_shared;
    // The key opens the menu 8 px in from the left edge at half height: bounds at (100, 40) with
    // height 24 give (108, 52). The owner has to drop the flag when the menu closes, or the next
    // prepaint opens it again.
    if (m_open_by_key && !shared.open)
        open_at(m_shared, m_builder, { bounds.origin.x + gui::px(8), bounds.origin.y + bounds.size.height / 2 }, window,
            app);
    // False between open_at and the deferred build, after a dismissal, and for a menu without
    // items.
    bool has_menu = shared.open && shared.menu && !shared.menu->read(app).items().empty();
    if (has_menu) {
        if (bounds.contains(shared.position)) {
            gui::Size<gui::Pixels> viewport = window.viewport_size();
            // Sized to the whole viewport so the wheel handler below covers more than the menu's
            // own box.
            gui::Div surface = gui::div();
            surface.w(viewport.width).h(viewport.height);
            surface.child(gui::AnyElement(gui::anchored()
                    .position(shared.position)
                    .anchor(ui_base::layout_is_rtl(app) ? mirror_anchor(m_corner) : m_corner)
                    .snap_to_window(gui::px(8))
                    .child(gui::child_element(gui::AnyView(*shared.menu)))));
            // The wheel over the menu's layer does not scroll what lies underneath.
            gui::AnyElement layer(gui::interactive(gui::AnyElement(std::move(surface)))
                    .on_mouse([](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                        if (std::holds_alternative<gui::ScrollWheelEvent>(event) && cx.phase() == gui::DispatchPhase::Bubble && over)
                            cx.stop_propagation();
                    }));
            window.defer_draw(std::move(layer), {}, 100);
        } else {
            // The opening point left the element (it moved, or its row scrolled away): a menu
            // that cannot be seen must not keep the focus, so it closes.
            auto menu = *shared.menu;
            // The lambda holds its own copy of the entity, so it dismisses this menu even if
            // shared.menu is replaced before it runs.
            window.defer([menu](gui::Window& w, gui::App& a) {
                menu.update(a, [&](PopupMenu& m, gui::Context<PopupMenu>& cx) {
                    WindowMenuHost host(w);
                    m.dismiss(host, cx);
                });
            });
        }
    }
    m_inner->prepaint(window, app);
}

void ContextMenu::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_inner->paint(window, app); }

} // namespace ui_components::menu
