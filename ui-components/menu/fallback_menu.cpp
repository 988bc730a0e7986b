/*
 * Turns a plain menu description into a popup menu shown over the window's content. A request
 * first flattens the description into cleaned-up entries, then finds the overlay through the
 * window state, and the overlay builds the popup from the entries, moves the focus into it and
 * holds it until it is dismissed. Text inputs take the same path, with either a custom menu or the
 * default one.
 */
#include "ui-components/menu/fallback_menu.hpp"

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/root/window_state.hpp"

namespace ui_components::menu {

namespace {

// Pixels kept between the menu and the window's edges when it is snapped into the window.
constexpr float window_margin = 8;

} // namespace

// Changes this object and returns it as an rvalue for chaining, so a caller that ignores the
// result still has the item added. Items added this way are unchecked and have no icon.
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

// The submenu sits behind a shared pointer because the item variant is declared while NativeMenu
// is still incomplete; copies of a menu therefore share their submenus.
NativeMenu&& NativeMenu::submenu(std::string label, NativeMenu sub, bool disabled) &&
{
    items.push_back(NativeSubmenu { std::move(label), disabled, std::make_shared<NativeMenu>(std::move(sub)) });
    return std::move(*this);
}

// Separators are judged against the output, not the input, so two that become neighbours once an
// item between them is dropped merge into one. For example, separator, Cut, separator, an item
// without an action, separator, Copy gives Cut, separator, Copy.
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
            // A submenu without items, or whose items were all dropped, still gets its entry, so
            // it can make the parent list non-empty on its own.
            if (s.items)
                entry.submenu = menu_entries(*s.items);
            out.push_back(std::move(entry));
        }
    }
    return out;
}

// Calls itself for each submenu, so the nesting of the popup menus follows that of the entries.
// Without an action context the menu is built with none set.
gui::Entity<PopupMenu> build_popup_menu(
    const std::vector<MenuEntry>& entries, std::optional<gui::FocusHandle> action_context, gui::App& app)
{
    return PopupMenu::build(app, [&](PopupMenu menu, gui::Context<PopupMenu>& cx) {
        if (action_context)
            std::move(menu).set_action_context(*action_context);
        for (const auto& entry : entries) {
            switch (entry.kind) {
            case MenuEntry::Kind::Separator: std::move(menu).separator(); break;
            case MenuEntry::Kind::Action: {
                PopupMenuItem item = PopupMenuItem::item(entry.label).set_disabled(entry.disabled).set_checked(entry.checked);
                // Lists from menu_entries have an action in every Action entry, but a list built
                // elsewhere may not; such a row is added without one.
                if (entry.action)
                    std::move(item).set_action(*entry.action);
                if (entry.icon)
                    std::move(item).set_icon(Icon().path(*entry.icon));
                std::move(menu).item(std::move(item));
                break;
            }
            case MenuEntry::Kind::Submenu:
                // A submenu runs its actions from its parent's context.
                std::move(menu).item(
                    PopupMenuItem::submenu_item(entry.label, build_popup_menu(entry.submenu, std::nullopt, cx))
                        .set_disabled(entry.disabled));
                break;
            }
        }
        return menu;
    });
}

void FallbackMenuOverlay::show(std::vector<MenuEntry> entries, gui::Point<gui::Pixels> position, gui::Window& window,
    gui::Context<FallbackMenuOverlay>& cx)
{
    gui::App& app = cx;
    // A menu that replaces an open one keeps the element the first was opened for.
    std::optional<gui::FocusHandle> previous;
    // The earlier focus has to be found before the new menu takes the focus below. While a menu is
    // open its own restore handle is used, since the window's focus may by then be inside that
    // menu. With nothing focused, the new menu gets no context and no handle to restore.
    if (m_open)
        previous = m_open->menu.read(app).restore_focus();
    else if (auto focused = window.input().focused())
        previous = gui::FocusHandle::retain(app.focus_registry(), *focused);

    auto menu = build_popup_menu(entries, previous, app);
    if (previous)
        menu.update(app, [&](PopupMenu& m, gui::Context<PopupMenu>& mcx) { m.set_restore_focus(*previous, mcx); });
    // The overlay owns the subscription and the subscription owns this listener, so a strong
    // handle here would keep the overlay alive through itself.
    auto weak = cx.weak_entity();
    auto subscription = app.subscribe<DismissEvent>(menu, [weak](auto, const DismissEvent&, gui::App& a) {
        if (auto overlay = weak.upgrade())
            overlay->update(a, [](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& ocx) {
                o.m_open.reset();
                ocx.notify();
            });
    });
    window.focus(menu.read(app).focus_handle());
    // The menu is moved away here, so its focus handle must be read before this line. Overwriting
    // m_open also releases the replaced menu and the subscription to it.
    m_open = Open { std::move(menu), position, std::move(subscription) };
    cx.notify();
}

gui::AnyElement FallbackMenuOverlay::render(gui::Window&, gui::Context<FallbackMenuOverlay>&)
{
    if (!m_open)
        return gui::AnyElement(gui::div());
    return gui::AnyElement(gui::deferred(gui::AnyElement(gui::anchored()
                                                             .position(m_open->position)
                                                             .snap_to_window(gui::px(window_margin))
                                                             .child(gui::child_element(gui::AnyView(m_open->menu)))))
            .priority(root::popup_priority));
}

void show_context_menu(NativeMenu menu, gui::Window& window, gui::App& app, gui::Point<gui::Pixels> position)
{
    auto entries = menu_entries(menu);
    // The second test catches a menu that has items but nothing to show, such as only separators
    // and items without an action.
    if (menu.items.empty() || entries.empty())
        return;
    const auto* state = root::WindowState::current(window, app);
    if (!state)
        return;
    // An overlay view of another type is treated like a missing one, and no menu opens.
    auto overlay = state->fallback_menu().downcast<FallbackMenuOverlay>();
    if (!overlay)
        return;
    overlay->update(app, [&](FallbackMenuOverlay& o, gui::Context<FallbackMenuOverlay>& cx) {
        o.show(std::move(entries), position, window, cx);
    });
}

// Unavailable items are shown disabled, not left out. With a selection in a masked input, Cut and
// Copy are disabled and Paste is enabled; in a read-only input that isn't masked, Copy is the one
// of the three left enabled.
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
    // A custom builder starts from an empty menu and replaces the default entirely; the input's
    // state is not passed to it.
    NativeMenu menu = custom ? (*custom)(NativeMenu {}, window, app) : default_input_menu(state);
    show_context_menu(std::move(menu), window, app, position);
}

} // namespace ui_components::menu
