/*
 * Turns a list of TabInfo into the elements of one pane and translates pointer events into calls
 * of the PaneTabHandlers. render_pane first moves the strip's scroll position toward the active
 * tab, then builds the tabs, the bar around them and the content frame, and joins them in a
 * column. The listeners run after it has returned, so they capture ids, indices and handlers by
 * value. An empty handler is allowed throughout and turns its event into a no-op.
 */
#include "app/chrome/pane_tabs.hpp"

#include <fmt/format.h>

#include "app/chrome/tab_background.hpp"
#include "app/panels/display.hpp"
#include "gui/context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/menu/context_menu.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::IconName;
using ui_components::theme::ColorSlot;

namespace {

// The switch has no default, so a compiler can warn when a new glyph lacks a case. The return
// after it serves values outside the enumeration.
IconName icon_of(TabGlyph glyph)
{
    switch (glyph) {
    case TabGlyph::Folder:
        return IconName::Folder;
    case TabGlyph::OpenFolder:
        return IconName::FolderOpen;
    case TabGlyph::File:
        return IconName::File;
    case TabGlyph::Settings:
        return IconName::Settings;
    case TabGlyph::Dashboard:
        return IconName::LayoutDashboard;
    case TabGlyph::Search:
        return IconName::Search;
    case TabGlyph::Eye:
        return IconName::Eye;
    }
    return IconName::File;
}

// A tab preview chip that follows the pointer while a tab is dragged.
struct TabDragPreview {
    // Receives the title render_pane has already passed through display_safe_name, so it is shown
    // here as it is.
    std::string title;
    TabGlyph glyph;
    gui::AnyElement render(gui::Window&, gui::Context<TabDragPreview>& cx)
    {
        const auto& theme = ui_components::theme::Theme::global(cx);
        return gui::AnyElement(gui::div()
                                   .flex_row()
                                   .items_center()
                                   .gap(px(6))
                                   .h(px(28))
                                   .max_w(px(200))
                                   .padding_x(px(8))
                                   .rounded(px(6))
                                   .border()
                                   .border_color(theme.color(ColorSlot::Ring))
                                   .bg(gui::Fill(theme.color(ColorSlot::Background)))
                                   .text_size(px(12))
                                   .child(ui_components::Icon(icon_of(glyph)).w(px(16)).h(px(16)))
                                   .child(gui::div().truncate().child(title)));
    }
};

} // namespace

// The last tab has no divider, and neither side of the active tab has one. With 4 tabs and tab 1
// active, index 0 fails as its neighbour is active, 1 is active itself, 2 passes and 3 is the
// last. Writing index + 1 < count avoids the unsigned wrap that count - 1 would cause for an empty
// list.
bool divider_after(std::size_t index, std::size_t count, std::size_t active)
{
    return index + 1 < count && index != active && index + 1 != active;
}

std::string tab_description(const TabInfo& tab)
{
    // Tested before the preview flag: a preview tab with edits is described by its unsaved state.
    if (tab.unsaved)
        return "Unsaved changes";
    if (tab.preview)
        return "Preview tab; double-click to keep";
    return "Permanent tab";
}

std::optional<std::size_t> tab_under_pointer(const gui::ScrollHandle& strip, gui::Point<gui::Pixels> at)
{
    // A point outside the visible strip is refused first, so tabs scrolled out of sight cannot be
    // hit.
    gui::Bounds<gui::Pixels> viewport = strip.bounds();
    if (!viewport.contains(at))
        return std::nullopt;
    std::vector<TabSpan> spans;
    for (std::size_t i = 0; i < strip.child_count(); ++i) {
        auto child = strip.child_bounds(i);
        // A child without bounds becomes an empty span at 0 and is not skipped, because the
        // position in spans has to remain the tab's index.
        float left = child ? child->origin.x.value : 0;
        spans.push_back({ left, child ? left + child->size.width.value : 0 });
    }
    // The handle's offset goes negative as the strip scrolls to the right, while the search takes
    // a positive distance: an offset of -120 is passed as 120.
    return chrome::tab_under_pointer(spans, viewport.origin.x.value, viewport.size.width.value,
                                     -strip.offset().x.value, at.x.value);
}

// Takes over the content element and returns the whole pane. props.strip may be null, in which
// case the scroll position is left alone. An active_tab beyond the list is accepted too: no tab is
// then drawn as active.
gui::AnyElement render_pane(const PaneProps& props, const std::vector<TabInfo>& tabs, gui::AnyElement content,
                            const PaneTabHandlers& handlers, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    gui::Hsla text = theme.color(ColorSlot::Foreground);
    gui::Hsla muted = theme.color(ColorSlot::MutedForeground);
    gui::Hsla accent = theme.color(ColorSlot::Ring);
    gui::Hsla surface = theme.color(ColorSlot::Background);
    gui::Hsla strip_shade = theme.color(ColorSlot::SecondaryBackground);
    // One colour serves both the content frame's border and the tab backgrounds, so the active tab
    // and the frame below it read as one outline.
    gui::Hsla outline = props.active_pane ? accent.opacity(0.55f) : theme.color(ColorSlot::Border);
    std::size_t pane = props.pane;

    // The strip follows the active tab unless the user scrolled it away.
    if (props.strip && props.active_tab < tabs.size()) {
        gui::ScrollHandle handle = props.strip_scroll;
        // Negated for update_tab_strip, which counts scrolling as a positive distance; set_offset
        // below turns the sign back.
        float current = -handle.offset().x.value;
        std::optional<TabSpan> span;
        // The handle may have no bounds for this tab. The span then stays empty, and the step can
        // still ask for a reveal, which goes by index and needs no span.
        if (auto bounds = handle.child_bounds(props.active_tab))
            span = TabSpan { bounds->origin.x.value, bounds->origin.x.value + bounds->size.width.value };
        // The id is passed along with the index, since the same index can stand for another tab
        // after a move or a close.
        StripStep step = update_tab_strip(*props.strip, props.active_tab, tabs[props.active_tab].id, span,
            handle.bounds().size.width.value, current, props.now);
        // An exact offset takes precedence; scrolling to the item is the alternative when the step
        // gives none.
        if (step.offset)
            handle.set_offset({ px(-*step.offset), px(0) });
        else if (step.reveal)
            handle.scroll_to_item(props.active_tab);
        // The glide advances only when this function runs, so without a further frame it would
        // stop halfway.
        if (step.animating && props.request_frame)
            props.request_frame();
    }
    gui::Div strip = gui::div();
    // As wide as its tabs, shrinking (and scrolling) when they do not fit; the end drop
    // zone takes the rest of the row.
    strip.id(gui::ElementId("pane-tabs", static_cast<std::int64_t>(pane)))
        .flex_row()
        .flex_grow(0)
        .flex_shrink(1)
        .flex_basis(gui::auto_length())
        .min_w(px(0))
        .h_full()
        .overflow_x_scroll()
        .track_scroll(props.strip_scroll);
    // The order in which children are added matters: the background canvas comes first so that
    // icon, title and close button are painted over it, and the drop halves come last.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const TabInfo& info = tabs[i];
        bool active = i == props.active_tab;
        // The safe form is used for the visible text, the accessible label and the drag preview
        // alike.
        std::string title = panels::display_safe_name(info.title);
        gui::Hsla color = active ? text : muted;
        gui::Div close = gui::div();
        // Keyed by the tab's id and not by its index, so the element keeps its identity when tabs
        // are reordered. For an unsaved tab a dot replaces the cross, but a press on it still
        // calls close.
        close.id(gui::ElementId("close-tab", static_cast<std::int64_t>(info.id)))
            .flex_row()
            .items_center()
            .justify_center()
            .w(px(18))
            .h(px(18))
            .rounded(px(4))
            .flex_shrink_0()
            .cursor_pointer()
            .hover(gui::refinement().bg(gui::Fill(color.opacity(0.14f))))
            .child(info.unsaved ? gui::AnyElement(gui::div().w(px(8)).h(px(8)).rounded_full().bg(gui::Fill(color)))
                                : gui::child_element(ui_components::Icon(IconName::Close).w(px(14)).h(px(14)).color(color)));
        gui::Div tab = gui::div();
        // Being relative makes the tab the reference box for the absolutely placed background and
        // drop halves.
        tab.id(gui::ElementId("tab", static_cast<std::int64_t>(info.id)))
            .relative()
            .flex_row()
            .items_center()
            .gap(px(6))
            .h_full()
            .flex_shrink_0()
            .min_w(px(64))
            .max_w(px(200))
            .padding_x(px(11))
            .text_size(px(12))
            .text_color(color)
            .cursor_pointer();
        if (i == 0)
            tab.padding_left(px(13));
        // The tab's shape is painted under its content; the selected one is outlined and
        // joins the content below.
        TabBackground background { active ? std::optional(props.strip_scroll) : std::nullopt,
                                   active ? surface : surface.opacity(0.6f), outline, active };
        // Absolute and full size, the canvas covers the tab without taking room in its row. The
        // background is captured by value because painting happens after this loop has moved on.
        tab.child(gui::canvas([background](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
            paint_tab_background(background, bounds, w);
        }).absolute().top(px(0)).left(px(0)).size_full());
        if (divider_after(i, tabs.size(), props.active_tab))
            tab.border_right().border_color(text.opacity(0.12f));
        gui::Div title_text = gui::div();
        // The zero minimum width lets the title shrink and be cut off, so that icon and close
        // button keep their size inside the 200 px limit.
        title_text.flex_1().min_w(px(0)).whitespace_nowrap().truncate();
        if (info.preview)
            title_text.italic();
        // Copied out for the listeners: info refers into the caller's list, which may have changed
        // by the time an event arrives.
        std::uint64_t id = info.id;
        auto select = handlers.select;
        auto close_tab = handlers.close;
        auto move = handlers.move;
        gui::Div halves[2] = { gui::div(), gui::div() };
        // Each half covers 50 percent of the tab's width, side 0 at the left edge and side 1 at
        // the right. The side also serves as the insertion offset in the drop listener below.
        for (std::size_t side = 0; side < 2; ++side) {
            halves[side]
                .id(gui::ElementId("tab-drop", static_cast<std::int64_t>(side)))
                .absolute()
                .top(px(0))
                .h_full()
                .w(gui::relative(0.5f));
            if (side == 0)
                halves[side].left(px(0));
            else
                halves[side].right(px(0));
        }
        tab.child(ui_components::Icon(icon_of(info.glyph)).w(px(16)).h(px(16)).flex_shrink_0())
            .child(std::move(title_text).child(title))
            .child(std::move(close).role(gui::AccessibleRole::Button).aria_label("Close tab").on_mouse_down(
                gui::MouseButton::Left, [pane, id, close_tab](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
                    if (close_tab)
                        close_tab(pane, id, w, a);
                }));
        for (std::size_t side = 0; side < 2; ++side)
            tab.child(std::move(halves[side])
                          .drag_over<DraggedTab>(side == 0 ? gui::refinement().border_left(px(2)).border_color(accent)
                                                           : gui::refinement().border_right(px(2)).border_color(accent))
                          .on_drop<DraggedTab>([move, pane, i, side](const DraggedTab& dragged, const gui::DropEvent& at,
                                                   gui::Window& w, gui::App& a) {
                              // The left half inserts before this tab and the right half after it:
                              // on tab 2 the index is 2 or 3. The index refers to the list as
                              // drawn, in which a tab dragged within its own pane still holds its
                              // old place.
                              if (move)
                                  move(dragged.tab_id, pane, i + side, at.modifiers.alt, w, a);
                          }));
        gui::Div tab_element = std::move(tab)
                        .role(gui::AccessibleRole::Tab)
                        .aria_label(title)
                        .on_mouse_down(gui::MouseButton::Left,
                            [pane, i, id, select](const gui::MouseDownEvent& event, gui::Window& w, gui::App& a) {
                                // Runs on the press, not on the release. The click count goes
                                // along so that the receiver can tell a double-click from a single
                                // one.
                                if (select)
                                    select(pane, i, id, event.click_count, w, a);
                            })
                        .on_mouse_down(gui::MouseButton::Middle,
                            [pane, id, close_tab](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
                                if (close_tab)
                                    close_tab(pane, id, w, a);
                            })
                        .on_drag(DraggedTab { id },
                            [title, glyph = info.glyph](const DraggedTab&, gui::Point<gui::Pixels>, gui::Window&, gui::App& a) {
                                return a.new_entity<TabDragPreview>([&](auto&) { return TabDragPreview { title, glyph }; });
                            });
        // Applied before the context menu wraps the tab: the hook needs a gui::Div, and the menu
        // takes a type-erased element. The hook receives the tab by move and must return it, as
        // its result replaces the tab.
        if (handlers.file_drop_tab)
            tab_element = handlers.file_drop_tab(std::move(tab_element), pane, id);
        // The tab's context menu region: "context-menu-" and the tab's own id.
        if (auto tab_menu = handlers.tab_menu)
            strip.child(ui_components::menu::ContextMenu(gui::ElementId("context-menu-tab", static_cast<std::int64_t>(id)),
                                                         gui::AnyElement(std::move(tab_element)))
                            .menu([tab_menu, pane, id](ui_components::menu::PopupMenu menu, gui::Window& w, auto& c) {
                                return tab_menu(std::move(menu), pane, id, w, c.app());
                            }));
        else
            strip.child(std::move(tab_element));
    }
    // Called once the tabs are in the strip. As with the tab hook, the returned Div is the one
    // that gets used.
    if (handlers.file_drag_strip)
        strip = handlers.file_drag_strip(std::move(strip), pane);
    auto move = handlers.move;
    auto menu = handlers.menu;
    // Used as the drop index of the end zone and the content frame, where it means after the last
    // tab as drawn.
    std::size_t count = tabs.size();
    auto hover = handlers.bar_hover;
    gui::Div bar = gui::div();
    bar.id(gui::ElementId("tab-bar", static_cast<std::int64_t>(pane)))
        .flex_row()
        .items_center()
        .h(px(28))
        .flex_shrink_0()
        .gap(px(3))
        .padding_top(px(3))
        .padding_right(px(5))
        .bg(gui::Fill(strip_shade))
        .child(std::move(strip)
                   .role(gui::AccessibleRole::TabList)
                   .on_prepaint([pane, wheel = handlers.strip_wheel](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
                       if (!wheel)
                           return;
                       // Registered during prepaint, when the strip's bounds are known; the
                       // listener compares pointer positions with the bounds of that same frame.
                       w.input().on_mouse_event([pane, wheel, bounds](const gui::PlatformInput& input,
                                                    gui::DispatchContext& dispatch) {
                           // Null for any input other than a wheel event, so the pointer is tested
                           // before it is used. Limiting the call to the capture phase reports an
                           // event once and not again in another phase. The listener does not stop
                           // the event, so the strip can still scroll.
                           const auto* event = std::get_if<gui::ScrollWheelEvent>(&input);
                           if (event && !event->delta.is_zero() && dispatch.phase() == gui::DispatchPhase::Capture
                               && dispatch.window() && bounds.contains(event->position))
                               wheel(pane, *dispatch.window(), *dispatch.app());
                       });
                   }))
        .child(gui::div()
                   .id(gui::ElementId("tab-drop-end", static_cast<std::int64_t>(pane)))
                   .flex_1()
                   .h_full()
                   .drag_over<DraggedTab>(gui::refinement().border_left(px(2)).border_color(accent))
                   .on_drop<DraggedTab>([move, pane, count](const DraggedTab& dragged, const gui::DropEvent& at,
                                            gui::Window& w, gui::App& a) {
                       // Dropping on the empty space right of the tabs appends the tab to this
                       // pane.
                       if (move)
                           move(dragged.tab_id, pane, count, at.modifiers.alt, w, a);
                   }))
        .child(gui::div()
                   .id(gui::ElementId("pane-menu", static_cast<std::int64_t>(pane)))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .w(px(24))
                   .h(px(24))
                   .flex_shrink_0()
                   .rounded(px(5))
                   .cursor_pointer()
                   .hover(gui::refinement().bg(gui::Fill(theme.color(ColorSlot::ListHoverBackground))))
                   .role(gui::AccessibleRole::Button)
                   .aria_label(pane == 0 ? "Left panel actions" : "Right panel actions")
                   .on_click([menu, pane](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
                       if (menu)
                           menu(pane, w, a);
                   })
                   .child(ui_components::Icon(IconName::EllipsisVertical).w(px(16)).h(px(16)).color(muted)));

    auto activate = handlers.activate;
    gui::Div frame = gui::div();
    // The zero minimum height lets the frame shrink below its content, and overflow_hidden clips
    // that content to the frame. Three corners are rounded; the top left one stays square, below
    // the start of the tab strip.
    frame.id(gui::ElementId("pane-content", static_cast<std::int64_t>(pane)))
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .padding_x(px(1))
        .padding_bottom(px(1))
        .bg(gui::Fill(surface))
        .border()
        .border_color(outline)
        .rounded_bottom_left(px(8))
        .rounded_bottom_right(px(8))
        .rounded_top_right(px(8))
        .overflow_hidden()
        .child(std::move(content));
    gui::Div root = gui::div();
    // The width comes from the caller and flex_none holds it, so neighbouring panes cannot squeeze
    // or stretch this one.
    root.id(gui::ElementId("pane", static_cast<std::int64_t>(pane)))
        .flex_col()
        .w(px(props.width))
        .min_w(px(0))
        .h_full()
        .flex_none()
        .child(std::move(bar).on_hover([hover, pane](bool hovered, gui::Window& w, gui::App& a) {
            if (hover)
                hover(pane, hovered, w, a);
        }))
        .child(std::move(frame)
                   .on_drop<DraggedTab>([move, pane, count](const DraggedTab& dragged, const gui::DropEvent& at,
                                            gui::Window& w, gui::App& a) {
                       // The whole content area accepts a tab and appends it, just as the end zone
                       // does, but without that zone's highlight.
                       if (move)
                           move(dragged.tab_id, pane, count, at.modifiers.alt, w, a);
                   })
                   .on_mouse_down(gui::MouseButton::Left, [activate, pane](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
                       // Pressing the left button in the content activates the pane; the tab bar
                       // has no such listener and reports presses on tabs through select.
                       if (activate)
                           activate(pane, w, a);
                   }));
    return gui::AnyElement(std::move(root));
}

} // namespace app::chrome
