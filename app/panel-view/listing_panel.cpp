/*
 * Builds one element tree from a listing's state: toolbar, optional columns strip, optional filter
 * bar, header, a range of rows and the status line. The state is only read here. A click or press
 * calls a handler with the pane and a row, column or command, and those closures own copies of
 * what they pass, so they do not point back into the state that was drawn. Header and rows take
 * cell widths from the same computation and skip the same hidden columns, which keeps cells under
 * their labels. The title, column names, cell texts and locations go through `display_safe_name`
 * on their way to the screen.
 */
#include "app/panel-view/listing_panel.hpp"

#include <fmt/format.h>

#include "app/panels/display.hpp"
#include "app/state/pane_model.hpp"
#include "app/panels/temporary.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "ui-components/menu/context_menu.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::panel_view {

using gui::px;
using ui_components::theme::ColorSlot;

// The cases are tried in order: processes, then the temporary panel, then the general form. Only
// the last one leaves the location out when the cursor row has none.
std::string listing_status_text(const panels::ListingState& state)
{
    // Null when the cursor is past the rows, as in an empty listing where cursor 0 is not below
    // size 0. The branches below test it before reading the row.
    const panels::ListingEntry* at = state.cursor < state.visible.size() ? &state.visible[state.cursor] : nullptr;
    // With no row at the cursor, or a row without cells, the name is an empty string, so the line
    // ends after its separator: "0 processes  ·  ".
    if (state.is_processes())
        return fmt::format("{} processes  ·  {}", state.visible.size(),
            at && !at->cells.empty() ? panels::display_safe_name(at->cells.front().text) : std::string());
    // `get_if` gives null when the row's key is of another kind, so `location` covers both "no
    // row" and "a row that is not a location".
    const auto* location = at ? std::get_if<panels::LocationKey>(&at->key) : nullptr;
    // Compares addresses: the listing counts as the temporary panel only when it points to that
    // very descriptor object, not to one with equal contents.
    if (state.descriptor == &panels::temporary_panel_listing())
        return fmt::format("{} marked · {}", panels::listing_selection_count(state),
            location ? panels::display_safe_name(location->location.to_display_string()) : std::string("No items"));
    std::string text = fmt::format("{} items · {} marked", state.visible.size(), panels::listing_selection_count(state));
    if (location)
        text += " · " + panels::display_safe_name(location->location.to_display_string());
    return text;
}

// `column` indexes `state.columns` without a check, so the caller must pass one below its size;
// the header loop does.
std::string listing_header_label(const panels::ListingState& state, std::size_t column)
{
    std::string label = panels::display_safe_name(state.columns[column].name);
    if (state.sort_column == column && state.direction == panels::SortDirection::Ascending)
        label += " ↑";
    else if (state.sort_column == column && state.direction == panels::SortDirection::Descending)
        label += " ↓";
    return label;
}

// `label` is used twice, as the visible text and as the accessible name, and so is passed without
// a move. The button does not shrink or wrap, which leaves a narrow toolbar's shortfall to the
// other children.
gui::Div listing_bar_button(std::string id, std::string label, std::function<void(gui::Window&, gui::App&)> run, gui::Hsla border)
{
    gui::Div b = gui::div();
    b.id(gui::ElementId(std::move(id)))
        .padding_x(px(8))
        .padding_y(px(2))
        .rounded(px(3))
        .border()
        .border_color(border)
        .cursor_pointer()
        .flex_shrink_0()
        .whitespace_nowrap()
        .child(label);
    return std::move(b).role(gui::AccessibleRole::Button).aria_label(label).on_click(
        [run](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
            // Handlers are optional, and calling an empty `std::function` would throw; the other
            // click closures here make the same test.
            if (run)
                run(w, a);
        });
}

namespace {

// The help line takes the room the buttons leave. Its place ("processes://  ·  ") repeats the
// title, so it gives way first; the key hints after it keep their words as long as they fit,
// then end in an ellipsis.
gui::AnyElement listing_help(std::string_view line, gui::Hsla color)
{
    // Makes one piece of the line. The zero minimum width lets it become narrower than its text,
    // and `shrink` weighs how much of the shortfall it takes against its sibling.
    auto piece = [](std::string text, const char* id, float shrink) {
        gui::TextStyleRefinement style;
        style.white_space = gui::WhiteSpace::Nowrap;
        style.text_overflow = gui::TextOverflow {};
        return gui::AnyElement(gui::text(std::move(text)).id(id).with_style(style).with_box(
            { .min_width = px(0), .flex_shrink = shrink, .clip = true }));
    };
    gui::Div help = gui::div();
    help.id("listing-help").flex_row().flex_1().min_w(px(0)).overflow_hidden().text_color(color);
    constexpr std::string_view separator = "  ·  ";
    if (auto cut = line.find(separator); cut != std::string_view::npos && cut + separator.size() < line.size()) {
        // A shrink weight far above the hints' takes the whole shortfall from the place first.
        help.child(piece(std::string(line.substr(0, cut + separator.size())), "listing-help-place", 1000));
        help.child(piece(std::string(line.substr(cut + separator.size())), "listing-help-keys", 1));
    } else {
        help.child(piece(std::string(line), "listing-help-keys", 1));
    }
    return gui::AnyElement(std::move(help));
}

} // namespace

// Draws at most `row_count` rows from `first_row` on; the caller picks that range, and a range
// past the end is cut short. `filter_bar` is taken by value because its element is moved into the
// panel.
gui::AnyElement render_listing_panel(std::size_t pane, const panels::ListingState& state, bool columns_strip_open,
                                     std::size_t first_row, std::size_t row_count, const ListingPanelHandlers& handlers,
                                     gui::App& app, std::optional<gui::AnyElement> filter_bar)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    gui::Hsla border = theme.color(ColorSlot::Border);
    // Makes the click closure of a toolbar button. It copies the handler and owns the command's
    // text, since both `handlers` and the loop's strings may be gone by the time of the click. The
    // handler gets a view of that text, valid during the call.
    auto command = [&](std::string what) {
        return [pane, what, run = handlers.command](gui::Window& w, gui::App& a) {
            if (run)
                run(pane, what, w, a);
        };
    };
    gui::Div toolbar = gui::div();
    toolbar.id("listing-toolbar").flex_row().items_center().gap(px(6)).padding(px(6)).flex_shrink_0().text_size(px(12));
    toolbar.child(gui::div().font_weight(gui::FontWeight::semibold()).truncate().child(panels::display_safe_name(state.title)));
    // The label names the form a click switches to, not the current one: a tree offers "Flat
    // list". Both labels send the same "tree" command.
    if (state.is_processes())
        toolbar.child(listing_bar_button("tree", state.tree ? "Flat list" : "Process tree", command("tree"), border));
    if (state.collection && panels::is_temporary_panel(state))
        toolbar.child(listing_bar_button("forget", "Forget…", command("forget"), border));
    toolbar.child(listing_bar_button("filter", "Filter", command("filter"), border));
    toolbar.child(listing_bar_button("columns", "Columns", command("columns"), border));
    // A provider takes precedence over a descriptor: its panel gets Refresh and its own actions,
    // and the descriptor's actions are then not shown.
    if (state.provider) {
        toolbar.child(listing_bar_button("refresh", "Refresh", command("refresh"), border));
        // These pairs hold the id first and the label second, the reverse of the descriptor's
        // pairs below. An action ("stop", "Stop") shows "Stop" and sends "guest-action:stop"; the
        // prefix keeps its id from being taken for a built-in command such as "filter".
        for (std::size_t i = 0; i < state.panel_actions.size(); ++i)
            toolbar.child(listing_bar_button(fmt::format("guest-action:{}", i), state.panel_actions[i].second,
                command(std::string(guest_action_prefix) + state.panel_actions[i].first), border));
    } else if (state.descriptor)
        for (std::size_t i = 0; i < state.descriptor->actions.size(); ++i)
            toolbar.child(listing_bar_button(fmt::format("listing-action:{}", i), state.descriptor->actions[i].first,
                command(state.descriptor->actions[i].second), border));
    if (!state.help_line.empty())
        toolbar.child(listing_help(state.help_line, theme.color(ColorSlot::MutedForeground)));

    gui::Div panel = gui::div();
    panel.id("listing").flex_col().size_full().min_h(px(0)).overflow_hidden().child(std::move(toolbar));
    if (columns_strip_open) {
        gui::Div strip = gui::div();
        strip.flex_row().gap(px(8)).padding_x(px(6)).flex_shrink_0().text_size(px(12));
        // Goes over hidden columns too, because this strip is where they are switched on again.
        for (std::size_t i = 0; i < state.columns.size(); ++i) {
            std::string mark = panels::listing_column_visible(state, i) ? "✓ " : "○ ";
            strip.child(gui::div()
                            .id(gui::ElementId("visibility", static_cast<std::int64_t>(i)))
                            .cursor_pointer()
                            .child(mark + panels::display_safe_name(state.columns[i].name))
                            .on_click([pane, i, run = handlers.toggle_column](const gui::MouseUpEvent&, gui::Window& w,
                                          gui::App& a) {
                                if (run)
                                    run(pane, i, w, a);
                            }));
        }
        panel.child(std::move(strip));
    }
    if (filter_bar)
        panel.child(std::move(*filter_bar));
    // Sums the visible columns only, so that their shares add up to the whole width whichever
    // columns are hidden.
    float visible_total = 0;
    for (std::size_t i = 0; i < state.columns.size(); ++i)
        if (panels::listing_column_visible(state, i))
            visible_total += panels::listing_column_width(state, i);
    // A column's width as a fraction of the row. Widths 200, 100 and 100 give 0.5, 0.25 and 0.25;
    // with the first one hidden the others get 0.5 each. The test for a zero total avoids a
    // division by zero.
    auto share = [&](std::size_t column) {
        return gui::relative(visible_total > 0 ? panels::listing_column_width(state, column) / visible_total : 0);
    };
    gui::Div header = gui::div();
    header.id("listing-header").flex_row().h(px(24)).flex_shrink_0().text_size(px(11)).border_bottom().border_color(border);
    // `i` stays the index in `state.columns` when earlier columns are hidden, so the sort handler
    // gets the column itself and not its place on screen.
    for (std::size_t i = 0; i < state.columns.size(); ++i) {
        if (!panels::listing_column_visible(state, i))
            continue;
        header.child(gui::div()
                         .id(gui::ElementId("column", static_cast<std::int64_t>(i)))
                         .w(share(i))
                         .flex_shrink_0()
                         .padding_x(px(6))
                         .flex_col()
                         .overflow_hidden()
                         .truncate()
                         .cursor_pointer()
                         .child(gui::AnyElement(gui::text(listing_header_label(state, i))
                                                    .id(gui::ElementId("sort", static_cast<std::int64_t>(i)))))
                         .on_click([pane, i, run = handlers.sort](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
                             if (run)
                                 run(pane, i, w, a);
                         }));
    }
    panel.child(std::move(header));
    gui::Div rows = gui::div();
    rows.id("listing-rows").flex_col().flex_1().min_h(px(0)).overflow_hidden();
    // Both limits are needed: with 10 visible rows, a start of 8 and a count of 4 only rows 8 and
    // 9 are built, and a start of 10 or more builds none. `r` is the index in the whole listing,
    // which is what the cursor and the press handler use.
    for (std::size_t r = first_row; r < state.visible.size() && r < first_row + row_count; ++r) {
        const panels::ListingEntry& entry = state.visible[r];
        gui::Div line = gui::div();
        line.id(gui::ElementId("row", static_cast<std::int64_t>(r))).flex_row().h(px(app::state::listing_row_height)).flex_shrink_0().text_size(px(12));
        if (state.marked.contains(entry.key))
            line.bg(gui::Fill(theme.color(ColorSlot::SelectionBackground)));
        // Set after the marked background, so a row that is both marked and under the cursor takes
        // the cursor's colour.
        if (r == state.cursor)
            line.bg(gui::Fill(theme.color(ColorSlot::ListActiveBackground)));
        // An extension's row: its icon before the first cell, its colour off the cursor row.
        std::optional<std::string> glyph;
        // Extras are looked up by the id of a named key, so rows with other keys stay plain. An
        // icon or colour also needs its handler, and a handler that returns nothing leaves the
        // default look.
        if (const auto* named = std::get_if<panels::NamedKey>(&entry.key))
            if (auto extras = state.row_extras.find(named->id); extras != state.row_extras.end()) {
                if (extras->second.icon && handlers.icon_glyph)
                    glyph = handlers.icon_glyph(*extras->second.icon);
                if (extras->second.color && handlers.row_color && r != state.cursor)
                    if (auto color = handlers.row_color(*extras->second.color))
                        line.text_color(*color);
            }
        // A row may carry fewer cells than there are columns; it then ends early instead of
        // reading past its cells.
        for (std::size_t i = 0; i < state.columns.size() && i < entry.cells.size(); ++i) {
            if (!panels::listing_column_visible(state, i))
                continue;
            // The first column also shows the row's depth. The name is cleaned before the depth is
            // added, so what the depth adds is not altered by the cleaning. With column 0 hidden,
            // neither the depth nor the icon is drawn.
            std::string text = i == 0 ? panels::listing_first_cell_text(panels::display_safe_name(entry.cells[i].text),
                                                                         panels::listing_row_depth(state, r))
                                      : panels::display_safe_name(entry.cells[i].text);
            gui::Div cell = gui::div();
            // Columns, so that a text takes its cell's width and ends in an ellipsis there rather
            // than keeping its whole width and running into the next column.
            cell.w(share(i)).flex_shrink_0().padding_x(px(6)).overflow_hidden().truncate().whitespace_nowrap();
            // The icon keeps its width and the text takes the rest, so a long name is cut without
            // pushing the icon out.
            if (i == 0 && glyph) {
                cell.flex_row().gap(px(4)).child(gui::div().id("row-icon").font_family("codicon").flex_shrink_0().child(*glyph))
                    .child(gui::div().flex_1().min_w(px(0)).flex_col().truncate().child(std::move(text)));
            } else {
                cell.flex_col().child(std::move(text));
            }
            line.child(std::move(cell));
        }
        // Reacts to the press, not the release. Control or the platform key means toggle and Shift
        // means extend; with both held the handler gets both flags and must decide between them.
        gui::Div row = std::move(line).on_mouse_down(gui::MouseButton::Left,
            [pane, r, run = handlers.press_row](const gui::MouseDownEvent& event, gui::Window& w, gui::App& a) {
                if (run)
                    run(pane, r, event.modifiers.control || event.modifiers.platform, event.modifiers.shift,
                        event.click_count, w, a);
            });
        // `key` points into the state's entry and is used only during this render. For a row
        // without a named key, `extras` is the end iterator, which the next test rejects.
        const auto* key = std::get_if<panels::NamedKey>(&entry.key);
        auto extras = key ? state.row_extras.find(key->id) : state.row_extras.end();
        // A row is wrapped in a menu only when there is a builder and at least one command. The
        // closure copies the row's id and commands because the menu is built later, when the
        // extras may have changed. Opening by key applies to the cursor row alone, or one key
        // press would open the menu of each drawn row that has one.
        if (handlers.row_menu && extras != state.row_extras.end() && !extras->second.actions.empty()) {
            // The menu's region: "context-menu-row" and the row's index.
            rows.child(ui_components::menu::ContextMenu(
                gui::ElementId("context-menu-row", static_cast<std::int64_t>(r)), gui::AnyElement(std::move(row)))
                           .open_by_key(state.row_menu_by_key && r == state.cursor)
                           .menu([builder = handlers.row_menu, pane, row_id = key->id,
                                     commands = extras->second.actions](ui_components::menu::PopupMenu menu,
                                     gui::Window& w, auto& c) { return builder(std::move(menu), pane, row_id, commands, w, c.app()); }));
        } else {
            rows.child(std::move(row));
        }
    }
    panel.child(std::move(rows));
    panel.child(gui::div()
                    .flex_shrink_0()
                    .h(px(22))
                    .padding_x(px(8))
                    .border_top()
                    .border_color(border)
                    .text_size(px(11))
                    .child(gui::AnyElement(gui::text(listing_status_text(state)).id("listing-status"))));
    return gui::AnyElement(std::move(panel));
}

} // namespace app::panel_view
