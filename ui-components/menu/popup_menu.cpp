/*
 * Runs a floating menu whose highlighted row index, m_selected, also decides which submenu is
 * open: a submenu is drawn only while its row is highlighted in the parent. A frame's render works
 * out the submenu placement from bounds recorded at an earlier prepaint, links the submenus to
 * their parent, then builds the rows. Input reaches the menu through closures that hold it weakly,
 * wrap the window in a WindowMenuHost and call the state methods. Those links must exist before a
 * submenu handles input, because dismissal, left and right navigation and the search for an action
 * context climb them.
 */
#include "ui-components/menu/popup_menu.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/keymap.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/kbd.hpp"
#include "ui-components/menu/menu_item.hpp"
#include "ui-components/popover.hpp"
#include "ui-components/scroll/scrollable.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::menu {

std::vector<gui::KeyBinding> popup_menu_key_bindings()
{
    // Must stay equal to the key_context string that render puts on the menu surface, or these
    // keys stop reaching a focused menu.
    const char* context = "PopupMenu";
    return {
        gui::KeyBinding::make("enter", ui_base::actions::Confirm { false }, context),
        gui::KeyBinding::make("escape", ui_base::actions::Cancel {}, context),
        gui::KeyBinding::make("up", ui_base::actions::SelectUp {}, context),
        gui::KeyBinding::make("down", ui_base::actions::SelectDown {}, context),
        gui::KeyBinding::make("left", ui_base::actions::SelectLeft {}, context),
        gui::KeyBinding::make("right", ui_base::actions::SelectRight {}, context),
    };
}

std::optional<gui::FocusId> WindowMenuHost::focused() const { return m_window.input().focused(); }
void WindowMenuHost::focus(const gui::FocusHandle& handle) { m_window.input().focus(handle); }
bool WindowMenuHost::contains_focused(const gui::FocusHandle& handle) const
{
    return m_window.input().contains_focused(handle);
}
bool WindowMenuHost::last_input_was_key_press() const { return m_window.input().last_input_was_key_press(); }
void WindowMenuHost::dispatch_action(gui::Action action) { m_window.input().dispatch_action(std::move(action)); }

// Separators and labels ignore the call; is_selectable already refuses them by kind, so the flag
// stays false there.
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

// The action is dropped silently for the other kinds, so a submenu row or a label never carries
// one set this way. on_click has no such filter, but confirm opens a submenu row before it looks
// at a handler.
PopupMenuItem&& PopupMenuItem::set_action(gui::Action value) &&
{
    if (kind == Kind::Item || kind == Kind::ElementItem)
        action = std::move(value);
    return std::move(*this);
}

PopupMenuItem&& PopupMenuItem::on_click(ClickHandler value) &&
{
    // Shared ownership lets confirm copy the pointer and keep the handler alive while it runs,
    // even if the handler replaces the items.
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

// The focus handle is moved out inside the lambda, so the lambda can serve a single call. The menu
// stored in the entity is the one the builder returns, not the one it was given.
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

// A separator added last is kept here, since another item may still follow; render leaves it out
// if none does. Calling separator, item A, separator, separator stores A and one separator, and
// only A is drawn. Adding a separator through item() skips this check.
PopupMenu&& PopupMenu::separator() &&
{
    if (!m_items.empty() && m_items.back().kind != PopupMenuItem::Kind::Separator)
        m_items.push_back(PopupMenuItem::separator());
    return std::move(*this);
}

// Marks a row that can be checked, so that it renders with an explicit unchecked state when it is
// not. The index is not compared with the items: it may be given before its row is added, and it
// has no effect if the row is not an Item or ElementItem.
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

// Reaches only the submenus present at the time of the call, at any depth, so call it once the
// items are in place.
void PopupMenu::set_owner_focus(const gui::FocusHandle& handle, gui::App& app)
{
    m_owner_focus = handle;
    for (auto& item : m_items)
        if (item.submenu)
            item.submenu->update(app, [&](PopupMenu& sub, gui::Context<PopupMenu>& cx) { sub.set_owner_focus(handle, cx); });
}

// Submenus need the handle too: dismissal starts in the innermost menu, which then hands the focus
// back itself. As with the owner focus, rows added later do not receive it.
void PopupMenu::set_restore_focus(const gui::FocusHandle& handle, gui::App& app)
{
    m_restore_focus = handle;
    for (auto& item : m_items)
        if (item.submenu)
            item.submenu->update(app, [&](PopupMenu& sub, gui::Context<PopupMenu>& cx) { sub.set_restore_focus(handle, cx); });
}

// The index can outlive the row it named, so it is checked against the current size and a stale
// one counts as no selection. The pointer goes into m_items and is valid only until that vector
// changes.
const PopupMenuItem* PopupMenu::selected_item() const
{
    if (!m_selected || *m_selected >= m_items.size())
        return nullptr;
    return &m_items[*m_selected];
}

// Used for keyboard moves and for entering a submenu, where the row must be scrolled into view.
// Hovering and clicking set m_selected directly, so the list does not scroll under the pointer.
// The index is not range-checked, and selecting the current row again neither scrolls nor
// notifies.
void PopupMenu::select_index(std::size_t index, gui::Context<PopupMenu>& cx)
{
    if (m_selected == index)
        return;
    m_selected = index;
    m_scroll_handle.scroll_to_item(index);
    cx.notify();
}

void PopupMenu::scroll_to_checked(gui::Window& window)
{
    if (!m_scrollable || m_scroll_to_checked_attempts == 0)
        return;
    auto checked = std::find_if(m_items.begin(), m_items.end(), [](const PopupMenuItem& i) {
        return (i.kind == PopupMenuItem::Kind::Item || i.kind == PopupMenuItem::Kind::ElementItem) && i.checked;
    });
    // With nothing checked, or with the checked row already first, there is nothing to scroll to,
    // so the remaining attempts are dropped.
    if (checked == m_items.end() || checked == m_items.begin()) {
        m_scroll_to_checked_attempts = 0;
        return;
    }
    // Rows are the item area's children in item order, so the indices agree.
    auto first = m_scroll_handle.child_bounds(0);
    auto row = m_scroll_handle.child_bounds(static_cast<std::size_t>(checked - m_items.begin()));
    if (!first || !row) {
        // The counter starts at 4 and bounds the retries, so a list whose row bounds never arrive
        // cannot request frames forever.
        --m_scroll_to_checked_attempts; // not laid out yet: the next frame tries again
        window.request_animation_frame();
        return;
    }
    m_scroll_to_checked_attempts = 0;
    gui::Point<gui::Pixels> offset = m_scroll_handle.offset();
    // Moves the checked row to where the first row would sit unscrolled. With the first row at y
    // 104 and the checked one at y 304 the offset is -200. Only the difference counts, so the
    // menu's position in the window cancels out.
    offset.y = first->origin.y - row->origin.y;
    m_scroll_handle.set_offset(offset);
}

// Searches below the highlight first, then from the top, which wraps around and also covers a menu
// without a highlight. With rows A, separator, B (highlighted) and a disabled C, the first loop
// starts at 3 and finds nothing, and the second finds A at 0. If no row is selectable the
// highlight stays as it was.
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
    // Clamping keeps a stale highlight from reading past the end. The test compares before it
    // decrements, so from row 2 the body sees 1 and then 0, and from row 0 it does not run at all
    // and the next loop wraps to the last selectable row.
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
    // The climb ends with no context at a root menu or at a parent that no longer exists; the
    // action is then dispatched from wherever the focus already is.
    if (m_parent)
        if (auto parent = m_parent->upgrade())
            return parent->read(app).resolved_action_context(app);
    return std::nullopt;
}

// The focus must move before the dispatch, because the action starts from the focused element and
// would otherwise start inside the menu.
void PopupMenu::dispatch_item_action(const gui::Action& action, MenuHost& host, gui::App& app)
{
    if (auto context = resolved_action_context(app))
        host.focus(*context);
    host.dispatch_action(action);
}

// Acts on the highlighted row. A submenu row is entered and the menu stays open; for other rows a
// handler takes precedence over an action, and a row with neither still closes the menu.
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
    // Closing comes last so that dismiss sees where the handler or action left the focus. If that
    // is outside the menu, it stays there instead of going to the restore handle.
    dismiss(host, cx);
}

void PopupMenu::click_item(std::size_t index, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    // confirm works on the highlight, which keys may have moved away from the row under the
    // pointer, so the clicked row has to become the highlight first.
    m_selected = index;
    confirm(MenuClick { .from_keyboard = false }, host, cx);
}

// Closes this menu and then its ancestors, one link at a time, with a DismissEvent from each. When
// a submenu gives the focus to its restore handle, the parent finds the focus already outside
// itself and leaves it alone.
void PopupMenu::dismiss(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    m_selected.reset();
    cx.emit(DismissEvent {});
    // The focus is moved only if it is nowhere or still within this menu, so focus that something
    // else has taken is not pulled back.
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

// The highlight follows the pointer onto disabled rows and labels as well; confirm refuses to
// activate them. Call it through pointer_over_row, which delivers the leave of the old row before
// the enter of the new one.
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
        // Leaving a submenu row keeps its highlight, because clearing it would remove the submenu
        // while the pointer travels into it. After a key press the highlight also stays, so a row
        // that scrolls away from a resting pointer does not undo the keyboard's choice.
        bool submenu_row = row && row->kind == PopupMenuItem::Kind::Submenu;
        if (!submenu_row && m_selected == index && !host.last_input_was_key_press())
            m_selected.reset();
    }
    cx.notify();
}

// Handles a press that missed this menu's own surface. A press within the parent's bounds is left
// to the parent, whose row can then react to it without the chain closing first.
void PopupMenu::press_outside(gui::Point<gui::Pixels> position, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    if (m_parent)
        if (auto parent = m_parent->upgrade())
            if (parent->read(cx).bounds().contains(position))
                return;
    // While a submenu row is highlighted the decision belongs to the submenu, which has its own
    // press listener. A press inside the submenu must not close this menu, and one outside both
    // closes the submenu, whose dismiss climbs back here.
    if (const PopupMenuItem* item = selected_item(); item && item->kind == PopupMenuItem::Kind::Submenu)
        return;
    dismiss(host, cx);
}

// Highlighting the row already shows the submenu; this enters it by highlighting its first
// selectable row and moving the focus there. The result is true whenever the highlighted row is a
// submenu, even if that submenu has no selectable row.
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
        // Needed because select_index returns without notifying when the submenu still has the
        // same row highlighted.
        scx.notify();
    });
    cx.notify();
    return true;
}

// Clears the highlight inside the submenu but keeps this menu's own, so the submenu stays on
// screen without a chosen row. True means that the highlighted row is a submenu, which the arrow
// handlers count as handled.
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

// An anchor at a right corner means the submenu extends to the left of its parent, so the way back
// is the right arrow. Without a live parent the answer is false.
bool PopupMenu::parent_opens_left(const gui::App& app) const
{
    if (!m_parent)
        return false;
    auto parent = m_parent->upgrade();
    return parent && parent->read(app).submenu_anchor().is_right();
}

// Only this menu's highlight is cleared. The parent keeps its own on the submenu row, so this menu
// remains visible while the focus is back in the parent.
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

// Right enters a submenu that opens to the right, and leads back to the parent when this menu
// itself opened to the left. In a root menu with a plain row highlighted neither applies, and
// Continue lets an enclosing element use the key. With a live parent the key stops here.
PopupMenu::Propagate PopupMenu::select_right(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    bool handled = m_submenu_anchor.is_right() ? unselect_submenu(cx) : open_selected_submenu(host, cx);
    bool has_parent = m_parent && m_parent->upgrade();
    if (parent_opens_left(cx))
        focus_parent_menu(host, cx);
    return !has_parent && !handled ? Propagate::Continue : Propagate::Stop;
}

// Mirror of select_right. In a submenu that opened to the right with a plain row highlighted,
// unselect_submenu returns false, the focus goes to the parent, and the result is Stop because a
// parent exists. In a root menu focus_parent_menu returns at once.
PopupMenu::Propagate PopupMenu::select_left(MenuHost& host, gui::Context<PopupMenu>& cx)
{
    bool handled = m_submenu_anchor.is_right() ? open_selected_submenu(host, cx) : unselect_submenu(cx);
    bool has_parent = m_parent && m_parent->upgrade();
    if (!parent_opens_left(cx))
        focus_parent_menu(host, cx);
    return !has_parent && !handled ? Propagate::Continue : Propagate::Stop;
}

// Runs on each render, but only the first link takes effect, so a submenu entity shared by two
// menus stays with the one that rendered first. The link is weak because the parent's items
// already own the submenu, and a strong one would form a cycle.
void PopupMenu::link_submenus(gui::Context<PopupMenu>& cx)
{
    auto self = cx.weak_entity();
    // Nested menus stack upwards: a root at the default 100 gives its submenu 101, and that one
    // gives its own submenu 102.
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

// Rows report the pointer separately, so the order of leave and enter is not relied on. If B
// reports an enter while A is recorded, A's leave is issued first, and A's own late leave is
// ignored because B is now the recorded row.
void PopupMenu::pointer_over_row(std::size_t index, bool over, MenuHost& host, gui::Context<PopupMenu>& cx)
{
    if (over && m_pointer_row != index) {
        if (m_pointer_row)
            hover_row(*m_pointer_row, false, host, cx);
        m_pointer_row = index;
        hover_row(index, true, host, cx);
    } else if (!over && m_pointer_row == index) {
        m_pointer_row.reset();
        hover_row(index, false, host, cx);
    }
}

// Tries the places where the action might be bound, beginning with the context it would be
// dispatched from. A binding that Kbd cannot turn into a label does not end the search; the next
// handle is tried, and a row without any match shows no shortcut.
std::optional<gui::AnyElement> PopupMenu::shortcut_for(const gui::Action& action, gui::Window& window, gui::App& app) const
{
    std::vector<gui::FocusHandle> candidates;
    if (auto context = resolved_action_context(app))
        candidates.push_back(*context);
    if (m_owner_focus)
        candidates.push_back(*m_owner_focus);
    if (m_restore_focus)
        candidates.push_back(*m_restore_focus);
    candidates.push_back(m_focus_handle);
    for (const auto& handle : candidates) {
        const gui::KeyBinding* binding = window.input().binding_for_action(action, handle);
        if (!binding)
            continue;
        if (auto kbd = Kbd::from_binding(*binding))
            return std::move(*kbd).render(window, app);
    }
    return std::nullopt;
}

namespace {

// Bridges element callbacks to the menu. The weak handle keeps callbacks from prolonging the
// menu's life, and a call after the menu is gone does nothing. The host lives on the stack, so fn
// must not keep a reference to it.
template <typename F>
auto with_menu(gui::WeakEntity<PopupMenu> weak, gui::Window& window, gui::App& app, F fn)
{
    if (auto menu = weak.upgrade())
        menu->update(app, [&](PopupMenu& m, gui::Context<PopupMenu>& cx) {
            WindowMenuHost host(window);
            fn(m, host, cx);
        });
}

} // namespace

gui::AnyElement PopupMenu::render_item(std::size_t index, bool icon_column, gui::Window& window, gui::Context<PopupMenu>& cx)
{
    const auto& theme = theme::Theme::global(cx);
    using theme::ColorSlot;
    const PopupMenuItem& item = m_items[index];
    bool small = m_size.kind == ComponentSize::Kind::Small;
    // The theme radius is capped at 8 and halved for small menus: a theme radius of 12 gives 8, or
    // 4 when small.
    float radius = ui_base::total_min(theme.radius, 8.0f) * (small ? 0.5f : 1);
    gui::Length row_height = gui::rems(small ? 1.25f : 1.625f);
    auto weak = cx.weak_entity();
    bool is_submenu = item.kind == PopupMenuItem::Kind::Submenu;
    bool selected = m_selected == index;

    MenuItemElement row(index);
    // Returns before the hover and click handlers are attached, so a separator never takes the
    // highlight from the pointer.
    if (item.kind == PopupMenuItem::Kind::Separator) {
        std::move(row).disabled(true);
        row.padding(gui::px(0))
            .margin_y(gui::rems(0.125f))
            .margin_x(gui::rems(-0.25f))
            .border_bottom(gui::px(2))
            .border_color(theme.color(ColorSlot::Border))
            .text_size(gui::rems(0.875f))
            .rounded(gui::px(radius));
        return std::move(row).render(window, cx);
    }
    row.text_size(gui::rems(0.875f)).rounded(gui::px(radius)).padding_y(gui::px(0)).padding_x(gui::rems(0.5f)).items_center();
    // Attached to disabled rows and labels too, so moving onto one of them takes the highlight
    // from a submenu row and closes its submenu.
    std::move(row).on_hover([weak, index](bool over, gui::Window& w, gui::App& app) {
        with_menu(weak, w, app, [&](PopupMenu& m, MenuHost& host, gui::Context<PopupMenu>& c) { m.pointer_over_row(index, over, host, c); });
    });
    if (item.is_selectable())
        std::move(row).on_click([weak, index](gui::Window& w, gui::App& app) {
            with_menu(weak, w, app, [&](PopupMenu& m, MenuHost& host, gui::Context<PopupMenu>& c) { m.click_item(index, host, c); });
        });
    std::move(row).selected(selected).disabled(!item.is_selectable());
    bool checkable = item.kind == PopupMenuItem::Kind::Item || item.kind == PopupMenuItem::Kind::ElementItem;
    // A row has three states: checked, unchecked but registered as checkable, and neither. The
    // last gets no toggled call, so a plain command does not appear as an unchecked option.
    if (checkable && item.checked)
        std::move(row).toggled(true);
    else if (checkable && m_checkable.contains(index))
        std::move(row).toggled(false);

    // The row's own icon wins over the check mark, so a checked row with an icon shows no mark on
    // the left. With neither, an empty icon fills the cell and keeps the labels aligned.
    auto icon_cell = [&]() -> gui::AnyElement {
        Icon icon = item.icon ? *item.icon
                              : (checkable && item.checked && !m_check_side_right && !is_submenu ? Icon(IconName::Check) : Icon());
        return std::move(icon).size(ComponentSize::xsmall()).render(window, cx);
    };
    auto check_after = [&]() { return Icon(IconName::Check).size(ComponentSize::xsmall()).render(window, cx); };

    gui::Div content = gui::h_flex();
    content.items_center().gap_x(gui::rems(0.25f)).flex_grow();
    if (icon_column)
        content.child(icon_cell());
    switch (item.kind) {
    case PopupMenuItem::Kind::Label:
        content.child(gui::AnyElement(gui::div().flex_grow().child(item.label)));
        break;
    case PopupMenuItem::Kind::Item: {
        row.h(row_height).gap_x(gui::rems(0.25f));
        gui::Div body = gui::h_flex();
        body.flex_grow().gap_x(gui::rems(0.75f)).items_center().justify_between();
        if (item.is_link && m_external_link_icon)
            body.child(gui::AnyElement(gui::h_flex().gap_x(gui::rems(0.375f)).child(item.label).child(
                Icon(IconName::ExternalLink).size(ComponentSize::xsmall()).color(theme.color(ColorSlot::MutedForeground)).render(window, cx))));
        else
            body.child(item.label);
        if (m_check_side_right && item.checked)
            body.child(check_after());
        if (item.action)
            if (auto shortcut = shortcut_for(*item.action, window, cx))
                body.child(std::move(*shortcut));
        content.child(gui::AnyElement(std::move(body)));
        break;
    }
    case PopupMenuItem::Kind::ElementItem:
        content.min_h(row_height);
        if (item.render)
            content.child(item.render(window, cx));
        if (m_check_side_right && item.checked)
            content.child(gui::AnyElement(gui::div().margin_left(gui::rems(0.75f)).child(check_after())));
        break;
    case PopupMenuItem::Kind::Submenu: {
        row.items_start();
        content.min_h(row_height);
        content.child(gui::AnyElement(gui::h_flex()
                .flex_grow()
                .gap_x(gui::rems(0.5f))
                .items_center()
                .justify_between()
                .child(item.label)
                .child(Icon(ui_base::layout_is_rtl(cx) ? IconName::ChevronLeft : IconName::ChevronRight).size(ComponentSize::xsmall()).color(theme.color(ColorSlot::MutedForeground)).render(window, cx))));
        break;
    }
    case PopupMenuItem::Kind::Separator: break;
    }
    std::move(row).child(gui::AnyElement(std::move(content)));
    // This condition is what opens and closes a submenu on screen: moving the highlight to another
    // row drops the layer from the next frame.
    if (is_submenu && selected && item.submenu) {
        // The open submenu: a layer above this menu, beside the highlighted row.
        float rem = window.rem_size().value;
        using C = SubmenuAnchor::Corner;
        bool top = m_submenu_anchor.corner == C::TopLeft || m_submenu_anchor.corner == C::TopRight;
        // The cast relies on SubmenuAnchor::Corner and gui::Corner giving the same values to the
        // same corners; change them together.
        gui::Corner corner = static_cast<gui::Corner>(m_submenu_anchor.corner);
        gui::Div box = gui::div();
        box.id("submenu");
        box.child(gui::AnyView(*item.submenu));
        // For a top anchor the shift cancels the 0.25 rem padding that render puts around the
        // items, so the submenu's first row lines up with this one. At 16 pixels per rem that is 4
        // pixels up.
        gui::Point<gui::Pixels> shift { gui::px(m_submenu_anchor.offset), top ? gui::px(-0.25f * rem) : gui::px(0) };
        gui::AnyElement layer(gui::deferred(gui::AnyElement(gui::anchored()
                                                 .anchor(corner)
                                                 .offset(shift)
                                                 .snap_to_window(gui::px(4))
                                                 .child(gui::AnyElement(std::move(box)))))
                .priority(m_layer_priority + 1));
        // Laid out at the row's top-left (or bottom-left) corner, where the anchor sits.
        gui::Div holder = gui::div();
        // Absolute placement keeps the submenu's layer from taking up room in the row.
        holder.absolute().left(gui::px(0));
        if (top)
            holder.top(gui::px(0));
        else
            holder.bottom(gui::px(0));
        holder.child(std::move(layer));
        layer = gui::AnyElement(std::move(holder));
        std::move(row).child(std::move(layer));
    }
    return std::move(row).render(window, cx);
}

// The order of the setup matters: the rows read m_submenu_anchor and draw the open submenu, so
// placement and linking have to be done before render_item runs.
gui::AnyElement PopupMenu::render(gui::Window& window, gui::Context<PopupMenu>& cx)
{
    const auto& theme = theme::Theme::global(cx);
    float rem = window.rem_size().value;

    float submenu_width = 0;
    // The width comes from the submenu's last prepaint and is 0 before it has been drawn. Its
    // first prepaint records the real width and notifies this menu, which then places it again
    // with that width.
    if (const PopupMenuItem* item = selected_item(); item && item->kind == PopupMenuItem::Kind::Submenu)
        submenu_width = item->submenu->read(cx).bounds().size.width.value;
    m_submenu_anchor = submenu_placement(m_bounds, submenu_width, window.viewport_size(), rem, ui_base::layout_is_rtl(cx));
    link_submenus(cx);
    scroll_to_checked(window);

    // Decided once for the whole menu: a single row with an icon, or with a check mark on the
    // left, gives the other rows the cell too, so their labels start at the same position. Icons
    // on labels do not count.
    bool icon_column = std::any_of(m_items.begin(), m_items.end(), [&](const PopupMenuItem& i) {
        bool checkable = i.kind == PopupMenuItem::Kind::Item || i.kind == PopupMenuItem::Kind::ElementItem;
        return ((checkable || i.kind == PopupMenuItem::Kind::Submenu) && i.icon) || (checkable && i.checked && !m_check_side_right);
    });

    gui::Div items = gui::v_flex();
    items.id("items").padding(gui::rems(0.25f)).gap_y(gui::rems(0.125f));
    items.style().min_size.width = m_min_width ? gui::Length(gui::px(*m_min_width)) : gui::Length(gui::rems(8));
    items.style().max_size.width = m_max_width ? gui::Length(gui::px(*m_max_width)) : gui::Length(gui::rems(31.25f));
    if (m_scrollable) {
        // Without an explicit limit the list takes half the window height, up to 28.125 rem. At 16
        // pixels per rem that cap is 450, so a window 800 high allows 400 and one 1200 high allows
        // 450. Menus that are not scrollable ignore m_max_height.
        float max_height = m_max_height.value_or(ui_base::total_min(window.viewport_size().height.value / 2, 28.125f * rem));
        items.max_h(gui::px(max_height)).overflow_y_scroll().track_scroll(m_scroll_handle);
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Only a separator in last place is skipped, so the drawn rows keep the same indices as
        // m_items, which scroll_to_checked depends on.
        if (i + 1 == m_items.size() && m_items[i].kind == PopupMenuItem::Kind::Separator)
            break;
        items.child(render_item(i, icon_column, window, cx));
    }

    gui::Div surface = gui::v_flex();
    surface.id("popup-menu").relative();
    popover_style(surface.style(), theme);
    surface.child(gui::AnyElement(std::move(items)));
    if (m_scrollable)
        surface.child(gui::AnyElement(scroll::ScrollbarLayer(gui::ElementId::here(), m_scroll_handle, scroll::ScrollbarAxis::Vertical)));

    auto weak = cx.weak_entity();
    bool has_parent = m_parent.has_value();
    gui::Window* w = &window;
    gui::App* a = &cx.app();
    // Wraps a menu function as an action handler. The action value itself is ignored, so the flag
    // bound with Confirm has no influence here. Window and app are held by plain pointer, so the
    // handlers must not run after either is gone.
    auto on = [weak, w, a](auto fn) {
        return [weak, fn, w, a](const auto&, gui::DispatchContext& dcx) {
            with_menu(weak, *w, *a, [&](PopupMenu& m, MenuHost& host, gui::Context<PopupMenu>& c) { fn(m, host, c, dcx); });
        };
    };
    namespace act = ui_base::actions;
    return gui::AnyElement(
        gui::interactive(gui::AnyElement(std::move(surface)))
            .accessible(gui::AccessibleRole::Menu)
            .key_context("PopupMenu")
            .track_focus(m_focus_handle)
            // Under the rows, so that it blocks the pointer from what lies below the menu but
            // not from the rows, and the menu itself still counts as under the pointer (a
            // blocking layer of its own above it would make every press inside look outside).
            .block_mouse()
            .on_prepaint([weak, has_parent](gui::Bounds<gui::Pixels> bounds, gui::HitboxId, gui::Window& win, gui::App& app) {
                // Recorded for the next frame's placement; a changed width re-places the parent's submenus.
                with_menu(weak, win, app, [&](PopupMenu& m, MenuHost&, gui::Context<PopupMenu>&) {
                    // Both comparisons need the old bounds, so they come before the assignment.
                    // Unchanged bounds notify nobody, which lets the frames settle; otherwise each
                    // prepaint would ask for another render.
                    bool width_changed = m.m_bounds.size.width != bounds.size.width;
                    bool moved = m.m_bounds != bounds;
                    m.m_bounds = bounds;
                    if (moved) // placement reads these bounds: place the submenus again
                        app.notify(weak.id());
                    if (width_changed && has_parent && m.m_parent)
                        if (auto parent = m.m_parent->upgrade())
                            app.notify(parent->id());
                });
            })
            .on_action<act::SelectUp>(on([](PopupMenu& m, MenuHost&, auto& c, auto&) { m.select_up(c); }))
            .on_action<act::SelectDown>(on([](PopupMenu& m, MenuHost&, auto& c, auto&) { m.select_down(c); }))
            .on_action<act::SelectLeft>(on([](PopupMenu& m, MenuHost& host, auto& c, gui::DispatchContext& d) {
                // Only a key the menu had no use for is passed on, so that an enclosing element
                // can react to it.
                if (m.select_left(host, c) == Propagate::Continue)
                    d.propagate();
            }))
            .on_action<act::SelectRight>(on([](PopupMenu& m, MenuHost& host, auto& c, gui::DispatchContext& d) {
                if (m.select_right(host, c) == Propagate::Continue)
                    d.propagate();
            }))
            .on_action<act::Confirm>(on([](PopupMenu& m, MenuHost& host, auto& c, auto&) { m.confirm({ .from_keyboard = true }, host, c); }))
            .on_action<act::Cancel>(on([](PopupMenu& m, MenuHost& host, auto& c, auto&) { m.dismiss(host, c); }))
            .on_mouse([weak, w, a](const gui::PlatformInput& event, bool over, gui::DispatchContext& dcx) {
                auto* down = std::get_if<gui::MouseDownEvent>(&event);
                // Acting only in the capture phase handles a press once, before the element under
                // it reacts. Presses over the menu belong to its rows, and while the window shows
                // a prompt a press does not close the menu.
                if (!down || dcx.phase() != gui::DispatchPhase::Capture || over || w->input().has_prompt())
                    return;
                with_menu(weak, *w, *a, [&](PopupMenu& m, MenuHost& host, gui::Context<PopupMenu>& c) {
                    m.press_outside(down->position, host, c);
                });
            }));
}

} // namespace ui_components::menu
