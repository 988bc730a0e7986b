// The results view: counts, the toggle label, the waiting texts and the summary line.
#include <gtest/gtest.h>

#include "app/chrome/results_view.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "app/chrome/tests/element_text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::chrome;

// Checks the result counts and the collapse toggle on plain states, then the drawn view. In the
// window test one Tab entity goes through three stages: waiting, results found, and a search that
// ended with a message and no groups. Each stage alters the entity's state, notifies and draws
// again before the painted texts are compared.
TEST(ResultsView, CountsAndTheToggle)
{
    // A group takes one header row, plus one row for each result unless it is collapsed. Groups of
    // 2 and 3 with the first collapsed give 1 + (1 + 3) = 5 rows; with both collapsed, 2 rows. The
    // summary still counts all 5 results, since collapsing hides rows and not results.
    struct Case {
        std::vector<ResultGroup> groups;
        std::set<std::size_t> collapsed;
        const char* summary;
        std::size_t rows;
        // False for an empty list: with no groups, nothing counts as collapsed.
        bool all_collapsed;
    } cases[] = {
        { { { "/w/a.rs", 1 } }, {}, "1 result in 1 file", 2, false },
        { { { "/w/a.rs", 2 } }, {}, "2 results in 1 file", 3, false },
        { {}, {}, "0 results in 0 files", 0, false },
        { { { "/w/a.rs", 2 }, { "/w/b.rs", 3 } }, { 0 }, "5 results in 2 files", 5, false },
        { { { "/w/a.rs", 2 }, { "/w/b.rs", 3 } }, { 0, 1 }, "5 results in 2 files", 2, true },
    };
    for (const Case& c : cases) {
        ResultsState state { false, {}, c.groups, c.collapsed };
        auto counts = results_counts(state);
        EXPECT_EQ(results_summary(counts), c.summary);
        EXPECT_EQ(counts.visible_rows, c.rows) << c.summary;
        EXPECT_EQ(counts.all_collapsed, c.all_collapsed) << c.summary;
    }
    // The set holds group indices, so { 0 } means "/a" is collapsed and "/b" open. With any group
    // open the toggle collapses the rest too; only when all are collapsed does it open them.
    ResultsState state { false, {}, std::vector<ResultGroup> { { "/a", 1 }, { "/b", 1 } }, { 0 } };
    toggle_all_groups(state); // one open: collapse all
    EXPECT_EQ(state.collapsed, (std::set<std::size_t> { 0, 1 }));
    toggle_all_groups(state);
    EXPECT_TRUE(state.collapsed.empty());
}

// Holds the state the view draws and counts the clicks that reach the send button.
struct Tab {
    ResultsState state;
    int sent { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<Tab>& cx)
    {
        ResultsHandlers handlers;
        handlers.send_to_temporary_panel = [this](gui::Window&, gui::App&) { ++sent; };
        // The view asks for rows by the half-open range [first, last); the index covers headers
        // and results alike.
        handlers.rows = [](std::size_t first, std::size_t last, gui::Window&, gui::App&) {
            std::vector<gui::AnyElement> out;
            for (std::size_t i = first; i < last; ++i)
                out.push_back(gui::AnyElement(gui::div().h(gui::px(20)).child("row " + std::to_string(i))));
            return out;
        };
        return gui::AnyElement(gui::div().size_full().child(render_results_view(state, handlers, window, cx)));
    }
};

TEST(ResultsView, WaitingSummaryAndButtons)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
    ui_components::init(cx.app());
    // The leading true marks a search in progress; with no groups set yet, the waiting text is
    // shown.
    auto tab = cx.new_entity<Tab>([](auto&) { return Tab { { true, {}, {}, {} } }; });
    auto window = cx.open_window([tab](gui::Window&, gui::App&) { return tab; });
    window.draw();
    EXPECT_EQ(app::chrome::testing::text_under(window, "results-waiting"), "Searching…");

    tab.update(cx.app(), [](Tab& t, gui::Context<Tab>& c) {
        // The searching flag is left true: setting the groups is enough to bring up the counts and
        // rows.
        t.state.search_summary = "3 matches · First 10,000 matches";
        t.state.groups = std::vector<ResultGroup> { { "/w/a.txt", 3 } };
        c.notify();
    });
    window.draw();
    EXPECT_EQ(app::chrome::testing::text_under(window, "results-search-summary"), "3 matches · First 10,000 matches");
    EXPECT_EQ(app::chrome::testing::text_under(window, "results-counts"), "3 results in 1 file");
    EXPECT_EQ(app::chrome::testing::text_under(window, "toggle-references"), "Collapse all");
    // The slash matters, because text_under matches any part of an id: plain "references" would
    // also match "toggle-references" and add the button's label. One header and three results make
    // four rows.
    EXPECT_EQ(app::chrome::testing::text_under(window, "/references"), "row 0row 1row 2row 3");
    const auto& send = window.find("send-results");
    window.simulate_click({ send.bounds.origin.x + gui::px(5), send.bounds.origin.y + gui::px(5) });
    // The handler only adds to a counter, so it can be read without another draw.
    EXPECT_EQ(tab.read(cx.app()).sent, 1);

    // A failed search: its message above, no buttons.
    tab.update(cx.app(), [](Tab& t, gui::Context<Tab>& c) {
        t.state.search_summary = "Invalid regular expression";
        // An empty list is not the same as no list: the counts line is drawn with zeros instead of
        // the waiting text.
        t.state.groups = std::vector<ResultGroup> {};
        c.notify();
    });
    window.draw();
    EXPECT_EQ(app::chrome::testing::text_under(window, "results-counts"), "0 results in 0 files");
    EXPECT_EQ(window.try_find("send-results"), nullptr);
    EXPECT_EQ(window.try_find("toggle-references"), nullptr);
}

} // namespace
