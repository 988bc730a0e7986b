/*
 * Draws one file pane for the current frame and turns pointer input on it into calls of the
 * handler record it is given. The panel renderer resolves the theme colours once, then builds the
 * header, the entry area and the status bars from the pane's folder views. The entry area puts
 * props together per entry and either draws them directly or goes through `EntryRows`, which keeps
 * a view per row between frames. Row lists share one set of press, drag and drop listeners that
 * map a point to an index, while grid cells carry their own.
 */
#include "app/panel-view/file_panel.hpp"

#include <algorithm>
#include <array>
#include <any>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/operations/operation_results.hpp"
#include "app/panels/display.hpp"
#include "app/panels/folder_cursor.hpp"
#include "app/themes/builtin_themes.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/elements/text.hpp"
#include "gui/window.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::panel_view {

using gui::px;
using ui_components::IconName;
using ui_components::theme::ColorSlot;

namespace {

using Colors = PanelColors;

// Muted leaves the switch and shares the final return, which also covers a value outside the
// enumeration.
gui::Hsla badge_tone_color(const Colors& colors, BadgeTone tone)
{
    switch (tone) {
    case BadgeTone::Accent: return colors.folder;
    case BadgeTone::Warning: return colors.warning;
    case BadgeTone::Text: return colors.text;
    case BadgeTone::Muted: break;
    }
    return colors.muted;
}

// Resolved once per panel render and handed down, so that the rows of a page don't each look up
// the theme.
Colors colors_of(gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    Colors c;
    c.text = theme.color(ColorSlot::Foreground);
    c.muted = theme.color(ColorSlot::MutedForeground);
    c.border = theme.color(ColorSlot::Border);
    c.cursor = theme.color(ColorSlot::ListActiveBackground);
    c.cursor_inactive = theme.color(ColorSlot::ListHoverBackground);
    c.marked = theme.color(ColorSlot::SelectionBackground);
    // The warning hue itself: the Warning foreground slot is the text drawn on it.
    c.warning = theme.color(ColorSlot::ButtonWarningForeground);
    c.folder = theme.color(ColorSlot::BaseYellow);
    c.header = theme.color(ColorSlot::ListActiveBackground);
    // The cursor on a marked row needs a colour pair of its own, since the theme's cursor fill may
    // be too close to the marked fill.
    auto on_marked = cursor_on_marked(c.marked, c.cursor, c.text, theme.color(ColorSlot::PrimaryBackground),
        theme.color(ColorSlot::PrimaryForeground));
    c.cursor_marked = on_marked.fill;
    c.cursor_marked_text = on_marked.text;
    return c;
}

// Height of a grid cell with its margins: 112 plus 2 above and 2 below. It must follow
// `render_icon_cell`, or the gliding grid is shifted by the wrong amount.
constexpr float icon_row_height = 116;

bool app_reduced_motion(gui::Window& window) { return window.app().reduced_motion(); }

// What an entry area draws: the column's own content, or the snapshot of what it showed
// before the navigation while that is younger than 100 ms.
struct Shown {
    // Points into the folder view or its snapshot, so a `Shown` is good for the current render and
    // must not be stored in a listener.
    const panels::SharedListing* entries;
    std::size_t cursor;
    std::size_t top;
    const std::set<std::string>* marked;
};

// Picks the listing, cursor, scroll position and marks together, so that indexes taken from the
// result fit the entries in it.
Shown shown_of(const panels::FolderView& view, base::Instant now, gui::Window& window)
{
    if (view.snapshot && now - view.snapshot->taken < panels::navigation_snapshot_time) {
        // Asks for a frame at the moment the snapshot expires; without it the old content could
        // stay on screen until some other event redraws the window. The comparison above is
        // strict, so that frame already draws the live content.
        window.request_frame_at(view.snapshot->taken + panels::navigation_snapshot_time);
        return { &view.snapshot->entries, view.snapshot->cursor, view.snapshot->top, &view.snapshot->marked };
    }
    return { &view.entries, view.cursor, view.top, &view.marked };
}

// The zero minimum width lets the line shrink below its text and be truncated, instead of pushing
// its neighbours out of the bar.
gui::AnyElement text_line(std::string text)
{
    return gui::AnyElement(gui::div().flex_1().min_w(px(0)).overflow_hidden().whitespace_nowrap().truncate().child(text));
}

// The parent entry takes the open folder whatever `open` says; for other entries `open` matters
// just for directories.
IconName icon_of(const panels::FolderEntry& entry, bool open)
{
    if (entry.parent || (entry.directory && open))
        return IconName::FolderOpen;
    return entry.directory ? IconName::Folder : IconName::File;
}

// Bundles what the entries of one column have in common. Its members are references to the
// caller's data, so it lives on the stack of `render_folder_entries` and must not be captured by a
// listener.
struct EntryContext {
    const FilePanelProps& props;
    const std::shared_ptr<const FilePanelHandlers>& handlers;
    const panels::FolderView& view;
    const Shown& shown;
    std::size_t column;
    bool current_column;
    const Colors& colors;
    // Columns: the folder the next column shows.
    const panels::PanelLocation* next_column {};
};

// The theme's picture, never for the parent entry (".." keeps its own icon).
std::optional<gui::AnyElement> entry_icon(const EntryRowProps& row, const panels::FolderEntry& entry, bool open, float size)
{
    // An empty result tells the caller to draw the built-in icon instead.
    if (!row.icon.picture || entry.parent)
        return std::nullopt;
    return row.icon.picture(entry, open, size);
}

// Marks are kept by entry name, not by index. The bounds check lets callers ask about neighbours:
// index + 1 past the end, or index - 1 wrapped around from 0, simply counts as unmarked.
bool is_marked(const Shown& shown, std::size_t index)
{
    const auto& entries = **shown.entries;
    return index < entries.size() && !entries[index].parent && shown.marked->contains(entries[index].name);
}

// What follows the pointer while entries are dragged: the entry's name, or how many.
struct FileDragPreview {
    std::string text;
    gui::AnyElement render(gui::Window&, gui::Context<FileDragPreview>& cx)
    {
        const auto& theme = ui_components::theme::Theme::global(cx);
        return gui::AnyElement(gui::div()
                                   .h(px(26))
                                   .max_w(px(240))
                                   .padding_x(px(8))
                                   .flex_row()
                                   .items_center()
                                   .rounded(px(6))
                                   .border()
                                   .border_color(theme.color(ColorSlot::Ring))
                                   .bg(gui::Fill(theme.color(ColorSlot::Background)))
                                   .truncate()
                                   .child(text));
    }
};

// Where the rows of a page lie, for the one set of press, drag and drop listeners of their
// entry area: a page of rows would otherwise carry five listeners and a hit box per row.
// Each list column's bounds are taken when it is laid out; rows stand 26 px apart from its
// top, inside its right border and their side margins.
struct PageRows {
    // The pane, column, view id and listing generation a press on a row carries.
    EntryPress press {};
    // The listing handle the page was drawn from, so that row indexes in the listeners refer to
    // those entries and not to a newer listing.
    panels::SharedListing entries {};
    // Index of the entry in the first row of the first list; the lists then continue one after
    // another, `rows` entries apiece.
    std::size_t top { 0 };
    std::size_t rows { 0 };
    struct List {
        gui::Bounds<gui::Pixels> bounds {};
        // Width of the right border, which `row_at` leaves out of the clickable area; the last
        // list has none.
        float border { 0 };
    };
    // Sized while the page is built, but its bounds are filled in at prepaint, so positions can be
    // looked up after layout and not during the build.
    std::vector<List> lists;
    // Marks of the page's entries, from `top` on, and how many entries are marked in all.
    std::vector<bool> marked;
    // Counts marks in the whole folder, including entries scrolled out of the page, because a drag
    // of a marked row is labelled with that number.
    std::size_t marked_count { 0 };

    // Must equal the horizontal margin that `render_entry_row` gives a row; otherwise the hit area
    // and the drawn row drift apart.
    static constexpr float row_margin = 4;

    // Maps a window position to an entry index, or none between and below the rows. With `top` 40,
    // 20 rows per list and a point 60 px down the second list, r is 60 / 26 = 2 and the index 40 +
    // 20 + 2 = 62.
    std::optional<std::size_t> row_at(gui::Point<gui::Pixels> p) const
    {
        for (std::size_t c = 0; c < lists.size(); ++c) {
            const List& list = lists[c];
            if (!list.bounds.contains(p))
                continue;
            float x = p.x.value, y = p.y.value - list.bounds.top().value;
            if (x < list.bounds.left().value + row_margin || x >= list.bounds.right().value - list.border - row_margin)
                return std::nullopt;
            auto r = static_cast<std::size_t>(y / entry_row_height);
            std::size_t index = top + c * rows + r;
            // Space below the last full row would give r equal to `rows`, which is the index of
            // the next list's first entry; the check keeps such a point from hitting a row in
            // another list.
            if (r >= rows || !entries || index >= entries->size())
                return std::nullopt;
            return index;
        }
        return std::nullopt;
    }
    // The inverse of `row_at`, for an index on this page: with `top` 40 and 20 rows, index 62
    // gives list 1, row 2 and an origin 52 px below the list's top. The index must not lie before
    // `top`, and `lists` must not be empty. The maximum with 1 avoids a division by zero.
    gui::Point<gui::Pixels> row_origin(std::size_t index) const
    {
        std::size_t c = (index - top) / std::max<std::size_t>(1, rows), r = (index - top) % std::max<std::size_t>(1, rows);
        const List& list = lists[std::min(c, lists.size() - 1)];
        return { list.bounds.left() + px(row_margin), list.bounds.top() + px(entry_row_height * static_cast<float>(r)) };
    }
    // Tests `index >= top` first because the subtraction is unsigned. `marked` stays empty when
    // nothing in the folder is marked, and then the answer is no for each row.
    bool is_marked(std::size_t index) const { return index >= top && index - top < marked.size() && marked[index - top]; }
    // A point off the rows yields a target without a row, meaning the folder shown in this view.
    // On a row the target names it and tells whether the drop goes into it, which holds for
    // directories and the parent entry.
    FileDropTarget target_at(gui::Point<gui::Pixels> p) const
    {
        FileDropTarget target { press.pane, press.view_id, press.generation, std::nullopt, false };
        if (auto index = row_at(p)) {
            const panels::FolderEntry& entry = (*entries)[*index];
            target.row = *index;
            target.into_folder = entry.directory || entry.parent;
        }
        return target;
    }
};

// The drag of a page's entries, from a press on a row until it moves far enough or ends.
struct EntryDragStart {
    // Where the button went down; the drag threshold is measured from here, not from the previous
    // move.
    gui::Point<gui::Pixels> press {};
    // Offset of the pointer from the row's top left corner, so that the preview hangs from the
    // pointer at the spot where the row was taken.
    gui::Point<gui::Pixels> grab {};
    std::size_t index { 0 };
};

// How far the pointer moves with the button held before a press on a row becomes a drag.
constexpr float entry_drag_threshold = 3;

// The area's drag source: a press on a row that is not ".." and a move past the threshold
// drag that row's entry, or all marked ones when it is marked.
void listen_for_entry_drags(const std::shared_ptr<PageRows>& page, gui::Bounds<gui::Pixels> bounds, gui::Window& w)
{
    // Called at prepaint, since it needs the area's final bounds. The listeners belong to the
    // frame being built, while the pending press lives in element state and carries over from one
    // frame to the next.
    gui::HitboxId hitbox = w.input().insert_hitbox(bounds, w.content_mask(), gui::HitboxBehavior::Normal);
    // The press outlives the frame: the press itself redraws the panel.
    auto candidate = w.with_element_state<std::shared_ptr<std::optional<EntryDragStart>>>(
        w.global_id() + "#entry-drag", [] { return std::make_shared<std::optional<EntryDragStart>>(); },
        [](auto& p) { return p; });
    w.input().on_mouse_event([page, hitbox, candidate](const gui::PlatformInput& e, gui::DispatchContext& cx) {
        if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
            return;
        gui::WindowInput& in = cx.window()->input();
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&e)) {
            // A new press of whichever button drops an older pending one, so that a right click
            // can't continue a left-button drag.
            candidate->reset();
            if (down->button != gui::MouseButton::Left || !in.is_hovered(hitbox) || in.has_active_drag())
                return;
            // The parent entry never becomes a candidate, and neither does empty space, so a move
            // that starts there drags nothing.
            if (auto index = page->row_at(down->position); index && !(*page->entries)[*index].parent)
                *candidate = EntryDragStart { down->position, down->position - page->row_origin(*index), *index };
        } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&e); move && *candidate) {
            gui::Point<gui::Pixels> d = move->position - (*candidate)->press;
            // A move without a held button means the release was not seen here, for example
            // because it happened elsewhere; the pending press is dropped instead of turning into
            // a drag later.
            if (!move->dragging()) {
                candidate->reset();
            } else if (std::max(std::abs(d.x.value), std::abs(d.y.value)) >= entry_drag_threshold) {
                // Copied out first because the reset destroys the stored value. Resetting before
                // the drag starts keeps further moves from starting a second one.
                EntryDragStart start = **candidate;
                candidate->reset();
                // Reads the marks of the page drawn last, not those at the time of the press,
                // because the press itself may have changed them. An unmarked row carries itself
                // alone, even when others are marked.
                std::size_t carried = page->is_marked(start.index) ? page->marked_count : 1;
                std::string label = carried > 1 ? fmt::format("{} items", carried)
                                                : entry_display_name((*page->entries)[start.index]);
                auto preview = cx.app()->new_entity<FileDragPreview>([&](auto&) { return FileDragPreview { label }; });
                // The payload names the pressed row with its view and generation. The number of
                // carried entries goes into the label and not into the payload.
                in.start_drag(std::any(FileDrag { page->press.pane, page->press.view_id, page->press.generation, start.index }),
                    gui::AnyView(preview), start.grab);
            }
        } else if (std::holds_alternative<gui::MouseUpEvent>(e)) {
            candidate->reset();
        }
    });
}

// Both payloads land on `element` for `target`; a folder row lights up while one is over it.
// With `page`, a drop over one of its rows lands on that row instead.
gui::Div highlight_drops(gui::Div element, gui::Hsla highlight)
{
    // The fluent setters return the div itself: a copy of the result is taken before it is
    // assigned back, never a move of the div onto itself.
    return gui::Div(std::move(element)
                        .drag_over<FileDrag>(gui::refinement().bg(gui::Fill(highlight)))
                        .drag_over<gui::ExternalPaths>(gui::refinement().bg(gui::Fill(highlight))));
}

// Adds the drop listeners for both files dragged inside the program and paths dropped from
// outside. Without `page` a drop goes to the fixed `target`, as for a grid cell; with it the
// position decides.
gui::Div drop_target(gui::Div element, const std::shared_ptr<const FilePanelHandlers>& handlers,
                     const FileDropTarget& target, gui::Hsla highlight,
                     std::shared_ptr<const PageRows> page = nullptr)
{
    if (target.into_folder)
        element = highlight_drops(std::move(element), highlight);
    // Resolved at the time of the drop: the page's list bounds aren't known yet while the element
    // is being built. The shared page stays alive through this capture.
    auto at_point = [target, page](gui::Point<gui::Pixels> p) { return page ? page->target_at(p) : target; };
    return std::move(element)
        .on_drop<FileDrag>([at_point, handlers](const FileDrag& drag, const gui::DropEvent& at, gui::Window& w, gui::App& app) {
            // Looked up in the shared record when the drop happens, so an element kept from an
            // earlier frame calls the current handler, and an unset handler makes the drop do
            // nothing.
            if (handlers->drop_files)
                handlers->drop_files(at_point(at.position), drag, at, w, app);
        })
        .on_drop<gui::ExternalPaths>(
            [at_point, handlers](const gui::ExternalPaths& dropped, const gui::DropEvent& at, gui::Window& w, gui::App& app) {
                if (handlers->drop_paths)
                    handlers->drop_paths(at_point(at.position), dropped, at, w, app);
            });
}

// An entry's element with its accessible name and description, its press handler, its
// drag and its drop target.
gui::AnyElement pressable_entry(gui::Div element, const EntryRowProps& row,
                                const std::shared_ptr<const FilePanelHandlers>& handlers)
{
    const panels::FolderEntry& entry = (*row.entries)[row.index];
    // A template with no modifiers and a click count of 1; the listeners below copy it and fill in
    // what the event says.
    EntryPress press { row.pane, row.column, row.view_id, row.generation, row.index, {}, 1 };
    std::string name = entry_display_name(entry);
    // The parent entry can't be dragged, but it still receives drops, which go into the parent
    // folder.
    if (!entry.parent) {
        // The count comes with the row's props here, because grid cells have no `PageRows` to ask.
        std::size_t marked = row.marked ? row.marked_count : 1;
        std::string label = marked > 1 ? fmt::format("{} items", marked) : name;
        element = gui::Div(std::move(element).on_drag(FileDrag { row.pane, row.view_id, row.generation, row.index },
            [label](const FileDrag&, gui::Point<gui::Pixels>, gui::Window&, gui::App& a) {
                return a.new_entity<FileDragPreview>([&](auto&) { return FileDragPreview { label }; });
            }));
    }
    FileDropTarget target { row.pane, row.view_id, row.generation, row.index, entry.directory || entry.parent };
    gui::Div targeted = drop_target(std::move(element), handlers, target, row.colors.cursor_inactive);
    return gui::AnyElement(std::move(targeted)
                               .role(gui::AccessibleRole::ListItem)
                               .aria_label(std::move(name))
                               .on_mouse_down(gui::MouseButton::Left,
                                   [press, handlers](const gui::MouseDownEvent& event, gui::Window& w, gui::App& app) {
                                       if (!handlers->press_entry)
                                           return;
                                       // The captured press is constant inside the listener, so
                                       // the event's details go into a copy.
                                       EntryPress p = press;
                                       p.modifiers = event.modifiers;
                                       p.click_count = event.click_count;
                                       handlers->press_entry(p, w, app);
                                   })
                               .on_mouse_down(gui::MouseButton::Right,
                                   [press, handlers](const gui::MouseDownEvent& event, gui::Window& w, gui::App& app) {
                                       if (!handlers->entry_menu)
                                           return;
                                       // The click count stays at 1 from the template; a menu
                                       // press reports its modifiers alone.
                                       EntryPress p = press;
                                       p.modifiers = event.modifiers;
                                       handlers->entry_menu(p, w, app);
                                   }));
}

// An entry row of a list: its accessible name, and a folder's light while a drag is over it.
// Presses, drags and drops are the entry area's (`PageRows`).
gui::AnyElement listed_entry(gui::Div element, const EntryRowProps& row, std::string name)
{
    // Files get no highlight, as a drop on a file row doesn't go into it. The highlight is just
    // the look; the drop itself is taken by the entry area around the row.
    const panels::FolderEntry& entry = (*row.entries)[row.index];
    if (entry.directory || entry.parent)
        element = highlight_drops(std::move(element), row.colors.cursor_inactive);
    return gui::AnyElement(std::move(element).role(gui::AccessibleRole::ListItem).aria_label(std::move(name)));
}

// What an entry of the visible page shows, from the panel's state.
EntryRowProps entry_row_props(const EntryContext& cx, std::size_t index, bool first_in_column, bool last_in_column)
{
    // The index must lie inside the shown listing; callers check that before they ask for an
    // entry. While a navigation snapshot is shown, entry, cursor and marks all come from it.
    const panels::FolderEntry& entry = (**cx.shown.entries)[index];
    EntryRowProps row;
    row.pane = cx.props.pane;
    row.column = cx.column;
    row.view_id = cx.view.view_id;
    row.generation = cx.view.generation;
    row.entries = *cx.shown.entries;
    row.index = index;
    row.presentation = cx.props.geometry.presentation;
    row.active_pane = cx.props.active;
    // In the columns presentation several folders are visible and each has a cursor position, but
    // just the current column shows it.
    row.cursor = index == cx.shown.cursor && cx.current_column;
    row.marked = is_marked(cx.shown, index);
    // Rounds the outer ends of a run of marked entries. With rows 5, 6 and 7 marked in one list, 5
    // is rounded at the top, 7 at the bottom and 6 not at all. A list's end also ends the run,
    // since the next entry is drawn elsewhere.
    if (row.marked && row.presentation != Presentation::Icons) {
        row.round_top = first_in_column || !is_marked(cx.shown, index - 1);
        row.round_bottom = last_in_column || !is_marked(cx.shown, index + 1);
    } else if (row.marked) {
        // In the grid the "column" flags say where the grid row starts and ends.
        row.round_left = first_in_column || !is_marked(cx.shown, index - 1);
        row.round_right = last_in_column || !is_marked(cx.shown, index + 1);
    }
    // The row presentations read this number from `PageRows`, so the field is filled for the grid
    // alone.
    if (row.presentation == Presentation::Icons)
        row.marked_count = row.marked ? cx.shown.marked->size() : 0;
    // Marks the directory whose contents the next column shows, which gives it the open folder
    // icon. In the last column `next_column` is null and nothing is open.
    row.open = row.presentation == Presentation::Columns && cx.next_column && entry.directory
        && entry.location == *cx.next_column;
    row.colors = cx.colors;
    row.icon = cx.props.themed_icon;
    // Badges are asked for per entry with the folder's location. The callback may be unset, and
    // the parent entry gets no badge of either kind.
    if (cx.props.git_badge && !entry.parent)
        row.git_badge = cx.props.git_badge(cx.view.location, entry);
    if (cx.props.file_badge && !entry.parent)
        row.file_badge = cx.props.file_badge(cx.view.location, entry);
    return row;
}

// One entry of a row presentation. `first_in_column`/`last_in_column` round a run of
// marked rows where the list column breaks.
gui::AnyElement render_entry_row(const EntryRowProps& props)
{
    const panels::FolderEntry& entry = (*props.entries)[props.index];
    Presentation presentation = props.presentation;
    // The parent entry's name is not a file name, so it is not tested for suspicious characters or
    // the like.
    auto warning = entry.parent ? std::nullopt : panels::name_warning(entry.name);
    const Colors& colors = props.colors;

    gui::Div row = gui::div();
    row.id(gui::ElementId(fmt::format("file-{}-{}-{}", props.pane, props.view_id, props.index)))
        .flex_row()
        .items_center()
        .h(px(entry_row_height))
        .flex_shrink_0()
        .padding_x(px(10))
        .gap(px(8))
        .margin_x(px(4))
        .min_w(px(0));
    // Backgrounds are applied in order and the later one wins: first the marked fill with the
    // run's corners, then the cursor's fill with all four corners rounded.
    if (props.marked) {
        row.bg(gui::Fill(colors.marked));
        if (props.round_top)
            row.rounded_top_left(px(4)).rounded_top_right(px(4));
        if (props.round_bottom)
            row.rounded_bottom_left(px(4)).rounded_bottom_right(px(4));
    }
    if (props.cursor && props.marked && props.active_pane)
        row.bg(gui::Fill(colors.cursor_marked)).rounded(px(4));
    else if (props.cursor)
        row.bg(gui::Fill(props.active_pane ? colors.cursor : colors.cursor_inactive)).rounded(px(4));
    // The themed picture and the built-in icon take the same 16 px, which the details header
    // counts on when it indents its first label.
    if (auto themed = entry_icon(props, entry, props.open, 16))
        row.child(std::move(*themed));
    else
        row.child(gui::AnyElement(gui::svg()
                                      .path(ui_components::icon_path(icon_of(entry, props.open)))
                                      .w(px(16))
                                      .h(px(16))
                                      .flex_shrink_0()
                                      .text_color(entry.directory || entry.parent ? colors.folder : colors.muted)));
    // The cells are texts with boxes of their own: a page shows dozens of rows, and a
    // wrapping div per cell was most of what a row cost to build.
    gui::TextStyleRefinement name;
    name.white_space = gui::WhiteSpace::Nowrap;
    name.text_overflow = gui::TextOverflow {};
    if (entry.directory || entry.parent)
        name.font_weight = gui::FontWeight::semibold();
    // The order sets the precedence: a name warning beats the colour for the cursor on a marked
    // row, and that beats the muted look of hidden files. Hidden directories are not muted and
    // stay recognisable by their weight.
    if (warning)
        name.color = colors.warning;
    else if (props.cursor && props.marked && props.active_pane)
        name.color = colors.cursor_marked_text;
    else if (entry.hidden && !entry.directory)
        name.color = colors.muted;
    // Serves as both the visible text and the accessible name, so the two can't differ.
    std::string shown_name = entry_display_name(entry);
    row.child(gui::AnyElement(gui::text(shown_name)
                                  .with_style(std::move(name))
                                  .with_box({ .min_width = px(0),
                                      .flex_grow = 1,
                                      .flex_shrink = 1,
                                      .flex_basis = gui::relative(0),
                                      .clip = true })));
    if (warning)
        row.child(gui::div()
                      .id("name-warning")
                      .flex_shrink_0()
                      .text_color(colors.warning)
                      .tooltip(safe_tooltip(*warning))
                      .child("⚠"));
    if (props.git_badge) {
        operations::GitEntryStatus kind = *props.git_badge;
        // Conflicts and deletions share the warning colour and untracked entries are muted; the
        // remaining states take the folder colour.
        gui::Hsla color = kind == operations::GitEntryStatus::Conflict || kind == operations::GitEntryStatus::Deleted
            ? colors.warning
            : kind == operations::GitEntryStatus::Untracked ? colors.muted
                                                             : colors.folder;
        row.child(gui::div()
                      .id(gui::ElementId(fmt::format("git-badge-{}-{}-{}", props.pane, props.view_id, props.index)))
                      .flex_shrink_0()
                      .text_size(px(11))
                      .text_color(color)
                      .tooltip(safe_tooltip(operations::git_status_tooltip(kind)))
                      .child(std::string(operations::git_status_letter(kind))));
    }
    if (props.file_badge) {
        // A lambda because the badge is built in one of two branches: without a text no tooltip is
        // attached, so no empty bubble appears.
        auto badge = [&] {
            return gui::div()
                .id(gui::ElementId(fmt::format("file-badge-{}-{}-{}", props.pane, props.view_id, props.index)))
                .flex_shrink_0()
                .text_size(px(11))
                .text_color(badge_tone_color(colors, props.file_badge->tone))
                .child(props.file_badge->text);
        };
        if (props.file_badge->tooltip.empty())
            row.child(badge());
        else
            row.child(badge().tooltip(safe_tooltip(props.file_badge->tooltip)));
    }
    // A width of 0 leaves the cell as wide as its text. Without a colour the cell inherits the
    // row's, and cells never shrink, so a narrow pane takes the space from the name.
    auto cell = [](std::string text, float width, std::optional<gui::Hsla> color, bool truncate) {
        gui::TextStyleRefinement small;
        small.font_size = px(11);
        small.color = color;
        if (truncate) {
            small.white_space = gui::WhiteSpace::Nowrap;
            small.text_overflow = gui::TextOverflow {};
        }
        gui::TextBox box { .flex_shrink = 0 };
        if (width > 0)
            box.width = px(width);
        return gui::AnyElement(gui::text(std::move(text)).with_style(std::move(small)).with_box(box));
    };
    switch (presentation) {
    case Presentation::Details:
        // The size's text is as wide as it measures, so it starts at its cell's left edge.
        row.child(cell(entry.directory || entry.parent ? std::string("—") : operations::format_size(entry.size),
            details_size_width, std::nullopt, false));
        row.child(cell(panels::entry_kind_label(entry), details_kind_width, std::nullopt, true));
        row.child(cell(panels::format_entry_date(entry), details_modified_width, std::nullopt, false));
        break;
    case Presentation::Brief:
        // Folders show no size here, while the details presentation fills the cell with a dash to
        // keep its columns aligned.
        if (!entry.directory && !entry.parent)
            row.child(cell(operations::format_size(entry.size), 0, colors.muted, false));
        break;
    case Presentation::Columns:
        // The arrow up leads to the parent folder; the angle on a directory hints at the column
        // that opens to its right.
        if (entry.parent)
            row.child(gui::div().flex_shrink_0().child("↑"));
        else if (entry.directory)
            row.child(gui::div().flex_shrink_0().child("›"));
        break;
    default:
        break;
    }
    return listed_entry(std::move(row), props, std::move(shown_name));
}

// The grid's counterpart of `render_entry_row`. The cell brings its own press, drag and drop
// listeners, because the grid has no shared `PageRows`.
gui::AnyElement render_icon_cell(const EntryRowProps& props, const std::shared_ptr<const FilePanelHandlers>& handlers)
{
    const panels::FolderEntry& entry = (*props.entries)[props.index];
    auto warning = entry.parent ? std::nullopt : panels::name_warning(entry.name);
    const Colors& colors = props.colors;
    gui::Div cell = gui::div();
    cell.id(gui::ElementId(fmt::format("file-{}-{}-{}", props.pane, props.view_id, props.index)))
        .flex_col()
        .items_center()
        .flex_1()
        .min_w(px(0))
        .h(px(112))
        .margin_y(px(2))
        .margin_x(px(3))
        .padding_x(px(4))
        .gap(px(5))
        .rounded(px(5));
    if (props.marked) {
        // Joined sides give their margin to the highlight, so that neighbours touch.
        cell.bg(gui::Fill(colors.marked));
        auto radius = [](bool round) { return px(round ? 4 : 0); };
        cell.rounded_top_left(radius(props.round_left)).rounded_bottom_left(radius(props.round_left));
        cell.rounded_top_right(radius(props.round_right)).rounded_bottom_right(radius(props.round_right));
        // A joined side trades its 3 px margin for padding, 4 + 3 = 7, so the fill reaches the
        // neighbouring cell while icon and name stay where they were.
        if (!props.round_left)
            cell.margin_left(px(0)).padding_left(px(7));
        if (!props.round_right)
            cell.margin_right(px(0)).padding_right(px(7));
    }
    // Set after the marked fill and therefore replaces it, together with the square corners of a
    // joined side.
    if (props.cursor)
        cell.bg(gui::Fill(props.active_pane ? colors.cursor : colors.cursor_inactive)).rounded(px(5));
    if (auto themed = entry_icon(props, entry, false, 56))
        cell.child(std::move(*themed));
    else
        cell.child(ui_components::Icon(icon_of(entry, false))
                       .w(px(56))
                       .h(px(56))
                       .color(entry.directory || entry.parent ? colors.folder : colors.muted));
    // The fixed height keeps the cells of a line equal whatever the length of their names; text
    // beyond 32 px is cut off.
    gui::Div name = gui::div();
    name.w_full().h(px(32)).overflow_hidden().text_size(px(12)).text_center();
    if (warning)
        name.text_color(colors.warning);
    name.child((warning ? std::string("⚠ ") : std::string()) + entry_display_name(entry));
    cell.child(std::move(name));
    return pressable_entry(std::move(cell), props, handlers);
}

// An entry of the visible page: through the pane's kept views when it has them.
gui::AnyElement entry_element(const EntryContext& cx, std::size_t index, bool first_in_column, bool last_in_column,
                              gui::Window& window)
{
    // Props are built on each render, also for kept rows: comparing them with the earlier ones is
    // how `EntryRows` finds out whether a row has changed.
    EntryRowProps row = entry_row_props(cx, index, first_in_column, last_in_column);
    if (cx.props.rows)
        return cx.props.rows->row(std::move(row), window, window.app());
    return row.presentation == Presentation::Icons ? render_icon_cell(row, cx.handlers) : render_entry_row(row);
}

// The entries of one column on the visible page, with the area's press and wheel handlers.
gui::AnyElement render_folder_entries(const FilePanelProps& props, const std::shared_ptr<const FilePanelHandlers>& handlers,
                                      const panels::FolderView& view, std::size_t column, bool current_column,
                                      const panels::PanelLocation* next_column, const Colors& colors,
                                      gui::Window& window)
{
    Shown shown = shown_of(view, props.now, window);
    const auto& entries = **shown.entries;
    EntryContext cx { props, handlers, view, shown, column, current_column, colors, next_column };
    const PageGeometry& g = props.geometry;
    gui::Div area = gui::div();
    area.id(gui::ElementId(fmt::format("file-list-{}", view.view_id))).flex_1().min_h(px(0)).overflow_hidden();
    // True while the content from before the navigation is drawn. An error and the gliding belong
    // to the new content, so both wait until the snapshot has expired.
    bool snapshot = shown.entries != &view.entries;
    // The rows' presses, drags and drops, for the row presentations.
    std::shared_ptr<PageRows> page;
    // The error takes the place of the entries. `page` stays null then, so presses hit no row and
    // drops go to the folder as a whole.
    if (view.error && !snapshot) {
        area.child(gui::div().padding(px(10)).text_color(colors.warning).child(
            gui::AnyElement(gui::text(*view.error).id(gui::ElementId(fmt::format("file-list-error-{}", props.pane))))));
    } else if (g.presentation == Presentation::Icons) {
        // At least 1, since the target row below divides by it.
        std::size_t per_row = std::max<std::size_t>(1, g.columns);
        // The grid glides between pages; a partly scrolled row is drawn shifted up.
        float target = static_cast<float>(shown.top / per_row);
        float offset = target;
        // A snapshot is drawn at its own scroll position at once; gliding would mix the old
        // folder's rows with the new one's scroll state.
        if (!snapshot) {
            auto [shown_offset, gliding] = panels::icon_grid_offset(view.icon_scroll, target, per_row, props.now,
                app_reduced_motion(window));
            offset = shown_offset;
            // Keeps the animation running: each frame asks for the next one until the offset has
            // arrived at its target.
            if (gliding)
                window.request_animation_frame();
        }
        // Splits the offset into whole rows and a remainder. At 2.25 the first drawn row is 2 and
        // the grid moves up by 0.25 * 116 = 29 px. The lower limit of 0 keeps a negative offset
        // out of the unsigned conversion.
        std::size_t first_row = static_cast<std::size_t>(std::max(0.0f, std::floor(offset)));
        float shift = (offset - static_cast<float>(first_row)) * icon_row_height;
        std::size_t first = first_row * per_row;
        gui::Div grid = gui::div();
        grid.flex_col().w_full().margin_top(px(-shift));
        // A shifted grid uncovers part of one more row at the bottom, so that row is drawn as
        // well.
        for (std::size_t r = 0; r < g.rows + (shift > 0 ? 1 : 0) && first + r * per_row < entries.size(); ++r) {
            gui::Div line = gui::div();
            line.flex_row().w_full();
            for (std::size_t c = 0; c < per_row; ++c) {
                std::size_t index = first + r * per_row + c;
                // Places after the last entry get empty boxes with the same margins, so a short
                // last line keeps its cells as wide as those above.
                if (index < entries.size())
                    line.child(entry_element(cx, index, c == 0, c + 1 == per_row, window));
                else
                    line.child(gui::div().flex_1().min_w(px(0)).margin_x(px(3)));
            }
            grid.child(std::move(line));
        }
        area.child(std::move(grid));
    } else {
        // The brief presentation flows its entries through several lists side by side; the other
        // row presentations use a single one.
        std::size_t columns = g.presentation == Presentation::Brief ? std::max<std::size_t>(1, g.columns) : 1;
        page = std::make_shared<PageRows>();
        // The template for presses on this page: the index 0 and the click count 1 are replaced or
        // kept when an event arrives.
        page->press = EntryPress { props.pane, column, view.view_id, view.generation, 0, {}, 1 };
        page->entries = *shown.entries;
        page->top = shown.top;
        page->rows = g.rows;
        // Must happen before layout, as the prepaint callbacks below write to their element by
        // index.
        page->lists.resize(columns);
        page->marked_count = shown.marked->size();
        gui::Div strip = gui::div();
        strip.flex_row().size_full();
        for (std::size_t c = 0; c < columns; ++c) {
            gui::Div list = gui::div();
            list.flex_col().flex_1().min_w(px(0)).overflow_hidden();
            float border = 0;
            if (c + 1 < columns) {
                border = 1;
                list.border_right(px(border)).border_color(colors.border);
            }
            // Records where the list ended up after layout. `row_at` reads it when an event comes
            // in, which is after prepaint.
            list.on_prepaint([page, c, border](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) {
                page->lists[c] = { bounds, border };
            });
            for (std::size_t r = 0; r < g.rows; ++r) {
                // Entries run down one list and continue in the next: with `top` 0 and 20 rows per
                // list, row 3 of the second list is entry 23.
                std::size_t index = shown.top + c * g.rows + r;
                if (index >= entries.size())
                    break;
                // Skipped when nothing is marked, which is why the flags may be missing. Indexes
                // come in ascending order without gaps, so each resize adds exactly one flag.
                if (page->marked_count > 0) {
                    page->marked.resize(index - shown.top + 1);
                    page->marked[index - shown.top] = is_marked(shown, index);
                }
                list.child(entry_element(cx, index, r == 0, r + 1 == g.rows, window));
            }
            strip.child(std::move(list));
        }
        area.child(std::move(strip));
    }
    std::size_t pane = props.pane;
    auto press_column = handlers->press_column;
    auto wheel = handlers->wheel;
    const bool columns = props.geometry.presentation == state::Presentation::Columns;
    // The area as a whole stands for the shown folder and is not lit up during a drag. For row
    // lists `page` refines the target by position; in the grid the cells take drops themselves.
    gui::Div targeted = drop_target(std::move(area), handlers,
        FileDropTarget { pane, view.view_id, view.generation, std::nullopt, false }, colors.cursor_inactive, page);
    return gui::AnyElement(
        std::move(targeted)
            .on_mouse_down(gui::MouseButton::Left,
                [pane, column, press_column, page, handlers](const gui::MouseDownEvent& event, gui::Window& w, gui::App& app) {
                    // The row first, then its column, as a row's own listener ran before the area's.
                    if (auto index = page ? page->row_at(event.position) : std::nullopt; index && handlers->press_entry) {
                        // The grid has no page and never gets here: its cells report their
                        // presses, and this listener just selects the column.
                        EntryPress press = page->press;
                        press.index = *index;
                        press.modifiers = event.modifiers;
                        press.click_count = event.click_count;
                        handlers->press_entry(press, w, app);
                    }
                    // Runs for presses on empty space too, so a click below the last row still
                    // makes this the current column.
                    if (press_column)
                        press_column(pane, column, w, app);
                })
            .on_mouse_down(gui::MouseButton::Right,
                [page, handlers](const gui::MouseDownEvent& event, gui::Window& w, gui::App& app) {
                    // A right press that hits no row does nothing in this listener.
                    if (auto index = page ? page->row_at(event.position) : std::nullopt; index && handlers->entry_menu) {
                        EntryPress press = page->press;
                        press.index = *index;
                        press.modifiers = event.modifiers;
                        handlers->entry_menu(press, w, app);
                    }
                })
            .on_prepaint([pane, column, wheel, page, columns](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
                // Needs the final bounds for its hit box, hence at prepaint. For the grid and the
                // error text there are no shared rows to drag.
                if (page)
                    listen_for_entry_drags(page, bounds, w);
                if (!wheel)
                    return;
                w.input().on_mouse_event([pane, column, wheel, bounds, columns](const gui::PlatformInput& input,
                                             gui::DispatchContext& dispatch) {
                    const auto* event = std::get_if<gui::ScrollWheelEvent>(&input);
                    if (!event || dispatch.phase() != gui::DispatchPhase::Bubble || !dispatch.window()
                        || !bounds.contains(event->position))
                        return;
                    // Wheels that report lines instead of pixels count one line as one row, so a
                    // single line moves 26 px.
                    auto delta = event->delta.to_pixels(px(entry_row_height));
                    // Only vertical movement scrolls the entries; with Shift the columns strip
                    // takes it.
                    if (std::abs(delta.x.value) > std::abs(delta.y.value) || (columns && event->modifiers.shift))
                        return;
                    // Keeps enclosing wheel listeners, such as that of the columns strip, from
                    // handling the same vertical movement again. Movement returned above passes on
                    // to them.
                    dispatch.stop_propagation();
                    wheel(pane, column, delta.y.value, *dispatch.window(), *dispatch.app());
                });
            }));
}

// Builds the sort labels over the details list. It stands outside the entry area, so it doesn't
// scroll with the rows.
gui::AnyElement details_header(const FilePanelProps& props, const FilePanelHandlers& handlers, const Colors& colors,
    panels::SortKey sorted_by)
{
    struct Cell {
        std::string_view label;
        std::string_view command;
        // A width of 0 marks the cell that takes the remaining space, which is the name.
        float width;
        panels::SortKey key;
    };
    // Widths are the same constants the row cells use, in the same order, so that labels stand
    // over their columns. Static storage also lets the click listeners keep a view of the command
    // string.
    static constexpr Cell cells[] = { { "Name", "sort-name", 0, panels::SortKey::Name },
        { "Size", "sort-size", details_size_width, panels::SortKey::Size },
        { "Kind", "sort-extension", details_kind_width, panels::SortKey::Extension },
        { "Modified", "sort-date", details_modified_width, panels::SortKey::Modified } };
    gui::Div header = gui::div();
    // The side padding of 14 equals a row's margin of 4 plus its padding of 10, and the gap is the
    // same 8; changing one side alone breaks the alignment.
    header.id("details-header")
        .flex_row()
        .items_center()
        .h(px(26))
        .flex_shrink_0()
        .padding_x(px(14))
        .gap(px(8))
        .text_size(px(11))
        .text_color(colors.muted)
        .border_bottom()
        .border_color(colors.border);
    for (const Cell& cell : cells) {
        gui::Div d = gui::div();
        d.id(gui::ElementId(fmt::format("sort-{}-{}", props.pane, cell.label))).cursor_pointer();
        // The name label is indented by 24 px, a row's 16 px icon and the 8 px gap after it, so
        // that it starts where the names start.
        if (cell.width == 0)
            d.flex_1().min_w(px(0)).padding_left(px(24));
        else
            d.w(px(cell.width)).flex_shrink_0();
        if (cell.label == "Size")
            d.text_right();
        std::size_t pane = props.pane;
        auto command = handlers.command;
        std::string label = std::string(cell.label);
        header.child(std::move(d)
                         .child(details_header_label(cell.label, cell.key, sorted_by))
                         .tooltip(safe_tooltip("Sort by " + label))
                         .on_click([pane, command, c = cell.command](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                             if (command)
                                 command(pane, c, w, app);
                         }));
    }
    return gui::AnyElement(std::move(header));
}

// Builds the bar for the entry under the cursor and the folder summary below it. Both read the
// live view and not the navigation snapshot, so they may already describe the new folder while the
// old entries are still drawn.
gui::AnyElement status_bars(const FilePanelProps& props, const FilePanelHandlers& handlers,
                            const panels::FolderView& view, const Colors& colors)
{
    gui::Div focused = gui::div();
    focused.id("status-entry")
        .flex_row()
        .items_center()
        .h(px(26))
        .flex_shrink_0()
        .gap(px(10))
        .padding_x(px(12))
        .border_top()
        .border_color(colors.border)
        .text_size(px(11));
    // An empty folder or one still loading leaves the first bar empty. The bar keeps its 26 px in
    // that case, so the list above doesn't change its height.
    if (view.cursor < view.entries->size() && !view.loading) {
        const panels::FolderEntry& entry = (*view.entries)[view.cursor];
        std::optional<std::string> computed;
        // A computed size is asked for directories when the pane offers one; without a result the
        // text falls back to a placeholder.
        if (entry.directory && props.folder_size_text)
            computed = props.folder_size_text(entry);
        focused.child(text_line(status_name_text(entry)));
        focused.child(gui::div().flex_shrink_0().child(gui::AnyElement(
            gui::text(focused_size_text(entry, computed)).id(gui::ElementId(fmt::format("focused-entry-size-{}", props.pane))))));
        focused.child(gui::div().flex_shrink_0().text_color(colors.muted).child(panels::format_entry_date(entry)));
    }
    gui::Div summary = gui::div();
    summary.id("status-summary")
        .flex_row()
        .items_center()
        .h(px(18))
        .flex_shrink_0()
        .gap(px(10))
        .padding_x(px(12))
        .text_size(px(11))
        .text_color(colors.muted)
        .child(gui::div().flex_1().min_w(px(0)).truncate().child(
            gui::AnyElement(gui::text(summary_text(view)).id(gui::ElementId(fmt::format("folder-summary-{}", props.pane))))));
    // The notice is at the same time a button that sends the command to manage trust for this
    // pane.
    if (props.restricted) {
        std::size_t pane = props.pane;
        auto command = handlers.command;
        summary.child(gui::div()
                          .id(gui::ElementId(fmt::format("folder-restricted-mode-{}", pane)))
                          .flex_shrink_0()
                          .cursor_pointer()
                          .text_color(colors.warning)
                          .role(gui::AccessibleRole::Button)
                          .aria_label("Restricted Mode. Manage Workspace Trust")
                          .tooltip(safe_tooltip("Review folder trust to enable restricted extensions and workspace settings."))
                          .on_click([pane, command](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                              if (command)
                                  command(pane, "manage-workspace-trust", w, app);
                          })
                          .child("Restricted Mode"));
    }
    gui::Div bars = gui::div();
    bars.flex_col().flex_shrink_0().child(std::move(focused)).child(std::move(summary));
    return gui::AnyElement(std::move(bars));
}

// Lays out the folder columns on a strip wider than the pane. The viewport clips the strip, and
// scrolling is just a negative left offset taken from the props.
gui::AnyElement columns_body(const FilePanelProps& props, const std::shared_ptr<const FilePanelHandlers>& handlers,
                             const panels::LocationList& list, const Colors& colors, gui::Window& window)
{
    gui::Div strip = gui::div();
    strip.id(gui::ElementId(fmt::format("finder-columns-{}", props.pane)))
        .flex_row()
        .h_full()
        .absolute()
        .top(px(0))
        .left(px(-props.columns_scroll));
    for (std::size_t c = 0; c < list.columns.size(); ++c) {
        const panels::FolderView& view = list.columns[c];
        bool current = c == list.current;
        // Location of the folder to the right, by which this column finds the entry to draw as
        // open; null for the last column.
        const panels::PanelLocation* next = c + 1 < list.columns.size() ? &list.columns[c + 1].location : nullptr;
        gui::Div header = gui::div();
        header.id(gui::ElementId(fmt::format("column-header-{}", view.view_id)))
            .h(px(26))
            .flex_shrink_0()
            .padding_x(px(10))
            .padding_y(px(4))
            .text_size(px(11))
            .truncate();
        // Both conditions matter: in a pane that isn't active, no column header is highlighted.
        if (current && props.active)
            header.bg(gui::Fill(colors.header));
        header.child(panels::display_safe_name(view.location.display_name()));
        std::string header_label = "Column: " + panels::display_safe_name(view.location.display_name());
        gui::Div column = gui::div();
        column.id(gui::ElementId(fmt::format("finder-column-{}", view.view_id)))
            .flex_col()
            .w(px(columns_column_width))
            .min_w(px(columns_column_width))
            .flex_shrink_0()
            .h_full()
            .border_right()
            .border_color(colors.border)
            .child(std::move(header).aria_label(header_label))
            .child(render_folder_entries(props, handlers, view, c, current, next, colors, window));
        strip.child(std::move(column));
    }
    // Leaves an empty space as wide as one column after the last folder.
    strip.child(gui::div().id(gui::ElementId(fmt::format("columns-drop-space-{}", props.pane))).w(px(columns_column_width)).h_full());
    gui::Div viewport = gui::div();
    viewport.id("columns-viewport").relative().w_full().flex_1().min_h(px(0)).overflow_hidden().child(std::move(strip));
    // Sideways wheel movement over the columns scrolls the strip; the listing and its column
    // count are those drawn now, and the window checks them against what it holds then.
    std::size_t pane = props.pane;
    std::uint64_t list_id = list.id;
    auto count = static_cast<std::uint64_t>(list.columns.size());
    // The wheel listener is registered at prepaint because it tests the pointer against the laid
    // out bounds. It captures the list's id and its number of columns instead of a pointer to the
    // list, which may be gone when the event comes.
    viewport.on_prepaint([pane, list_id, count, handlers](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        w.input().on_mouse_event([pane, list_id, count, handlers, bounds](const gui::PlatformInput& input,
                                     gui::DispatchContext& dispatch) {
            const auto* event = std::get_if<gui::ScrollWheelEvent>(&input);
            if (!event || dispatch.phase() != gui::DispatchPhase::Bubble || !dispatch.window() || !handlers->columns_wheel
                || !bounds.contains(event->position))
                return;
            // Empty for mainly vertical movement without Shift, which belongs to the entries.
            auto amount = columns_wheel_amount(event->delta, event->modifiers);
            if (!amount)
                return;
            // The event is used up just when the handler accepts it; a refused one goes on to
            // other listeners.
            if (handlers->columns_wheel(pane, list_id, count, *amount, bounds.size.width.value, *dispatch.window(),
                                        *dispatch.app()))
                dispatch.stop_propagation();
        });
    });
    gui::Div buttons = gui::div();
    buttons.flex_row().flex_shrink_0().justify_end().gap(px(4)).padding_x(px(8));
    // Makes the two buttons, with -1 for left and 1 for right. Their ids are 2 * pane and 2 * pane
    // + 1, so pane 1 has 2 and 3 and two panes never share one.
    for (int direction : { -1, 1 }) {
        auto scroll = handlers->scroll_columns;
        std::string tip = direction < 0 ? "Scroll columns left" : "Scroll columns right";
        buttons.child(gui::div()
                          .id(gui::ElementId("scroll-columns", static_cast<std::int64_t>(2 * pane + (direction < 0 ? 0 : 1))))
                          .h(px(34))
                          .padding(px(8))
                          .cursor_pointer()
                          .role(gui::AccessibleRole::Button)
                          .aria_label(tip)
                          .tooltip(safe_tooltip(tip))
                          .on_click([pane, direction, scroll](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                              if (scroll)
                                  scroll(pane, direction, w, app);
                          })
                          .child(direction < 0 ? "‹" : "›"));
    }
    gui::Div body = gui::div();
    body.flex_col().flex_1().min_h(px(0)).child(std::move(buttons).border_bottom().border_color(colors.border)).child(std::move(viewport));
    return gui::AnyElement(std::move(body));
}

} // namespace

// Draws from the stored props alone, so the view changes when `EntryRows` sets new ones.
gui::AnyElement EntryRowView::render(gui::Window& window, gui::Context<EntryRowView>&)
{
    // A row keeps nothing of where it stands: when the page scrolls, a row that stays on it
    // is copied to its new place.
    window.allow_moved_reuse();
    return m_props.presentation == Presentation::Icons ? render_icon_cell(m_props, m_handlers)
                                                       : render_entry_row(m_props);
}

// The handler record is allocated once and lives as long as a row refers to it; `begin` replaces
// its contents and never the record, since kept rows hold this very pointer.
EntryRows::EntryRows()
    : m_handlers(std::make_shared<FilePanelHandlers>())
{
}

// Starts a render and must run before the first `row` call of it. The rows of the last render
// become the pool to take from, and those left unused in the pool since the render before are
// released here.
void EntryRows::begin(const FilePanelHandlers& handlers)
{
    // Rows kept from earlier frames call through this one record, so they reach the
    // handlers of the latest render.
    *m_handlers = handlers;
    m_previous = std::move(m_rows);
    // A moved-from map has no guaranteed contents, so it is emptied explicitly.
    m_rows.clear();
}

// Returns the view for one entry: taken over from the last render, the one already placed in this
// render, or a new one. Whichever it is, it ends up in `m_rows` and is available to the next
// render.
gui::AnyElement EntryRows::row(EntryRowProps props, gui::Window& window, gui::App& app)
{
    // View id and index identify a place in a listing, not a file. When a different entry moves to
    // that index, the view is reused and gets the new props.
    Key key { props.view_id, props.index };
    auto kept = m_previous.find(key);
    gui::Entity<EntryRowView> view;
    if (kept != m_previous.end()) {
        view = std::move(kept->second);
        // Taken out of the pool, so that the next `begin` doesn't see it twice.
        m_previous.erase(kept);
        // Equal props leave the view untouched, which is the point of keeping it: an unchanged row
        // needs no update.
        if (!(view.read(app).props() == props)) {
            view.update(app, [&](EntryRowView& v, gui::Context<EntryRowView>&) { v.set_props(std::move(props)); });
            // The change happens in the middle of the window's own render, so the view is asked to
            // be drawn in this frame and not in a later one.
            window.render_view_in_frame(view.id());
        }
    } else if (auto again = m_rows.find(key); again != m_rows.end()) {
        // The same place was requested twice in this render; both callers get one view, with the
        // props of the first.
        view = again->second;
    } else {
        view = app.new_entity<EntryRowView>(
            [&](gui::Context<EntryRowView>&) { return EntryRowView(std::move(props), m_handlers); });
    }
    // Has no effect for a place that is already there, so the result isn't needed.
    auto [placed, inserted] = m_rows.emplace(key, view);
    (void)placed;
    (void)inserted;
    return gui::child_element(gui::AnyView(view));
}

// Finds rows placed since the last `begin`; an entry outside the drawn page has no view and gives
// none.
std::optional<gui::EntityId> EntryRows::view_of(std::uint64_t view_id, std::size_t index) const
{
    auto found = m_rows.find(Key { view_id, index });
    if (found == m_rows.end())
        return std::nullopt;
    return found->second.id();
}

// The text is made displayable once, when the builder is created, and the builder then owns the
// result. File names and callback texts end up here, so they pass through the same filter as the
// names in the rows.
gui::TooltipBuilder safe_tooltip(std::string text)
{
    return [text = panels::display_safe_name(text, panels::DisplayMode::Lenient)](gui::Window&, gui::App& app) {
        return ui_components::tooltip::Tooltip(text).build_view(app);
    };
}

// The part of the strip that doesn't fit: three columns in a viewport as wide as two leave one
// column width. When all fit, the difference is negative and the result is 0.
float columns_max_scroll(float viewport_width, std::uint64_t column_count)
{
    return std::max(static_cast<float>(column_count) * columns_column_width - viewport_width, 0.0f);
}

// Decides whether wheel movement scrolls the columns sideways. Without Shift, (30, 5) gives 30 and
// (5, 30) gives none; equal parts also give none, matching the test in the entry area, which keeps
// them. With Shift, (0, -40) gives -40.
std::optional<float> columns_wheel_amount(const gui::ScrollDelta& delta, const gui::Modifiers& modifiers)
{
    gui::Point<gui::Pixels> moved = delta.to_pixels(px(entry_row_height));
    float x = moved.x.value;
    float y = moved.y.value;
    float amount = 0;
    // Sideways movement is preferred here, since a device may already report Shift with the wheel
    // as horizontal.
    if (modifiers.shift)
        amount = x != 0 ? x : y;
    else if (std::abs(x) > std::abs(y))
        amount = x;
    // No movement is reported as none rather than as 0, so the caller leaves the event to others.
    if (amount == 0)
        return std::nullopt;
    return amount;
}

// The arrow for links is part of the visible name and so also reaches the accessible name and the
// drag label. It is added before the name is made displayable.
std::string entry_display_name(const panels::FolderEntry& entry)
{
    // Apart, so that a plain name is not first copied into the conditional's result.
    if (entry.link)
        return panels::display_safe_name(entry.name + " ↗");
    return panels::display_safe_name(entry.name);
}

// The parent entry is tested first, so it shows its own word even when a folder size was computed.
std::string focused_size_text(const panels::FolderEntry& entry, const std::optional<std::string>& folder_size)
{
    if (entry.parent)
        return "Up";
    if (!entry.directory)
        return operations::format_size(entry.size);
    return folder_size.value_or("<DIR>");
}

// Returns the fill and text for the cursor on a marked row. The cursor colour is listed before the
// primary one, and as long as it is chosen the normal text colour stays too.
CursorOnMarked cursor_on_marked(gui::Hsla marked, gui::Hsla cursor, gui::Hsla text, gui::Hsla primary,
    gui::Hsla primary_text)
{
    // Near the marked colour the cursor vanishes among marked rows: it takes a fill that
    // stands 3:1 apart, with a text that stands apart from that fill.
    std::array<gui::Hsla, 2> fills { cursor, primary };
    gui::Hsla fill = themes::pick_contrasting(marked, fills);
    if (fill == cursor)
        return { cursor, text };
    // Names must read on it: whichever text stands out most.
    float surface = themes::relative_luminance(fill);
    // The contrast ratio of WCAG, from 1 for equal luminance to 21 for black on white. On a fill
    // of luminance 0.5 black reaches 0.55 / 0.05 = 11 and white 1.05 / 0.55, about 1.9, so black
    // would win.
    auto ratio = [surface](gui::Hsla c) {
        float l = themes::relative_luminance(c);
        return (std::max(l, surface) + 0.05f) / (std::min(l, surface) + 0.05f);
    };
    // The comparison below is strict, so the theme's own text for the primary fill is kept on a
    // tie.
    gui::Hsla best = primary_text;
    for (gui::Hsla candidate : { text, gui::black(), gui::white() })
        if (ratio(candidate) > ratio(best))
            best = candidate;
    return { fill, best };
}

// Adds the sort arrow to one header label: sorted by size the labels read "Size ↓" and plain
// "Name", sorted by name "Name ↑" and plain "Size".
std::string details_header_label(std::string_view label, panels::SortKey key, panels::SortKey sorted_by)
{
    // The column the folder is sorted by says so, whichever way the sort was chosen; sizes
    // and dates list the largest and newest first.
    if (key != sorted_by)
        return std::string(label);
    bool descending = key == panels::SortKey::Size || key == panels::SortKey::Modified;
    return std::string(label) + (descending ? " ↓" : " ↑");
}

// Loading comes first, so no totals are asked for a folder that is still being read. Marks then
// replace the totals of the folder; one file reads "1 file", none reads "0 files".
std::string summary_text(const panels::FolderView& view)
{
    if (view.loading)
        return "Loading…";
    const panels::FolderTotals& totals = panels::folder_totals(view);
    if (totals.marked > 0)
        return fmt::format("{} marked · {}", totals.marked, operations::format_size(totals.marked_bytes));
    return fmt::format("{} {}, {}", totals.files, totals.files == 1 ? "file" : "files",
        operations::format_size(totals.file_bytes));
}

// Puts the warning into words next to the name, where a row shows just a sign with a tooltip. The
// parent entry returns early, before its name is tested.
std::string status_name_text(const panels::FolderEntry& entry)
{
    std::string name = entry_display_name(entry);
    if (entry.parent)
        return name;
    if (auto warning = panels::name_warning(entry.name))
        return "⚠ " + name + " — " + *warning;
    return name;
}

// The mask removes the file type bits and keeps permissions with set-id and sticky bits, so a mode
// of 0100644 is shown as 644.
std::string entry_description(const panels::FolderEntry& entry)
{
    return fmt::format("{}; {} bytes; {}; mode {:o}", panels::entry_kind_label(entry), entry.size,
        panels::format_entry_date(entry), entry.mode & 07777);
}

// Entry point for one frame of a pane. `props.list` must not be null, and the breadcrumbs are
// built by the caller and placed on top.
gui::AnyElement render_file_panel(const FilePanelProps& props, const FilePanelHandlers& handlers,
                                  gui::AnyElement breadcrumbs, gui::Window& window, gui::App& app)
{
    Colors colors = colors_of(app);
    std::shared_ptr<const FilePanelHandlers> shared;
    if (props.rows) {
        // Has to run before the entries are built: it refills the shared handler record and opens
        // the pool of kept rows that `row` draws from. Without kept rows a fresh copy of the
        // handlers serves this frame's listeners.
        props.rows->begin(handlers);
        shared = props.rows->handlers();
    } else {
        shared = std::make_shared<const FilePanelHandlers>(handlers);
    }
    const panels::LocationList& list = *props.list;
    const panels::FolderView& current = panels::location_list_current(list);
    gui::Div panel = gui::div();
    panel.id(gui::ElementId("file-panel", static_cast<std::int64_t>(props.pane)))
        .key_context("FilePane")
        .flex_col()
        .size_full()
        .min_h(px(0))
        .overflow_hidden()
        .child(std::move(breadcrumbs));
    if (props.geometry.presentation == Presentation::Details)
        panel.child(details_header(props, handlers, colors, current.sort));
    // The columns presentation draws each folder of the list; the others draw the current one
    // alone, which is therefore passed as the current column and without a next one.
    if (props.geometry.presentation == Presentation::Columns)
        panel.child(columns_body(props, shared, list, colors, window));
    else
        panel.child(render_folder_entries(props, shared, current, list.current, true, nullptr, colors, window));
    // The bars describe the current folder in each presentation, also when several columns are
    // visible.
    panel.child(status_bars(props, handlers, current, colors));
    return gui::AnyElement(std::move(panel));
}

} // namespace app::panel_view
