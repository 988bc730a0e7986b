// The view of a Results tab: the results of a references request or of a text search,
// grouped by file. It draws the summary line of a text search, the counts header with
// "Send to Temporary Panel" and "Expand all" / "Collapse all", the list of visible rows
// (group headers and result lines, drawn by the row renderer the tab's producer gives)
// and the waiting texts. The results and their navigation belong to their producers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/uniform_list.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace app::chrome {

struct ResultGroup {
    std::string file;
    std::size_t results { 0 };
};

struct ResultsState {
    bool text_search { false };
    std::optional<std::string> search_summary; // a text search's outcome or failure, once it ended
    std::optional<std::vector<ResultGroup>> groups; // none until the first answer
    std::set<std::size_t> collapsed;               // indices of collapsed groups
};

struct ResultsCounts {
    std::size_t results { 0 };
    std::size_t files { 0 };
    std::size_t visible_rows { 0 };
    bool all_collapsed { false };
};
ResultsCounts results_counts(const ResultsState& state);

// "{} result{} in {} file{}".
std::string results_summary(const ResultsCounts& counts);

// Expands every group when all are collapsed, else collapses every group.
void toggle_all_groups(ResultsState& state);

struct ResultsHandlers {
    // "Send to Temporary Panel": the window activates the tab's pane and runs `temp-send`.
    std::function<void(gui::Window&, gui::App&)> send_to_temporary_panel;
    std::function<void(gui::Window&, gui::App&)> toggle_all;
    // Draws visible rows [first, last) (group headers and result lines).
    std::function<std::vector<gui::AnyElement>(std::size_t first, std::size_t last, gui::Window&, gui::App&)> rows;
    // The list's scroll, kept by the tab so that a highlighted row can be brought into view.
    std::optional<gui::UniformListScrollHandle> scroll;
};

gui::AnyElement render_results_view(const ResultsState& state, const ResultsHandlers& handlers, gui::Window& window,
                                    gui::App& app);

} // namespace app::chrome
