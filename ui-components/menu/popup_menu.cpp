#include "ui-components/menu/popup_menu.hpp"

#include "gui/window.hpp"
#include "gui/window_input.hpp"

namespace ui_components::menu {

std::optional<gui::FocusId> WindowMenuHost::focused() const { return m_window.input().focused(); }
void WindowMenuHost::focus(const gui::FocusHandle& handle) { m_window.input().focus(handle); }
bool WindowMenuHost::contains_focused(const gui::FocusHandle& handle) const
{
    return m_window.input().contains_focused(handle);
}
bool WindowMenuHost::last_input_was_key_press() const { return m_window.input().last_input_was_key_press(); }
void WindowMenuHost::dispatch_action(gui::Action action) { m_window.input().dispatch_action(std::move(action)); }

PopupMenuItem&& PopupMenuItem::set_disabled(bool value) &&
{
    if (kind != Kind::Separator && kind != Kind::Label)
        disabled = value;
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::set_checked(bool value) &&
{
    if (kind == Kind::Item || kind == Kind::ElementItem)
        checked = value;
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::set_link(bool value) &&
{
    is_link = value;
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::set_action(gui::Action value) &&
{
    if (kind == Kind::Item || kind == Kind::ElementItem)
        action = std::move(value);
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::on_click(ClickHandler value) &&
{
    handler = std::make_shared<ClickHandler>(std::move(value));
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::set_icon(Icon value) &&
{
    icon = std::move(value);
    return std::move(*this);
}

bool PopupMenuItem::is_selectable() const
{
    return (kind == Kind::Item || kind == Kind::ElementItem || kind == Kind::Submenu) && !disabled;
}

PopupMenu::PopupMenu(gui::FocusHandle focus_handle)
    : m_focus_handle(std::move(focus_handle))
{
}

gui::Entity<PopupMenu> PopupMenu::build(gui::App& app, gui::FocusHandle focus_handle, const Builder& builder)
{
    return app.new_entity<PopupMenu>(
        [&](gui::Context<PopupMenu>& cx) { return builder(PopupMenu(std::move(focus_handle)), cx); });
}

PopupMenu&& PopupMenu::item(PopupMenuItem item) &&
{
    m_items.push_back(std::move(item));
    return std::move(*this);
}

PopupMenu&& PopupMenu::separator() &&
{
    if (!m_items.empty() && m_items.back().kind != PopupMenuItem::Kind::Separator)
        m_items.push_back(PopupMenuItem::separator());
    return std::move(*this);
}

PopupMenu&& PopupMenu::checkable(std::size_t index) &&
{
    m_checkable.insert(index);
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_action_context(gui::FocusHandle handle) &&
{
    m_action_context = std::move(handle);
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_min_width(float px) &&
{
    m_min_width = px;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_max_width(float px) &&
{
    m_max_width = px;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_max_height(float px) &&
{
    m_max_height = px;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_scrollable(bool value) &&
{
    m_scrollable = value;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_check_side_right(bool value) &&
{
    m_check_side_right = value;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_external_link_icon(bool value) &&
{
    m_external_link_icon = value;
    return std::move(*this);
}

PopupMenu&& PopupMenu::set_size(ComponentSize value) &&
{
    m_size = value;
    return std::move(*this);
}

void PopupMenu::set_owner_focus(const gui::FocusHandle& handle, gui::App& app)
{
    m_owner_focus = handle;
    for (auto& item : m_items)
        if (item.submenu)
            item.submenu->update(app, [&](PopupMenu& sub, gui::Context<PopupMenu>& cx) { sub.set_owner_focus(handle, cx); });
}

void PopupMenu::set_restore_focus(const gui::FocusHandle& handle, gui::App& app)
{
    m_restore_focus = handle;
    for (auto& item : m_items)
        if (item.submenu)
            item.submenu->update(app, [&](PopupMenu& sub, gui::Context<PopupMenu>& cx) { sub.set_restore_focus(handle, cx); });
}

const PopupMenuItem* PopupMenu::selected_item() const
{
    if (!m_selected || *m_selected >= m_items.size())
        return nullptr;
    return &m_items[*m_selected];
}

void PopupMenu::select_index(std::size_t index, gui::Context<PopupMenu>& cx)
{
    if (m_selected == index)
        return;
    m_selected = index;
    cx.notify();
}

void PopupMenu::select_down(gui::Context<PopupMenu>& cx)
{
    std::optional<std::size_t> next;
    if (m_selected)
        for (std::size_t i = *m_selected + 1; i < m_items.size() && !next; ++i)
            if (m_items[i].is_selectable())
                next = i;
    for (std::size_t i = 0; i < m_items.size() && !next; ++i)
        if (m_items[i].is_selectable())
            next = i;
    if (next)
        select_index(*next, cx);
}

void PopupMenu::select_up(gui::Context<PopupMenu>& cx)
{
    std::optional<std::size_t> next;
    if (m_selected)
        for (std::size_t i = std::min(*m_selected, m_items.size()); i-- > 0 && !next;)
            if (m_items[i].is_selectable())
                next = i;
    for (std::size_t i = m_items.size(); i-- > 0 && !next;)
        if (m_items[i].is_selectable())
            next = i;
    if (next)
        select_index(*next, cx);
}

std::optional<gui::FocusHandle> PopupMenu::resolved_action_context(const gui::App& app) const
{
    if (m_action_context)
        return m_action_context;
    if (m_parent)
        if (auto parent = m_parent->upgrade())
            return parent->read(app).resolved_action_context(app);
    return std::nullopt;
}

void PopupMenu::dispatch_item_action(const gui::Action& action, MenuHost& host, gui::App& app)
{
    if (auto context = resolved_action_context(app))
        host.focus(*context);
    host.dispatch_action(action);
}

void PopupMenu::confirm(const MenuClick& click, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    const PopupMenuItem* item = selected_item();
    if (!item || !item->is_selectable())
        return;
    if (item->kind == PopupMenuItem::Kind::Submenu) {
        open_selected_submenu(host, cx);
        return;
    }
    // Copies: the handler may rebuild this menu's items.
    auto handler = item->handler;
    auto action = item->action;
    if (handler)
        (*handler)(click, host, cx);
    else if (action)
        dispatch_item_action(*action, host, cx);
    dismiss(host, cx);
}

void PopupMenu::click_item(std::size_t index, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    m_selected = index;
    confirm(MenuClick { .from_keyboard = false }, host, cx);
}

void PopupMenu::dismiss(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    m_selected.reset();
    cx.emit(DismissEvent {});
    if (!host.focused() || host.contains_focused(m_focus_handle)) {
        if (m_restore_focus)
            host.focus(*m_restore_focus);
        else if (m_action_context)
            host.focus(*m_action_context);
    }
    cx.notify();
    if (m_parent)
        if (auto parent = m_parent->upgrade())
            parent->update(cx, [&](PopupMenu& menu, gui::Context<PopupMenu>& pcx) { menu.dismiss(host, pcx); });
}

void PopupMenu::hover_row(std::size_t index, bool hovered, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    const PopupMenuItem* row = index < m_items.size() ? &m_items[index] : nullptr;
    if (hovered) {
        const PopupMenuItem* current = selected_item();
        // Leaving an open submenu's row for another row takes the focus back from it.
        if (m_selected != index && current && current->kind == PopupMenuItem::Kind::Submenu
            && host.contains_focused(current->submenu->read(cx).focus_handle()))
            host.focus(m_focus_handle);
        m_selected = index;
    } else {
        bool submenu_row = row && row->kind == PopupMenuItem::Kind::Submenu;
        if (!submenu_row && m_selected == index && !host.last_input_was_key_press())
            m_selected.reset();
    }
    cx.notify();
}

void PopupMenu::press_outside(gui::Point<gui::Pixels> position, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    if (m_parent)
        if (auto parent = m_parent->upgrade())
            if (parent->read(cx).bounds().contains(position))
                return;
    if (const PopupMenuItem* item = selected_item(); item && item->kind == PopupMenuItem::Kind::Submenu)
        return;
    dismiss(host, cx);
}

bool PopupMenu::open_selected_submenu(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    const PopupMenuItem* item = selected_item();
    if (!item || item->kind != PopupMenuItem::Kind::Submenu)
        return false;
    item->submenu->update(cx, [&](PopupMenu& sub, gui::Context<PopupMenu>& scx) {
        auto first = std::find_if(sub.m_items.begin(), sub.m_items.end(), [](auto& i) { return i.is_selectable(); });
        if (first != sub.m_items.end())
            sub.select_index(static_cast<std::size_t>(first - sub.m_items.begin()), scx);
        else
            sub.m_selected.reset();
        host.focus(sub.m_focus_handle);
        scx.notify();
    });
    cx.notify();
    return true;
}

bool PopupMenu::unselect_submenu(gui::Context<PopupMenu>& cx)
{
    const PopupMenuItem* item = selected_item();
    if (!item || item->kind != PopupMenuItem::Kind::Submenu)
        return false;
    item->submenu->update(cx, [](PopupMenu& sub, gui::Context<PopupMenu>& scx) {
        sub.m_selected.reset();
        scx.notify();
    });
    return true;
}

bool PopupMenu::parent_opens_left(const gui::App& app) const
{
    if (!m_parent)
        return false;
    auto parent = m_parent->upgrade();
    return parent && parent->read(app).submenu_anchor().is_right();
}

void PopupMenu::focus_parent_menu(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    if (!m_parent)
        return;
    auto parent = m_parent->upgrade();
    if (!parent)
        return;
    m_selected.reset();
    cx.notify();
    parent->update(cx, [&](PopupMenu& menu, gui::Context<PopupMenu>& pcx) {
        host.focus(menu.m_focus_handle);
        pcx.notify();
    });
}

PopupMenu::Propagate PopupMenu::select_right(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    bool handled = m_submenu_anchor.is_right() ? unselect_submenu(cx) : open_selected_submenu(host, cx);
    bool has_parent = m_parent && m_parent->upgrade();
    if (parent_opens_left(cx))
        focus_parent_menu(host, cx);
    return !has_parent && !handled ? Propagate::Continue : Propagate::Stop;
}

PopupMenu::Propagate PopupMenu::select_left(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    bool handled = m_submenu_anchor.is_right() ? open_selected_submenu(host, cx) : unselect_submenu(cx);
    bool has_parent = m_parent && m_parent->upgrade();
    if (!parent_opens_left(cx))
        focus_parent_menu(host, cx);
    return !has_parent && !handled ? Propagate::Continue : Propagate::Stop;
}

void PopupMenu::link_submenus(gui::Context<PopupMenu>& cx)
{
    auto self = cx.weak_entity();
    std::int32_t priority = m_layer_priority + 1;
    for (auto& item : m_items)
        if (item.kind == PopupMenuItem::Kind::Submenu && item.submenu)
            item.submenu->update(cx, [&](PopupMenu& sub, gui::Context<PopupMenu>&) {
                if (!sub.m_parent) {
                    sub.m_parent = self;
                    sub.m_layer_priority = priority;
                }
            });
}

} // namespace ui_components::menu
