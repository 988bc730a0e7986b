// Search Results tabs: Find Files with a containing text opens one in the active pane and
// runs the text search off the UI thread; the tab lists the outcome grouped by file with
// the path filter above it. The filter keeps the keys while the tab is shown: typing
// narrows the files, Up and Down (and the page keys) move the highlighted row, Enter
// shows the row's file in a folder tab of the pane with the cursor on it, Alt+Left and
// Alt+Right collapse and expand its group, F4 opens the row's file in an editor of the other
// pane at its match. "Send to Temporary Panel" sends the files the filter keeps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome/results_view.hpp"
#include "app/language/location_lists.hpp"
#include "app/panels/cancel.hpp"
#include "app/panels/results.hpp"
#include "app/panels/text_search.hpp"
#include "app/panels/temporary.hpp"
#include "app/state/pane_model.hpp"
#include "gui/context.hpp"
#include "gui/elements/uniform_list.hpp"
#include "gui/keystroke.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"

namespace app::commands {
class EntryPoints;
struct CommandStateSnapshot;
} // namespace app::commands

namespace app::window {

class Ostrel;

// One row of the list: a file's header, or one of its matches.
struct ResultRow {
    std::size_t file { 0 }; // index into the outcome's files
    std::optional<std::size_t> match;
    bool operator==(const ResultRow&) const = default;
};

struct ResultsTab {
    panels::ResultsKind kind { panels::ResultsKind::Search };
    std::string query;
    // Absent until the search answers; shared with the list's row renderer.
    std::shared_ptr<const std::vector<panels::FileMatches>> files;
    // The outcome's summary, or its failure text.
    std::optional<std::string> summary;
    // Collapsed files, by index into `files`.
    std::set<std::size_t> collapsed;
    std::string lowered_filter;
    std::size_t cursor { 0 };
    // The search that fills this tab and its copies: the id of the tab it was started for.
    std::uint64_t search { 0 };
    panels::CancelFlag cancel { panels::new_cancel_flag() };
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> filter;
    std::optional<gui::Subscription> changes;
    gui::UniformListScrollHandle scroll;
};

// The rows the filter keeps, headers first, collapsed files without their matches.
std::vector<ResultRow> visible_result_rows(const ResultsTab& tab);
// The files the filter keeps, as Temporary Panel references.
std::vector<panels::Reference> result_references(const ResultsTab& tab);
// What the results view draws: the kept files as groups, their collapsed marks.
chrome::ResultsState results_view_state(const ResultsTab& tab);

// The records of the window's results tabs, by tab id.
struct ResultsTabs {
    std::map<std::uint64_t, ResultsTab> tabs;
};

// Opens a results tab for a text search in the active pane and starts the search.
void start_text_search(Ostrel& ostrel, panels::TextSearchRequest request, gui::Window& window,
                       gui::Context<Ostrel>& cx);

ResultsTab* results_tab(Ostrel& ostrel, std::uint64_t tab_id);
// The tab's filter (made now if it was not) takes the keys.
void focus_results_filter(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window, gui::Context<Ostrel>& cx);
// The results tab `pane` shows; none for other tabs.
ResultsTab* shown_results_tab(Ostrel& ostrel, std::size_t pane);

// The tab's content: the filter above the results view.
std::optional<gui::AnyElement> render_results_tab(Ostrel& ostrel, const state::PaneTab& tab,
                                                  gui::Window& window, gui::Context<Ostrel>& cx);
// The filter of the active pane's shown results tab takes the keys that reach the pane,
// and gives them back once the tab is no longer shown.
void follow_results_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app);
// Up, Down, Page Up, Page Down, Enter, F4, Alt+Left and Alt+Right while a results filter has
// the keys; true when taken.
bool results_tab_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// A closed tab's record goes, and its search stops unless a copy still waits for it.
void release_results_tab(Ostrel& ostrel, std::uint64_t tab_id);
// A duplicated tab: the same results and query, a filter of its own.
void duplicate_results_tab(Ostrel& ostrel, std::uint64_t from, std::uint64_t to);

void describe_results_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title);
void describe_active_results(Ostrel& ostrel, commands::CommandStateSnapshot& snapshot);

// `temp-send` on a results tab sends the kept files.
// A References tab in the other pane for these files, `query` the word asked about: it takes
// the place of that pane's preview tab and the keys, and shows the rows once the files are read.
void open_references_tab(Ostrel& ostrel, std::string query, std::vector<language::ReferenceFile> files, gui::Window& window,
    gui::Context<Ostrel>& cx);

// The References tabs the two panes show, for the inspection file.
language::Json inspect_references(Ostrel& ostrel);

void fill_results_entry_points(commands::EntryPoints& entries);

} // namespace app::window
