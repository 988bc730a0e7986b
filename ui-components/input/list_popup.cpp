#include "ui-components/input/list_popup.hpp"

#include "gui/async_context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/window_input.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-components/popover.hpp"

namespace ui_components::list_popup {

using ui_base::GlobalState;

void Menu::sync_open(gui::App& app)
{
    bool open = is_open(app);
    if (open == static_cast<bool>(m_token))
        return;
    if (open)
        m_token = GlobalState::register_popover(app);
    else
        m_token.reset();
}

void Menu::set_query(std::string text, gui::Window& window, gui::Context<Menu>& cx)
{
    m_query = std::move(text);
    m_delegate->set_query(m_query, extra, window, cx.app());
    sync_open(cx.app());
}

void Menu::hide(gui::Context<Menu>& cx)
{
    m_shown = false;
    m_pending.reset();
    sync_open(cx.app());
}

void Menu::on_text_changed(std::string text, bool focused, gui::Window& window, gui::Context<Menu>& cx)
{
    if (!focused || text == m_input_text)
        return;
    m_input_text = std::move(text);
    if (suppress)
        return;
    // After the current event: several changes in one event show only the last text.
    m_pending = cx.spawn_in(window, [](gui::WeakEntity<Menu> self, gui::AsyncWindowContext& async) -> gui::Task<void> {
        co_await gui::yield_now();
        (void)async.update_entity(self, [](Menu& m, gui::Window& w, gui::Context<Menu>& c) {
            m.m_shown = true;
            m.set_query(m.m_input_text, w, c);
            c.notify();
        });
    });
}

void Menu::open_for(std::string text, gui::Window& window, gui::Context<Menu>& cx)
{
    m_shown = true;
    m_pending.reset();
    if (text == m_query) {
        m_delegate->refresh(extra, window, cx.app());
        sync_open(cx.app());
    } else {
        set_query(std::move(text), window, cx);
    }
    cx.notify();
}

template <typename M>
gui::Subscription subscribe_to_input(const gui::Entity<Menu>& menu,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& input, gui::WindowHandle window, gui::App& app)
{
    using Input = ui_base::input::state::InputBaseState<M>;
    using Kind = ui_base::input::mode::InputEvent::Kind;
    gui::WeakEntity<Menu> weak = menu.downgrade();
    return app.subscribe<ui_base::input::mode::InputEvent>(input,
        [weak, window](gui::Entity<Input> source, const ui_base::input::mode::InputEvent& event, gui::App& a) {
            if (event.kind != Kind::Change && event.kind != Kind::Blur)
                return;
            (void)window.update(a, [&](gui::Window& w, gui::App& app) {
                (void)weak.update(app, [&](Menu& m, gui::Context<Menu>& cx) {
                    if (event.kind == Kind::Blur) {
                        m.hide(cx);
                        cx.notify();
                        return;
                    }
                    const Input& state = source.read(app);
                    m.on_text_changed(state.value(), w.input().is_focused(state.focus_handle()), w, cx);
                });
            });
        });
}

template <typename M>
gui::Interactive with_list_popup_keys(gui::Interactive element, const gui::Entity<Menu>& menu,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& input, DownOpens down_opens)
{
    namespace in = ui_base::input;
    constexpr auto capture = gui::DispatchPhase::Capture;
    gui::WeakEntity<Menu> weak = menu.downgrade();
    gui::WeakEntity<ui_base::input::state::InputBaseState<M>> weak_input = input.downgrade();
    // Runs `fn(menu, delegate, window, cx)` when the popup is open; false when it is not.
    auto when_open = [weak](gui::DispatchContext& d, auto fn) {
        auto strong = weak.upgrade();
        if (!strong || !d.window() || !strong->read(*d.app()).is_open(*d.app()))
            return false;
        strong->update(*d.app(), [&](Menu& m, gui::Context<Menu>& cx) {
            auto delegate = m.delegate();
            fn(*delegate, *d.window(), cx);
            m.sync_open(cx.app());
            cx.notify();
        });
        return true;
    };
    return std::move(element)
        .on_action<in::Escape>(
            [when_open](const in::Escape&, gui::DispatchContext& d) {
                if (!when_open(d, [](ListPopupDelegate& del, gui::Window& w, auto& cx) { del.cancel(w, cx.app()); }))
                    d.propagate();
            },
            capture)
        .template on_action<in::MoveUp>(
            [when_open](const in::MoveUp&, gui::DispatchContext& d) {
                if (!when_open(d, [](ListPopupDelegate& del, gui::Window& w, auto& cx) { del.select_prev(w, cx.app()); }))
                    d.propagate();
            },
            capture)
        .template on_action<in::MoveDown>(
            [when_open, weak, weak_input, down_opens](const in::MoveDown&, gui::DispatchContext& d) {
                if (down_opens == DownOpens::No) {
                    d.propagate();
                    return;
                }
                if (when_open(d, [](ListPopupDelegate& del, gui::Window& w, auto& cx) { del.select_next(w, cx.app()); }))
                    return;
                auto strong = weak.upgrade();
                auto field = weak_input.upgrade();
                if (!strong || !field || !d.window()) {
                    d.propagate();
                    return;
                }
                std::string text = field->read(*d.app()).value();
                bool open = strong->update(*d.app(), [&](Menu& m, gui::Context<Menu>& cx) {
                    m.open_for(std::move(text), *d.window(), cx);
                    return m.is_open(cx.app());
                });
                // Still closed: the caret moves as usual.
                if (!open)
                    d.propagate();
            },
            capture)
        .template on_action<in::Enter>(
            [weak](const in::Enter&, gui::DispatchContext& d) {
                auto strong = weak.upgrade();
                if (!strong || !d.window()) {
                    d.propagate();
                    return;
                }
                bool confirmed = strong->update(*d.app(), [&](Menu& m, gui::Context<Menu>& cx) {
                    auto delegate = m.delegate();
                    std::optional<std::string> choice;
                    if (m.is_open(cx.app()))
                        choice = delegate->selected_item(cx.app());
                    if (choice) {
                        delegate->confirm(*d.window(), cx.app(), *choice);
                        m.sync_open(cx.app());
                    } else {
                        m.hide(cx);
                    }
                    cx.notify();
                    return choice.has_value();
                });
                if (!confirmed)
                    d.propagate();
            },
            capture);
}

gui::AnyElement list_popup_container(
    const gui::Entity<Menu>& menu, gui::AnyElement content, float entry, float distance, gui::App& app)
{
    gui::WeakEntity<Menu> weak = menu.downgrade();
    gui::Div box = gui::div();
    box.id("list-popup").relative().overflow_hidden();
    list_popup_entry_style(box.style(), entry, distance, theme::Theme::global(app));
    box.child(std::move(content));
    // Fills the popup, so its prepaint sees the popup's bounds.
    box.child(gui::AnyElement(gui::canvas(
        [weak](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App& a) {
            (void)weak.update(a, [&](Menu& m, auto&) { m.set_popup_bounds(bounds); });
            return 0;
        },
        [](gui::Bounds<gui::Pixels>, int&, gui::Window&, gui::App&) {})
            .absolute()
            .inset(gui::px(0))
            .size_full()));
    return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(box)))
            .block_mouse()
            .on_prepaint([](gui::Bounds<gui::Pixels> bounds, gui::HitboxId hitbox, gui::Window& w, gui::App& a) {
                ui_base::text_selection::WindowSelectionState::exempt_press_hitbox(w, a, bounds, hitbox);
            })
            .on_mouse([weak](const gui::PlatformInput& event, bool over, gui::DispatchContext& d) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (!down || d.phase() != gui::DispatchPhase::Capture)
                    return;
                if (over) {
                    // The input underneath neither moves its caret nor takes the press.
                    d.prevent_default();
                    return;
                }
                (void)weak.update(*d.app(), [&](Menu& m, gui::Context<Menu>& cx) {
                    auto bounds = m.popup_bounds();
                    if (bounds && bounds->contains(down->position))
                        return;
                    m.hide(cx);
                    cx.notify();
                });
            }));
}

void list_popup_entry_style(gui::StyleRefinement& style, float t, float distance, const theme::Theme& theme)
{
    popover_style(style, theme, t * t * t);
    style.inset.top = gui::px((1 - t) * distance);
    style.opacity = t;
}

template gui::Subscription subscribe_to_input(const gui::Entity<Menu>&,
    const gui::Entity<ui_base::input::state::InputBaseState<ui_base::input::kind::InputMode>>&, gui::WindowHandle, gui::App&);
template gui::Subscription subscribe_to_input(const gui::Entity<Menu>&,
    const gui::Entity<ui_base::input::state::InputBaseState<ui_base::input::kind::TextareaMode>>&, gui::WindowHandle,
    gui::App&);
template gui::Interactive with_list_popup_keys(gui::Interactive, const gui::Entity<Menu>&,
    const gui::Entity<ui_base::input::state::InputBaseState<ui_base::input::kind::InputMode>>&, DownOpens);
template gui::Interactive with_list_popup_keys(gui::Interactive, const gui::Entity<Menu>&,
    const gui::Entity<ui_base::input::state::InputBaseState<ui_base::input::kind::TextareaMode>>&, DownOpens);

} // namespace ui_components::list_popup
