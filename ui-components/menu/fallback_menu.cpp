#include "ui-components/menu/fallback_menu.hpp"

#include <algorithm>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::menu {

namespace {

using theme::ColorSlot;
using theme::Theme;

constexpr float menu_width = 220;
constexpr float row_height = 28;
constexpr float separator_height = 9;
constexpr float menu_padding = 4;
constexpr float window_margin = 8;

float entries_height(const std::vector<MenuEntry>& entries)
{
    float h = 2 * menu_padding + 2; // and the 1-pixel border
    for (const auto& e : entries)
        h += e.kind == MenuEntry::Kind::Separator ? separator_height : row_height;
    return h;
}

} // namespace

NativeMenu&& NativeMenu::action(std::string label, std::optional<gui::Action> action, bool disabled) &&
{
    items.push_back(NativeAction { std::move(label), std::move(action), disabled, false, std::nullopt });
    return std::move(*this);
}

NativeMenu&& NativeMenu::separator() &&
{
    items.push_back(NativeSeparator {});
    return std::move(*this);
}

NativeMenu&& NativeMenu::submenu(std::string label, NativeMenu sub, bool disabled) &&
{
    items.push_back(NativeSubmenu { std::move(label), disabled, std::make_shared<NativeMenu>(std::move(sub)) });
    return std::move(*this);
}

std::vector<MenuEntry> menu_entries(const NativeMenu& menu)
{
    std::vector<MenuEntry> out;
    for (const auto& item : menu.items) {
        if (std::holds_alternative<NativeSeparator>(item)) {
            // No leading separator and never two in a row; a trailing one stays.
            if (!out.empty() && out.back().kind != MenuEntry::Kind::Separator)
                out.push_back(MenuEntry { MenuEntry::Kind::Separator });
        } else if (const auto* a = std::get_if<NativeAction>(&item)) {
            if (!a->action)
                continue;
            out.push_back(MenuEntry { MenuEntry::Kind::Action, a->label, a->action, a->disabled, a->checked, a->icon, {} });
        } else {
            const auto& s = std::get<NativeSubmenu>(item);
            MenuEntry entry { MenuEntry::Kind::Submenu, s.label, std::nullopt, s.disabled, false, std::nullopt, {} };
            if (s.items)
                entry.submenu = menu_entries(*s.items);
            out.push_back(std::move(entry));
        }
    }
    return out;
}

gui::Point<gui::Pixels> fit_menu(gui::Point<gui::Pixels> at, gui::Size<gui::Pixels> size, gui::Size<gui::Pixels> window)
{
    float x = std::min(at.x.value, window.width.value - window_margin - size.width.value);
    float y = std::min(at.y.value, window.height.value - window_margin - size.height.value);
    return { gui::px(std::max(x, window_margin)), gui::px(std::max(y, window_margin)) };
}

void FallbackMenuOverlay::show(std::vector<MenuEntry> entries, gui::Point<gui::Pixels> position, gui::Window& window,
    gui::Context<FallbackMenuOverlay>& cx)
{
    gui::App& app = cx;
    // A menu that replaces an open one keeps the element the first was opened for.
    std::optional<gui::FocusHandle> previous;
    if (m_open)
        previous = m_open->previous_focus;
    else if (auto focused = window.input().focused())
        previous = gui::FocusHandle::retain(app.focus_registry(), *focused);
    gui::FocusHandle focus = app.focus_handle();
    window.focus(focus);
    m_open = Open { std::move(entries), position, std::move(focus), std::move(previous) };
    cx.notify();
}

void FallbackMenuOverlay::choose(std::size_t index, gui::Window& window, gui::Context<FallbackMenuOverlay>& cx)
{
    if (!m_open || index >= m_open->entries.size())
        return;
    const MenuEntry& entry = m_open->entries[index];
    if (entry.kind != MenuEntry::Kind::Action || entry.disabled || !entry.action)
        return;
    gui::Action action = *entry.action;
    auto previous = m_open->previous_focus;
    dismiss(window, cx);
    // Cut and Paste belong to the input the menu was opened for, not to the menu.
    if (previous && window.input().is_in_frame(*previous))
        window.input().dispatch_action_from(previous->id(), std::move(action));
    else
        window.dispatch_action(std::move(action));
}

void FallbackMenuOverlay::dismiss(gui::Window& window, gui::Context<FallbackMenuOverlay>& cx)
{
    if (!m_open)
        return;
    auto previous = std::move(m_open->previous_focus);
    m_open.reset();
    if (previous)
        window.focus(*previous);
    cx.notify();
}

gui::AnyElement FallbackMenuOverlay::render(gui::Window& window, gui::Context<FallbackMenuOverlay>& cx)
{
    if (!m_open)
        return gui::AnyElement(gui::div());
    gui::App& app = cx;
    const Theme& theme = Theme::global(app);
    gui::Size<gui::Pixels> size { gui::px(menu_width), gui::px(entries_height(m_open->entries)) };
    auto at = fit_menu(m_open->position, size, window.viewport_size());

    auto weak = cx.weak_entity();
    gui::Div box = gui::v_flex()
                       .id("popup-menu")
                       .absolute()
                       .left(at.x)
                       .top(at.y)
                       .w(size.width)
                       .padding(gui::px(menu_padding))
                       .bg(theme.fill(ColorSlot::PopoverBackground).background)
                       .text_color(theme.color(ColorSlot::PopoverForeground))
                       .border(gui::px(1))
                       .border_color(theme.color(ColorSlot::Border))
                       .rounded(gui::px(theme.radius))
                       .shadow({ { gui::hsla(0, 0, 0, 0.12f), { gui::px(0), gui::px(4) }, gui::px(12), gui::px(-2) } })
                       .text_size(gui::rems(0.875f))
                       .key_context("PopupMenu")
                       .track_focus(m_open->focus)
                       .on_action<ui_base::actions::Cancel>([weak](const ui_base::actions::Cancel&, gui::Window& w, gui::App& a) {
                           if (auto strong = weak.upgrade())
                               strong->update(a, [&](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& ocx) {
                                   o.dismiss(w, ocx);
                               });
                       });
    for (std::size_t i = 0; i < m_open->entries.size(); ++i) {
        const MenuEntry& entry = m_open->entries[i];
        if (entry.kind == MenuEntry::Kind::Separator) {
            box.child(gui::div().h(gui::px(separator_height)).flex().items_center().child(
                gui::div().w_full().h(gui::px(1)).bg(gui::solid_fill(theme.color(ColorSlot::Border)))));
            continue;
        }
        gui::Div row = gui::h_flex()
                           .id(gui::ElementId("menu-item", static_cast<std::int64_t>(i)))
                           .items_center()
                           .h(gui::px(row_height))
                           .padding_x(gui::px(8))
                           .rounded(gui::px(4))
                           .child((entry.checked ? "✓ " : "") + entry.label);
        if (entry.disabled)
            row.text_color(theme.color(ColorSlot::MutedForeground));
        row.on_prepaint([weak, i](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
            auto hitbox = w.input().insert_hitbox(bounds, bounds);
            w.input().on_mouse_event([weak, i, hitbox, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                auto* up = std::get_if<gui::MouseUpEvent>(&event);
                if (!up || up->button != gui::MouseButton::Left || dcx.phase() != gui::DispatchPhase::Bubble
                    || !w.input().is_hovered(hitbox) || !dcx.app())
                    return;
                dcx.stop_propagation();
                if (auto strong = weak.upgrade())
                    strong->update(*dcx.app(), [&](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& ocx) {
                        o.choose(i, w, ocx);
                    });
            });
        });
        box.child(std::move(row));
    }
    // A press anywhere outside the menu closes it.
    box.on_prepaint([weak](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        w.input().insert_hitbox(bounds, bounds, gui::HitboxBehavior::BlockMouse);
        w.input().on_mouse_event([weak, bounds, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            auto* down = std::get_if<gui::MouseDownEvent>(&event);
            if (!down || dcx.phase() != gui::DispatchPhase::Capture || bounds.contains(down->position) || !dcx.app())
                return;
            if (auto strong = weak.upgrade())
                strong->update(*dcx.app(), [&](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& ocx) {
                    o.dismiss(w, ocx);
                });
        });
    });
    return gui::AnyElement(gui::deferred(gui::AnyElement(
        gui::div().absolute().top(gui::px(0)).left(gui::px(0)).size_full().child(std::move(box)))).priority(root::popup_priority));
}

void show_context_menu(NativeMenu menu, gui::Window& window, gui::App& app, gui::Point<gui::Pixels> position)
{
    auto entries = menu_entries(menu);
    if (menu.items.empty() || entries.empty())
        return;
    const auto* state = root::WindowState::current(window, app);
    if (!state)
        return;
    auto overlay = state->fallback_menu().downcast<FallbackMenuOverlay>();
    if (!overlay)
        return;
    overlay->update(app, [&](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& cx) {
        o.show(std::move(entries), position, window, cx);
    });
}

NativeMenu default_input_menu(const InputContextMenuState& s)
{
    namespace in = ui_base::input;
    NativeMenu menu;
    if (s.code_editor) {
        std::move(menu)
            .action(i18n::label("Input.Go to Definition"), in::GoToDefinition {}, !(s.can_go_to_definition && !s.disabled))
            .action(i18n::label("Input.Show Code Actions"), in::ToggleCodeActions {},
                !(s.can_show_code_actions && !s.disabled && !s.read_only))
            .separator();
    }
    std::move(menu)
        .action(i18n::label("Input.Cut"), in::Cut {}, !(s.has_selection && !s.disabled && !s.read_only && !s.masked))
        .action(i18n::label("Input.Copy"), in::Copy {}, !(s.has_selection && !s.masked))
        .action(i18n::label("Input.Paste"), in::Paste {}, s.disabled || s.read_only)
        .separator()
        .action(i18n::label("Input.Select All"), in::SelectAll {}, false);
    return menu;
}

void input_context_menu(const std::optional<MenuBuilder>& custom, const InputContextMenuState& state,
    gui::Window& window, gui::App& app, gui::Point<gui::Pixels> position)
{
    NativeMenu menu = custom ? (*custom)(NativeMenu {}, window, app) : default_input_menu(state);
    show_context_menu(std::move(menu), window, app, position);
}

} // namespace ui_components::menu
