/*
 * Turns input events and keys into delegate calls, and draws the delegate's rows in a floating
 * box. The popup is open only while m_shown is set and the delegate has items, so the methods that
 * change either one call note_open afterwards to bring the entry time and popover token into line.
 * m_pending ties a deferred query to the change that queued it; raising the counter drops that
 * query. Drawing reads the entry time and stores the laid-out bounds, which later presses are
 * tested against.
 */
#include "ui-components/input/list_popup.hpp"

#include <algorithm>
#include <chrono>

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input::list_popup {

using ui_base::input::state::InputBaseState;
using ui_base::input::state::InputEvent;
namespace kind = ui_base::input::kind;

Menu::Menu(std::shared_ptr<ListPopupDelegate> delegate, gui::WindowId window)
    : m_delegate(std::move(delegate))
    , m_window(window)
{
}

void Menu::note_open(gui::App& app)
{
    bool open = is_open(app);
    // Only the step from closed to open sets the time, so further typing in an open popup does not
    // replay the entry animation.
    if (open && !m_was_open)
        m_opened_at = app.now();
    m_was_open = open;
    if (open && !m_open_token)
        m_open_token = ui_base::GlobalState::register_popover(app);
    else if (!open)
        m_open_token.reset();
}

// The delegate runs before note_open because its new choices decide whether the popup is open.
// m_query keeps the text last asked for, which move_down compares with.
void Menu::set_query(const std::string& text, gui::Window& window, gui::Context<Menu>& cx)
{
    m_query = text;
    m_delegate->set_query(text, m_delegate->extra(), window, cx);
    note_open(cx);
    cx.notify();
}

void Menu::hide(gui::Context<Menu>& cx)
{
    m_shown = false;
    // Drops a query still waiting, which would otherwise show the popup again: a change queued as
    // 5 finds 6 here and returns.
    ++m_pending;
    note_open(cx);
    cx.notify();
}

template <typename M>
void Menu::on_input_event(const InputBaseState<M>& input, const InputEvent& event, bool focused, gui::Context<Menu>& cx)
{
    if (event.kind == InputEvent::Kind::Blur) {
        hide(cx);
        return;
    }
    if (event.kind != InputEvent::Kind::Change || !focused)
        return;
    std::string text = input.value();
    if (text == m_input_text)
        return;
    // Stored even while suppressed, so lifting the suppression does not by itself make the same
    // text count as a change.
    m_input_text = std::move(text);
    if (m_suppress)
        return;
    // Only the newest of several quick changes asks the delegate.
    std::uint64_t generation = ++m_pending;
    gui::WindowId window = m_window;
    auto self = cx.weak_entity();
    cx.app().defer([self, generation, window](gui::App& app) {
        auto strong = self.upgrade();
        if (!strong)
            return;
        (void)app.update_window(window, [&](gui::Window& w, gui::App& a) {
            strong->update(a, [&](Menu& m, gui::Context<Menu>& mcx) {
                if (m.m_pending != generation)
                    return;
                m.m_shown = true;
                m.set_query(m.m_input_text, w, mcx);
            });
        });
    });
}

bool Menu::escape(gui::Window& window, gui::Context<Menu>& cx)
{
    if (!is_open(cx))
        return false;
    // m_shown stays set, so the popup closes here only if cancelling leaves the delegate without
    // items.
    m_delegate->cancel(window, cx);
    note_open(cx);
    cx.notify();
    return true;
}

bool Menu::move_up(gui::Window& window, gui::Context<Menu>& cx)
{
    if (!is_open(cx))
        return false;
    m_delegate->select_prev(window, cx);
    cx.notify();
    return true;
}

bool Menu::move_down(const std::string& text, gui::Window& window, gui::Context<Menu>& cx)
{
    if (!m_delegate->opens_with_down())
        return false;
    if (is_open(cx)) {
        m_delegate->select_next(window, cx);
        cx.notify();
        return true;
    }
    // Set before asking, since is_open needs it. A queued query is dropped because this call asks
    // for the current text itself.
    m_shown = true;
    ++m_pending;
    if (text == m_query) {
        m_delegate->refresh(m_delegate->extra(), window, cx);
        note_open(cx);
        cx.notify();
    } else {
        set_query(text, window, cx);
    }
    // False when the delegate has nothing to list, so the key is not taken.
    return is_open(cx);
}

bool Menu::enter(gui::Window& window, gui::Context<Menu>& cx)
{
    if (is_open(cx))
        if (auto item = m_delegate->selected_item(cx)) {
            m_delegate->confirm(window, cx, *item);
            note_open(cx);
            cx.notify();
            return true;
        }
    // Reached when closed or when no row is highlighted. Hiding also cancels a queued query, so
    // the popup cannot appear after Enter.
    hide(cx);
    return false;
}

gui::AnyElement render_popup(const gui::Entity<Menu>& menu, std::uint64_t state_id, gui::Bounds<gui::Pixels> frame,
    gui::Window& window, gui::App& app)
{
    const Menu& m = menu.read(app);
    const auto& theme = theme::Theme::global(app);
    // Enters in 150 ms, eased out: slides down 8 px and fades in with its shadows.
    constexpr float duration_ms = 150;
    float t = 1;
    if (auto opened = m.opened_at()) {
        float elapsed = std::chrono::duration<float, std::milli>(app.now() - *opened).count();
        t = std::clamp(elapsed / duration_ms, 0.0f, 1.0f);
    }
    if (t < 1)
        window.request_animation_frame();
    // Cubic ease-out for slide and opacity; the shadows use its cube and so lag behind. At 75 ms t
    // is 0.5, x is 0.875 and strength about 0.67.
    float x = 1 - (1 - t) * (1 - t) * (1 - t);
    float strength = std::clamp(x * x * x, 0.0f, 1.0f);
    gui::Hsla border = theme.color(theme::ColorSlot::Border);
    std::vector<gui::BoxShadow> shadows {
        { .color = border.with_alpha(std::clamp(border.a * strength, 0.0f, 1.0f)), .spread_radius = gui::px(1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(4) }, .blur_radius = gui::px(3),
            .spread_radius = gui::px(-1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(2) }, .blur_radius = gui::px(2),
            .spread_radius = gui::px(-2) },
    };
    auto weak = menu.downgrade();
    // An invisible layer stretched over the box, there only to record where the box was laid out.
    auto store_bounds = gui::canvas(
        [weak](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App& a) {
            if (auto strong = weak.upgrade())
                strong->update(a, [&](Menu& mm, auto&) { mm.set_bounds(bounds); });
            return 0;
        },
        [](gui::Bounds<gui::Pixels>, int&, gui::Window&, gui::App&) {});
    gui::Div box = gui::div();
    box.id(gui::ElementId("input-list", state_id))
        .flex_col()
        .relative()
        .w(frame.size.width)
        .max_h(gui::px(240))
        .overflow_hidden()
        .occlude()
        .bg(theme.color(theme::ColorSlot::PopoverBackground))
        .text_color(theme.color(theme::ColorSlot::PopoverForeground))
        .rounded(gui::px(theme.radius))
        .shadow(std::move(shadows))
        .opacity(x)
        .child(m.shared_delegate()->render_rows(window, app))
        .child(gui::AnyElement(std::move(store_bounds).absolute().inset(gui::px(0))));
    // Acts in the capture phase, ahead of the bubbling handlers. The menu is held weakly, so the
    // listener does not keep it alive.
    auto listener = [weak](const gui::PlatformInput& event, bool over, gui::DispatchContext& dcx) {
        const auto* down = std::get_if<gui::MouseDownEvent>(&event);
        if (!down || dcx.phase() != gui::DispatchPhase::Capture)
            return;
        // Presses on the rows are the popup's own; the input underneath must not move its caret.
        if (over) {
            dcx.prevent_default();
            return;
        }
        if (auto strong = weak.upgrade())
            strong->update(*dcx.app(), [&](Menu& mm, gui::Context<Menu>& cx) {
                if (!mm.bounds().contains(down->position))
                    mm.hide(cx);
            });
    };
    // Rests 4 px below the input and starts 8 px higher: at x 0.875 it is still 1 px short.
    gui::Point<gui::Pixels> at { frame.left(), frame.bottom() + gui::px(4) - gui::px(8 * (1 - x)) };
    return gui::AnyElement(gui::deferred(gui::AnyElement(gui::anchored().position(at).snap_to_window(gui::px(4)).child(
                                             gui::AnyElement(gui::interactive(gui::AnyElement(std::move(box))).on_mouse(std::move(listener))))))
                               .priority(root::popup_priority));
}

// The template's body is visible only in this file, so another input mode needs its own
// instantiation here to link.
template void Menu::on_input_event(const InputBaseState<kind::InputMode>&, const InputEvent&, bool, gui::Context<Menu>&);

} // namespace ui_components::input::list_popup
