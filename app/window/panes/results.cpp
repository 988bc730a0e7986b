/*
 * Lists the outcome of a text search or a reference lookup as a tab of file headers with their
 * matches beneath, and handles its filter field, keys and clicks. A `ResultsTab` record, kept in
 * `ostrel.results_tabs` under the pane tab's id, holds the state. `visible_result_rows` turns that
 * record into the flat list that the cursor, drawing, clicks and key handling index into, so the
 * cursor must be refitted when the filter, the collapsed set or the files change. The searching
 * and grouping run in background tasks, and `files` stays null until their results are stored on
 * the record. Callbacks hold the tab's id and look the record up again, since the tab may have
 * closed meanwhile.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/panes/results.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands/availability.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/archives/bounded.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/editor/range_rows.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/panes/temporary_commands.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using gui::px;
using ui_components::theme::ColorSlot;
using TextInput = ui_base::input::state::TextInputState;

namespace {

// Rows that Page Up and Page Down move the cursor, whatever the height of the view.
constexpr std::size_t page_rows = 10;

// Expects `tab.files` to be set and `file` to be an index into it; callers check both. The filter
// is matched in its lowered form, which `ensure_filter` refreshes on each change.
bool file_kept(const ResultsTab& tab, std::size_t file)
{
    return panels::result_passes_path_filter((*tab.files)[file].location, tab.lowered_filter);
}

// Pulls the cursor back onto the last row when the list has shrunk: with 4 rows left, a cursor of
// 20 becomes 3. An empty list gives 0, which is then not a valid row, so users of the cursor still
// compare it with the row count.
void clamp_cursor(ResultsTab& tab)
{
    std::size_t rows = visible_result_rows(tab).size();
    tab.cursor = rows == 0 ? 0 : std::min(tab.cursor, rows - 1);
}

// The tab with this id and the pane that holds it.
std::optional<std::size_t> pane_of(const Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.panes.find_tab(tab_id);
    return found ? std::optional<std::size_t>(found->first) : std::nullopt;
}

// Shows the row's file in a folder tab of `pane`, its cursor on the file.
// The place in an open editor that a match row stands for: its file shown by an editor.
std::optional<RangeRowTarget> match_target(const Ostrel& ostrel, const panels::FileMatches& file, const ResultRow& row)
{
    // Headers, files without a local path and files that no editor shows have no place to go to,
    // and the caller then falls back to showing the file in a folder.
    auto path = file.location.local_path();
    if (!row.match || !path)
        return std::nullopt;
    auto editor = open_editor_of(ostrel, *path);
    if (!editor)
        return std::nullopt;
    const panels::TextMatch& match = file.matches[*row.match];
    return RangeRowTarget { *editor, match.line, match.column };
}

// A match of a file that an editor shows goes to its place in that editor; any other row
// shows its file in a folder tab of the pane.
void open_result_row(Ostrel& ostrel, std::size_t pane, const ResultsTab& tab, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The rows are computed afresh from the tab's present filter and collapsed set; a cursor
    // outside them, as in an empty list, opens nothing.
    auto rows = visible_result_rows(tab);
    if (tab.cursor >= rows.size())
        return;
    if (tab.kind == panels::ResultsKind::References) {
        const panels::FileMatches& file = (*tab.files)[rows[tab.cursor].file];
        // A header has no match of its own and stands for the file's first one. A file without
        // matches opens nothing here.
        std::size_t match = rows[tab.cursor].match.value_or(0);
        if (match < file.matches.size())
            open_reference_row(ostrel, pane, file, file.matches[match], window, cx);
        return;
    }
    if (auto target = match_target(ostrel, (*tab.files)[rows[tab.cursor].file], rows[tab.cursor])) {
        set_editor_cursor(ostrel, target->editor, target->line, target->column, window, cx);
        return;
    }
    // A copy, so the location stays usable after the navigation below whatever happens to the
    // tab's files.
    const panels::PanelLocation location = (*tab.files)[rows[tab.cursor].file].location;
    auto parent = location.parent();
    if (!parent)
        return;
    // Navigation comes first because the view read next must be the one for the parent folder.
    ostrel.navigate_folder(pane, *parent, cx);
    if (panels::FolderView* view = ostrel.pane_folder_view(pane)) {
        // The listing may still be on its way: the cursor lands on the name when it comes.
        bool placed = false;
        if (!view->loading && view->entries)
            for (std::size_t i = 0; i < view->entries->size(); ++i)
                if ((*view->entries)[i].location == location) {
                    view->cursor = i;
                    // With the row found, the waiting name is dropped so that it can't move the
                    // cursor again later.
                    view->cursor_name.reset();
                    placed = true;
                }
        // Reached when the listing is still loading, has no entries yet or doesn't hold the file.
        // The name is converted leniently, as file names need not be valid UTF-8.
        if (!placed)
            if (auto name = location.file_name())
                view->cursor_name = base::utf8::lossy(*name);
    }
    cx.notify();
}

// F4 edits: the row's file opens in an editor of the other pane at its match (a file's
// header at its first match), as a reference row opens.
void edit_result_row(Ostrel& ostrel, std::size_t pane, const ResultsTab& tab, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto rows = visible_result_rows(tab);
    if (tab.cursor >= rows.size())
        return;
    const panels::FileMatches& file = (*tab.files)[rows[tab.cursor].file];
    std::size_t match = rows[tab.cursor].match.value_or(0);
    // Unlike Enter on a reference, a file without matches still opens, with a default `TextMatch`
    // as its place.
    panels::TextMatch at = match < file.matches.size() ? file.matches[match] : panels::TextMatch {};
    open_reference_row(ostrel, pane, file, at, window, cx);
}

// Acts on the file the cursor is in, so it works from a header and from any of its matches. With
// rows header 0, matches 1 to 3 and header 4, collapsing at row 2 hides three rows and puts the
// cursor on row 0.
void set_collapsed(ResultsTab& tab, bool collapsed)
{
    auto rows = visible_result_rows(tab);
    if (tab.cursor >= rows.size())
        return;
    // The file index is taken before the set changes, because row numbers shift once matches are
    // hidden or shown while file indexes don't.
    std::size_t file = rows[tab.cursor].file;
    if (collapsed)
        tab.collapsed.insert(file);
    else
        tab.collapsed.erase(file);
    // The cursor stays on the file's header.
    rows = visible_result_rows(tab);
    // The header is searched for in the new rows; it is present because collapsing hides only a
    // file's matches.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == ResultRow { file, std::nullopt })
            tab.cursor = i;
}

// What the list's row renderer reads: taken when the tab renders, so that drawing the
// rows never reaches into the window object.
struct RowsSnapshot {
    // Shares ownership of the files, so the rows' indexes stay good even if the tab closes or gets
    // other results before the list is drawn. Null while the results are pending.
    std::shared_ptr<const std::vector<panels::FileMatches>> files;
    // The filtered rows as they stood at the render; `cursor` and `targets` count in this list,
    // whereas `collapsed` holds indexes into `files`.
    std::vector<ResultRow> rows;
    std::set<std::size_t> collapsed;
    std::size_t cursor { 0 };
    // The editor place of each row, for match rows of files an editor shows.
    std::vector<std::optional<RangeRowTarget>> targets;
};

// Builds the elements of rows `first` up to but not including `last`. `last` is cut to the number
// of rows, and without files nothing is built. The click handlers capture the tab's id and the row
// number, not the snapshot's rows.
std::vector<gui::AnyElement> render_rows(const RowsSnapshot& snapshot, std::uint64_t tab_id, std::size_t first,
                                         std::size_t last, gui::WeakEntity<Ostrel> weak, gui::App& app)
{
    std::vector<gui::AnyElement> out;
    if (!snapshot.files)
        return out;
    const auto& theme = ui_components::theme::Theme::global(app);
    last = std::min(last, snapshot.rows.size());
    for (std::size_t i = first; i < last; ++i) {
        const ResultRow& row = snapshot.rows[i];
        const panels::FileMatches& file = (*snapshot.files)[row.file];
        auto element = gui::h_flex()
                           .id(gui::ElementId("reference", static_cast<std::int64_t>(i)))
                           .h(px(26))
                           .w_full()
                           .items_center()
                           .gap(px(6))
                           .padding_x(px(6))
                           .cursor_pointer()
                           .whitespace_nowrap();
        if (i == snapshot.cursor)
            element.bg(theme.color(ColorSlot::ListActiveBackground));
        if (!row.match) {
            bool collapsed = snapshot.collapsed.count(row.file) > 0;
            std::string name = file.location.display_name();
            std::string folder;
            if (auto parent = file.location.parent())
                folder = parent->to_display_string();
            element.child(gui::div().w(px(12)).child(collapsed ? "›" : "⌄"))
                .child(gui::div().child(std::move(name)))
                .child(gui::div().text_color(theme.color(ColorSlot::MutedForeground)).truncate().child(std::move(folder)));
        } else {
            const panels::TextMatch& match = file.matches[*row.match];
            // Both ends are fitted to the preview, since the match may reach past its text and
            // `substr` throws on a start beyond the end. With a preview of 10 bytes and a match
            // from 4 to 20, the highlight covers bytes 4 to 9. Fitting `start` first also keeps
            // the bounds given to `clamp` in order.
            std::size_t start = std::min<std::size_t>(match.match_start, match.preview.size());
            std::size_t end = std::clamp<std::size_t>(match.match_end, start, match.preview.size());
            // Line numbers are stored from zero and shown from one.
            element.padding_left(px(24))
                .child(gui::div().text_color(theme.color(ColorSlot::MutedForeground)).child(fmt::format("{}", match.line + 1)))
                .child(gui::h_flex()
                           .truncate()
                           .child(gui::div().child(match.preview.substr(0, start)))
                           .child(gui::div().bg(theme.color(ColorSlot::SelectionBackground)).child(match.preview.substr(start, end - start)))
                           .child(gui::div().child(match.preview.substr(end))));
        }
        // A click puts the highlight on the row; a header opens or closes its file, a match
        // line goes to its place in the editor that showed the file when the row was drawn
        // (nothing more once that editor has closed), or else shows its file.
        std::optional<RangeRowTarget> target = i < snapshot.targets.size() ? snapshot.targets[i] : std::nullopt;
        // `targets` is left empty for References, so their rows take the second handler, which
        // opens them through `open_result_row`.
        if (target) {
            out.push_back(gui::AnyElement(std::move(element).on_click(
                [weak, tab_id, i, go = go_to_range(weak, *target)](const gui::MouseUpEvent& event, gui::Window& w, gui::App& a) {
                    if (auto strong = weak.upgrade())
                        strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                            ResultsTab* t = results_tab(self, tab_id);
                            auto pane = pane_of(self, tab_id);
                            if (!t || !pane)
                                return;
                            // The pane is activated and the highlight moved before `go` runs, so
                            // the jump to the editor comes last and decides where the user ends
                            // up.
                            self.activate_pane(*pane, c);
                            t->cursor = i;
                            c.notify();
                        });
                    go(event, w, a);
                })));
            continue;
        }
        out.push_back(gui::AnyElement(std::move(element).on_click([weak, tab_id, i](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
            auto strong = weak.upgrade();
            if (!strong)
                return;
            strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                ResultsTab* t = results_tab(self, tab_id);
                auto pane = pane_of(self, tab_id);
                if (!t || !t->files || !pane)
                    return;
                // The filter or the collapsed files may have changed since the row was drawn, so
                // its number is checked against the rows of this moment.
                auto rows = visible_result_rows(*t);
                if (i >= rows.size())
                    return;
                self.activate_pane(*pane, c);
                // The cursor is set first because both `set_collapsed` and `open_result_row` act
                // on the row under it rather than take a row number.
                t->cursor = i;
                if (!rows[i].match)
                    set_collapsed(*t, !t->collapsed.count(rows[i].file));
                else
                    open_result_row(self, *pane, *t, w, c);
                c.notify();
            });
        })));
    }
    return out;
}

// The tab's filter field, made when the tab first needs it; each change narrows its files.
void ensure_filter(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Does nothing when the tab has no record or already has its field, so it can be called on
    // each render and before each focus.
    ResultsTab* record = results_tab(ostrel, id);
    if (!record || record->filter)
        return;
    auto input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
    // The subscription is stored in the record beside the field and goes away with it when the tab
    // is released.
    record->changes.emplace(cx.template subscribe<ui_base::input::state::InputEvent>(input,
        [id](Ostrel& self, const gui::Entity<TextInput>& field, const ui_base::input::state::InputEvent& event,
             gui::Context<Ostrel>& c) {
            if (event.kind != ui_base::input::state::InputEvent::Kind::Change)
                return;
            ResultsTab* t = results_tab(self, id);
            if (!t)
                return;
            t->lowered_filter = panels::lower_filter_text(field.read(c.app()).value());
            // A new filter gives a new list of rows in which the old cursor would mean another
            // row, so both cursor and scroll return to the top.
            t->cursor = 0;
            t->scroll.scroll_to_item(0);
            c.notify();
        }));
    record->filter = input;
}

} // namespace

// The one definition of the tab's rows: each file that passes the filter gives a header, then its
// matches unless it is collapsed. With two files of 2 and 1 matches and the first collapsed, the
// rows are header 0, header 1 and match 0 of file 1. Row entries hold indexes into the unfiltered
// `files`, so collapsed files stay collapsed while the filter changes. The list is rebuilt on each
// call and is empty while results are pending.
std::vector<ResultRow> visible_result_rows(const ResultsTab& tab)
{
    std::vector<ResultRow> rows;
    if (!tab.files)
        return rows;
    for (std::size_t f = 0; f < tab.files->size(); ++f) {
        if (!file_kept(tab, f))
            continue;
        rows.push_back({ f, std::nullopt });
        if (tab.collapsed.count(f))
            continue;
        for (std::size_t m = 0; m < (*tab.files)[f].matches.size(); ++m)
            rows.push_back({ f, m });
    }
    return rows;
}

// One entry for each file that passes the filter, however many matches it has and whether or not
// it is collapsed. This is the list that "temp-send" hands over.
std::vector<panels::Reference> result_references(const ResultsTab& tab)
{
    std::vector<panels::Reference> out;
    if (!tab.files)
        return out;
    for (std::size_t f = 0; f < tab.files->size(); ++f)
        if (file_kept(tab, f))
            out.push_back({ (*tab.files)[f].location, false });
    return out;
}

// What the drawn view needs besides the rows. `groups` stays unset while the results are pending,
// which sets that state apart from a finished search with no files.
chrome::ResultsState results_view_state(const ResultsTab& tab)
{
    chrome::ResultsState state;
    state.text_search = tab.kind == panels::ResultsKind::Search;
    state.search_summary = tab.summary;
    if (!tab.files)
        return state;
    state.groups.emplace();
    for (std::size_t f = 0; f < tab.files->size(); ++f) {
        if (!file_kept(tab, f))
            continue;
        // The view counts collapsed groups by their place among the kept ones, so the file index
        // is translated, and this must happen before the group is added. If the filter drops file
        // 0 of three and file 2 is collapsed, the set receives 1.
        if (tab.collapsed.count(f))
            state.collapsed.insert(state.groups->size());
        state.groups->push_back({ (*tab.files)[f].location.to_display_string(), (*tab.files)[f].matches.size() });
    }
    return state;
}

// Null when the tab has no record. The pointer leads into the stored record, so it must not be
// used after `release_results_tab` for the same id; later callbacks look it up again.
ResultsTab* results_tab(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.results_tabs.tabs.find(tab_id);
    return found == ostrel.results_tabs.tabs.end() ? nullptr : &found->second;
}

// Creates the field first, since a tab that has just been opened has not been rendered and has
// none yet. An unknown id leaves the focus where it is.
void focus_results_filter(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ensure_filter(ostrel, tab_id, window, cx);
    if (ResultsTab* tab = results_tab(ostrel, tab_id); tab && tab->filter)
        window.focus(tab->filter->read(cx.app()).focus_handle());
}

// The results record behind the pane's active tab, or null when the pane number is out of range,
// no tab is active or the tab shows something else.
ResultsTab* shown_results_tab(Ostrel& ostrel, std::size_t pane)
{
    const state::PaneTab* tab = pane < 2 ? ostrel.panes.panes[pane].active_tab() : nullptr;
    return tab && tab->shows_results() ? results_tab(ostrel, tab->id) : nullptr;
}

// Opens the results tab at once, next to the active one, and lets the search fill it later. The
// editors' texts are gathered here because the search itself runs on a background thread.
void start_text_search(Ostrel& ostrel, panels::TextSearchRequest request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Open documents are searched in their editors' text, saved or not.
    for (const auto& [id, document] : ostrel.editors.documents)
        request.open_texts.emplace(document.path.string(), document.view.read(cx.app()).text().to_string());
    std::size_t pane = ostrel.panes.layout.active_pane;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::ResultsContent {};
    // Never saved with the session; the kind only keeps the tab's own bookkeeping apart.
    tab.saved = state::ProcessesTab {};
    if (const state::PaneTab* active = ostrel.panes.panes[pane].active_tab())
        tab.opener = active->id;
    std::uint64_t id = tab.id;

    ResultsTab record;
    record.query = request.text;
    record.cancel = request.cancel;
    // The search is named after the tab that started it. Duplicates keep this number under their
    // own tab ids, which is how the outcome reaches them and how `release_results_tab` knows
    // whether the search is still wanted.
    record.search = id;
    // The record is stored before the tab is inserted and selected, because `render_results_tab`
    // gives nothing for a tab without one.
    ostrel.results_tabs.tabs.insert_or_assign(id, std::move(record));
    std::size_t index = ostrel.panes.panes[pane].insert_after_active(std::move(tab));
    ostrel.select_tab(pane, index, cx);
    focus_results_filter(ostrel, id, window, cx);

    cx.spawn([id, request = std::move(request)](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([request] { return panels::run_text_search(request); });
          auto outcome = co_await work;
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
              // Every tab still showing this search gets the outcome; closed ones drop it.
              std::shared_ptr<const std::vector<panels::FileMatches>> files;
              std::string summary;
              if (outcome) {
                  files = std::make_shared<const std::vector<panels::FileMatches>>(std::move(outcome->files));
                  summary = std::move(outcome->summary);
              } else {
                  // A failure stores an empty list rather than leaving null, so the tab no longer
                  // counts as pending and the failure text appears as its summary.
                  files = std::make_shared<const std::vector<panels::FileMatches>>();
                  summary = panels::text_search_failure_text(outcome.error());
              }
              for (auto& [tab_id, t] : self.results_tabs.tabs)
                  if (t.search == id) {
                      t.files = files;
                      t.summary = summary;
                      clamp_cursor(t);
                  }
              c.notify();
          });
      }).detach();
    cx.notify();
}

// Gives nothing for tabs that don't show results or have no record. The rows are drawn from a
// snapshot taken here, and the button handlers find the tab again by its id when pressed.
std::optional<gui::AnyElement> render_results_tab(Ostrel& ostrel, const state::PaneTab& tab,
                                                  gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!tab.shows_results())
        return std::nullopt;
    ensure_filter(ostrel, tab.id, window, cx);
    ResultsTab* record = results_tab(ostrel, tab.id);
    if (!record || !record->filter)
        return std::nullopt;
    auto weak = cx.weak_entity();
    std::uint64_t id = tab.id;
    chrome::ResultsHandlers handlers;
    handlers.send_to_temporary_panel = [weak, id](gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                auto at = pane_of(self, id);
                if (!at)
                    return;
                // "temp-send" works on the active pane, so the pane holding this tab must be made
                // active first.
                self.activate_pane(*at, c);
                run_command(self, "temp-send", w, c);
            });
    };
    handlers.toggle_all = [weak, id](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                ResultsTab* t = results_tab(self, id);
                if (!t || !t->files)
                    return;
                // Collapses everything unless all groups are already collapsed, in which case it
                // opens them. Only files that pass the filter count and change; with one of three
                // shown groups open, a press closes that one too.
                chrome::ResultsState view = results_view_state(*t);
                bool all = chrome::results_counts(view).all_collapsed;
                for (std::size_t f = 0; f < t->files->size(); ++f)
                    if (file_kept(*t, f)) {
                        if (all)
                            t->collapsed.erase(f);
                        else
                            t->collapsed.insert(f);
                    }
                // Collapsing can remove many rows at once, which would leave the cursor past the
                // end.
                clamp_cursor(*t);
                c.notify();
            });
    };
    auto snapshot = std::make_shared<RowsSnapshot>(
        RowsSnapshot { record->files, visible_result_rows(*record), record->collapsed, record->cursor, {} });
    // References open in the other pane through the row's click, not in place.
    if (record->files && record->kind == panels::ResultsKind::Search)
        for (const ResultRow& row : snapshot->rows)
            snapshot->targets.push_back(match_target(ostrel, (*record->files)[row.file], row));
    handlers.rows = [weak, id, snapshot](std::size_t first, std::size_t last, gui::Window&, gui::App& app) {
        return render_rows(*snapshot, id, first, last, weak, app);
    };
    handlers.scroll = record->scroll;
    return gui::AnyElement(
        gui::v_flex()
            .id("results-tab")
            .flex_1()
            .min_h(px(0))
            .size_full()
            .child(gui::div().padding_x(px(8)).padding_top(px(6)).child(
                ui_components::input::Input(*record->filter)
                    .id("results-filter-input")
                    .placeholder(std::string(panels::results_filter_placeholder))
                    .render(window, cx.app())))
            .child(gui::div().flex_1().min_h(px(0)).child(
                chrome::render_results_view(results_view_state(*record), handlers, window, cx.app()))));
}

// Passes the keyboard between a pane and the filter field of its results tab. It acts only on the
// active pane, and only when the pane itself or a results filter holds the focus, so focus held by
// other elements stays put.
void follow_results_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app)
{
    if (ostrel.panes.layout.active_pane != pane || !ostrel.commands.pane_focus[pane])
        return;
    const gui::FocusHandle& pane_focus = *ostrel.commands.pane_focus[pane];
    if (ResultsTab* shown = shown_results_tab(ostrel, pane)) {
        if (shown->filter && window.input().is_focused(pane_focus))
            window.focus(shown->filter->read(app).focus_handle());
        return;
    }
    // A filter whose tab is no longer shown gives the keys back to the pane.
    for (const auto& [id, tab] : ostrel.results_tabs.tabs)
        if (tab.filter && window.input().is_focused(tab.filter->read(app).focus_handle())) {
            window.focus(pane_focus);
            return;
        }
}

// Handles keys typed while the filter field of the active pane's results tab has the focus, and
// answers whether the key was used up. Keys answered with false, such as letters, are left for
// others to handle, so the filter can still be typed in.
bool results_tab_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    ResultsTab* tab = shown_results_tab(ostrel, pane);
    if (!tab || !tab->filter || !window.input().is_focused(tab->filter->read(cx.app()).focus_handle()))
        return false;
    const gui::Modifiers& m = keystroke.modifiers;
    if (m.control || m.platform || m.shift || m.function)
        return false;
    const std::string& key = keystroke.key;
    std::size_t rows = visible_result_rows(*tab).size();
    if (m.alt) {
        if (key != "left" && key != "right")
            return false;
        set_collapsed(*tab, key == "left");
    } else if (key == "up" || key == "down" || key == "pageup" || key == "pagedown") {
        // The arrow keys are used up even with no rows, and the return keeps `rows - 1` below from
        // wrapping around to a huge number.
        if (rows == 0)
            return true;
        std::size_t step = key == "up" || key == "down" ? 1 : page_rows;
        bool back = key == "up" || key == "pageup";
        // Moves stop at both ends: Page Up from row 4 gives 0, and Page Down from row 8 of 15
        // gives 14. The comparison comes before the subtraction because the cursor is unsigned.
        tab->cursor = back ? (tab->cursor > step ? tab->cursor - step : 0) : std::min(rows - 1, tab->cursor + step);
    } else if (key == "enter") {
        // A References header opens its first reference, its group shown again.
        auto shown = visible_result_rows(*tab);
        // Opening the group leaves the cursor valid, as its matches are added below the header it
        // stands on.
        if (tab->kind == panels::ResultsKind::References && tab->cursor < shown.size() && !shown[tab->cursor].match)
            tab->collapsed.erase(shown[tab->cursor].file);
        open_result_row(ostrel, pane, *tab, window, cx);
        return true;
    } else if (key == "f4") {
        edit_result_row(ostrel, pane, *tab, window, cx);
        return true;
    } else if (key == "escape" && tab->kind == panels::ResultsKind::References) {
        // The view stays; the keys go back to the editor of the other pane it was asked from.
        ostrel.activate_pane(pane == 0 ? 1 : 0, cx);
        focus_active_pane(ostrel, window);
        return true;
    } else {
        return false;
    }
    // Reached by cursor moves and by Alt with Left or Right, both of which can put the cursor
    // outside the visible part.
    tab->scroll.scroll_to_item(tab->cursor);
    ostrel.redraw_pane(pane, cx);
    return true;
}

// Drops the tab's record and stops its search once no tab needs it. If tab 7 started a search and
// was duplicated as 9, closing 7 lets the search run on for 9, and closing 9 then cancels it.
void release_results_tab(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.results_tabs.tabs.find(tab_id);
    if (found == ostrel.results_tabs.tabs.end())
        return;
    // Both values are copied out first because `erase` destroys the record they belong to.
    std::uint64_t search = found->second.search;
    panels::CancelFlag cancel = found->second.cancel;
    ostrel.results_tabs.tabs.erase(found);
    for (const auto& [id, tab] : ostrel.results_tabs.tabs)
        if (tab.search == search)
            return;
    cancel.set();
}

// Gives tab `to` the same results, sharing the file list rather than copying it. The filter text,
// cursor and scroll are not carried over, so the copy starts at the top with all files, and its
// own field is made by `ensure_filter`. Keeping `search` and `cancel` ties it to a text search
// that is still running.
void duplicate_results_tab(Ostrel& ostrel, std::uint64_t from, std::uint64_t to)
{
    const ResultsTab* source = results_tab(ostrel, from);
    if (!source)
        return;
    ResultsTab copy;
    copy.kind = source->kind;
    copy.query = source->query;
    copy.files = source->files;
    copy.summary = source->summary;
    copy.collapsed = source->collapsed;
    copy.search = source->search;
    copy.cancel = source->cancel;
    ostrel.results_tabs.tabs.insert_or_assign(to, std::move(copy));
}

// Leaves `title` as it was when the tab doesn't show results or has no record.
void describe_results_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title)
{
    auto found = ostrel.results_tabs.tabs.find(tab.id);
    if (tab.shows_results() && found != ostrel.results_tabs.tabs.end())
        title = panels::results_tab_title(found->second.kind, found->second.query);
}

// Sets the flag only when the active pane shows a results tab, and from the filtered files: a
// filter that hides every file makes it false.
void describe_active_results(Ostrel& ostrel, commands::CommandStateSnapshot& snapshot)
{
    if (ResultsTab* tab = shown_results_tab(ostrel, ostrel.panes.layout.active_pane))
        snapshot.search_results_nonempty = !result_references(*tab).empty();
}

// The command answers false when the active pane shows no results tab. Otherwise it sends the
// files that pass the filter to the opposite panel and answers true.
void fill_results_entry_points(commands::EntryPoints& entries)
{
    entries.set("temp-send", chain_command(entries, "temp-send", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        ResultsTab* tab = shown_results_tab(host.ostrel, host.ostrel.panes.layout.active_pane);
        if (!tab)
            return false;
        send_to_opposite_panel(host.ostrel, result_references(*tab), host.cx);
        return true;
    }));
}

// Opens the references in the pane that is not active, as a preview tab replacing the one there.
// The tab appears at once without files; a background task then reads the files and builds the
// groups.
void open_references_tab(Ostrel& ostrel, std::string query, std::vector<language::ReferenceFile> files, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    std::size_t pane = 1 - ostrel.panes.layout.active_pane;
    state::Pane& p = ostrel.panes.panes[pane];
    // Looked up before the new tab goes in, since that one is a preview tab too and would be found
    // instead.
    std::optional<std::uint64_t> earlier;
    for (const auto& tab : p.tabs)
        if (tab.preview)
            earlier = tab.id;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::ResultsContent {};
    // Never saved with the session; the kind only keeps the tab's own bookkeeping apart.
    tab.saved = state::ProcessesTab {};
    tab.preview = true;
    std::uint64_t id = tab.id;
    ResultsTab record;
    record.kind = panels::ResultsKind::References;
    record.query = std::move(query);
    record.search = id;
    ostrel.results_tabs.tabs.insert_or_assign(id, std::move(record));
    p.insert_after_active(std::move(tab));
    // The view takes the place of the pane's preview tab.
    if (earlier)
        ostrel.close_tab_now(pane, *earlier, cx);
    // The index is asked for after the earlier tab has closed, because closing it can shift the
    // new tab's position.
    if (auto index = ostrel.panes.panes[pane].index_of(id))
        ostrel.select_tab(pane, *index, cx);
    focus_results_filter(ostrel, id, window, cx);

    cx.spawn([id, files = std::move(files)](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto job = async.background_spawn([files = std::move(files)]() mutable {
              archives::FileSystemContext quiet = window_archive_context().clone();
              // The work goes on in the background, so reading must not stop to prompt the user;
              // the setting is changed on a clone and the window's own context keeps its value.
              quiet.may_prompt = false;
              return language::build_reference_groups(std::move(files), [&quiet](const panels::PanelLocation& location) {
                  return archives::read_file_bounded_16mib(location, quiet);
              });
          });
          auto groups = co_await job;
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
              ResultsTab* tab = results_tab(self, id);
              // The tab may have been closed during the reading, and files already present are not
              // replaced.
              if (!tab || tab->files)
                  return;
              tab->files = std::make_shared<const std::vector<panels::FileMatches>>(std::move(groups));
              c.notify();
          });
      }).detach();
}

// Describes the References tabs that the two panes show at the moment; those behind another tab
// are left out. `files` is null while the groups are still being built and an array afterwards,
// and its `rows` count all matches regardless of filter and collapsed groups.
language::Json inspect_references(Ostrel& ostrel)
{
    using Json = language::Json;
    Json references = Json::array();
    for (std::size_t pane = 0; pane < 2; ++pane) {
        ResultsTab* tab = shown_results_tab(ostrel, pane);
        if (!tab || tab->kind != panels::ResultsKind::References)
            continue;
        Json files = Json::array();
        if (tab->files)
            for (const auto& file : *tab->files)
                files.push_back(Json { { "file", file.location.display_name() }, { "rows", file.matches.size() } });
        const state::PaneTab* shown = ostrel.panes.panes[pane].active_tab();
        references.push_back(Json { { "pane", pane }, { "id", shown ? shown->id : 0 }, { "title", panels::results_tab_title(tab->kind, tab->query) },
            { "files", tab->files ? std::move(files) : Json(nullptr) } });
    }
    return references;
}

} // namespace app::window
