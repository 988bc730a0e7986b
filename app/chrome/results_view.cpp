/*
 * Draws a Results tab from the state and handlers it is given, keeping nothing between calls. One
 * tally of the groups is the shared step: the renderer takes the summary text, the button label
 * and the list length from it, and the collapse toggle uses it to choose a direction. The toggle
 * changes only the set of collapsed indices, so the rows follow at the next render.
 */
#include "app/chrome/results_view.hpp"

#include <fmt/format.h>

#include "gui/elements/div.hpp"
#include "gui/elements/uniform_list.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

ResultsCounts results_counts(const ResultsState& state)
{
    ResultsCounts counts;
    if (!state.groups)
        return counts;
    counts.files = state.groups->size();
    // Starts true only when there are groups, so an empty answer never counts as all collapsed;
    // one open group then turns it false for good.
    counts.all_collapsed = !state.groups->empty();
    for (std::size_t i = 0; i < state.groups->size(); ++i) {
        const ResultGroup& group = (*state.groups)[i];
        counts.results += group.results;
        bool collapsed = state.collapsed.count(i) > 0;
        counts.all_collapsed &= collapsed;
        // A collapsed group keeps its header row. Groups of 3 and 4 results with the second
        // collapsed give 4 + 1 = 5 rows, while the results still total 7.
        counts.visible_rows += collapsed ? 1 : 1 + group.results;
    }
    return counts;
}

std::string results_summary(const ResultsCounts& counts)
{
    return fmt::format("{} result{} in {} file{}", counts.results, counts.results == 1 ? "" : "s", counts.files,
                       counts.files == 1 ? "" : "s");
}

void toggle_all_groups(ResultsState& state)
{
    if (!state.groups)
        return;
    // A mixed state collapses the rest first, so expanding everything from there takes two calls.
    if (results_counts(state).all_collapsed) {
        state.collapsed.clear();
        return;
    }
    for (std::size_t i = 0; i < state.groups->size(); ++i)
        state.collapsed.insert(i);
}

gui::AnyElement render_results_view(const ResultsState& state, const ResultsHandlers& handlers, gui::Window& window,
                                    gui::App& app)
{
    const Theme& theme = Theme::global(app);
    auto view = gui::v_flex().id("results-view").size_full().gap(px(4)).padding(px(8));
    // No groups means no answer yet; an answer with zero groups passes on and shows "0 results in
    // 0 files" without buttons.
    if (!state.groups) {
        view.child(gui::div()
                       .id("results-waiting")
                       .text_color(theme.color(ColorSlot::MutedForeground))
                       .child(state.text_search ? "Searching…" : "Loading references…"));
        return gui::AnyElement(std::move(view));
    }
    ResultsCounts counts = results_counts(state);
    if (state.text_search && state.search_summary)
        view.child(gui::div()
                       .id("results-search-summary")
                       .text_color(theme.color(ColorSlot::MutedForeground))
                       .child(std::string_view(*state.search_summary)));
    auto header = gui::h_flex().id("results-header").items_center().gap(px(12)).child(
        gui::div().id("results-counts").child(results_summary(counts)));
    if (counts.results > 0) {
        header.child(ui_components::Button("send-results")
                         .text()
                         .label("Send to Temporary Panel")
                         .on_click(handlers.send_to_temporary_panel)
                         .render(window, app));
        header.child(ui_components::Button("toggle-references")
                         .text()
                         .label(counts.all_collapsed ? "Expand all" : "Collapse all")
                         .on_click(handlers.toggle_all)
                         .render(window, app));
    }
    view.child(std::move(header));
    // Copied so that the list's closure does not refer to the caller's handlers.
    auto rows = handlers.rows;
    auto list = [&] {
        return gui::uniform_list("references", counts.visible_rows,
                                 [rows](std::pair<std::size_t, std::size_t> range, gui::Window& w, gui::App& a) {
                                     // Without a row renderer the list keeps its row count but
                                     // gets no elements.
                                     return rows ? rows(range.first, range.second, w, a) : std::vector<gui::AnyElement> {};
                                 });
    };
    if (handlers.scroll)
        view.child(list().track_scroll(*handlers.scroll).flex_1());
    else
        view.child(list().flex_1());
    return gui::AnyElement(std::move(view));
}

} // namespace app::chrome
