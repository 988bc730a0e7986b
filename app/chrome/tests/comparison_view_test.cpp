// The comparison view: the header controls by mode and state, the wrapping counter, the
// back stack, and the body texts.
#include <gtest/gtest.h>

#include "app/chrome/comparison_view.hpp"
#include "gui/elements/div.hpp"
#include "app/chrome/tests/element_text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::chrome;
using Load = ComparisonState::Load;

// Drives the comparison's state on its own, then through the view drawn from it in a test window.
// The second test keeps the state in an entity whose render passes it, with freshly built
// handlers, to render_comparison_view. A change made by the test or by a click reaches the screen
// the same way: the state is altered, notify marks the entity, and the next draw paints the
// elements that the checks look up by id.
TEST(ComparisonState, NextWrapsAndTheBackStackKeepsPairsThatShareARevision)
{
    ComparisonState s;
    s.mode = ComparisonMode::History;
    s.pair = { "v1", "v2" };
    s.loaded(3, "v1");
    // With three changes the index runs from 0 to 2, so 2 is the last: next goes to 0, and
    // previous from 0 goes back to 2.
    s.current = 2;
    s.next_change();
    EXPECT_EQ(s.current, 0u);
    s.previous_change();
    EXPECT_EQ(s.current, 2u);

    s.compare({ "v1~1", "v2" }); // keeps "to" (as "Parent commit" does): pushed
    EXPECT_EQ(s.back, (std::vector<RevisionPair> { { "v1", "v2" } }));
    EXPECT_EQ(s.load, Load::Loading);
    s.compare({ "x", "y" }); // both revisions change: nothing pushed
    EXPECT_EQ(s.back.size(), 1u);
    // The pair left behind is { "x", "y" }, yet going back lands on { "v1", "v2" }, the one entry
    // on the stack. A second call finds the stack empty and returns false.
    EXPECT_TRUE(s.go_back());
    EXPECT_EQ(s.pair, (RevisionPair { "v1", "v2" }));
    EXPECT_TRUE(s.back.empty());
    EXPECT_FALSE(s.go_back());

    ComparisonState working; // working-tree changes never push
    working.compare({ "a", "b" });
    EXPECT_TRUE(working.back.empty());
    working.next_change(); // loading: nothing
    EXPECT_EQ(working.current, 0u);
}

// Hosts the view in a window: the state lives in the entity, and render reads it anew at each
// draw.
struct Tab {
    ComparisonState state;
    gui::AnyElement render(gui::Window& window, gui::Context<Tab>& cx)
    {
        ComparisonHandlers handlers;
        // The weak handle keeps the handler from prolonging the entity's life; when the upgrade
        // fails the click does nothing. Without notify the new index would not be announced for
        // redrawing.
        handlers.next = [this, weak = cx.weak_entity()](gui::Window&, gui::App& app) {
            if (auto e = weak.upgrade())
                e->update(app, [](Tab& t, gui::Context<Tab>& c) {
                    t.state.next_change();
                    c.notify();
                });
        };
        // Builds the rows of the half-open range [first, last), so three changes asked for as 0 to
        // 3 give "change 0" to "change 2".
        handlers.rows = [](std::size_t first, std::size_t last, gui::Window&, gui::App&) {
            std::vector<gui::AnyElement> out;
            for (std::size_t i = first; i < last; ++i)
                out.push_back(gui::AnyElement(gui::div().h(gui::px(20)).child("change " + std::to_string(i))));
            return out;
        };
        return gui::AnyElement(gui::div().size_full().child(
            render_comparison_view(state, gui::AnyElement(gui::div().child("v1")), gui::AnyElement(gui::div().child("v2")),
                                   handlers, window, cx)));
    }
};

TEST(ComparisonView, ControlsFollowTheModeAndTheState)
{
    gui::TestAppContext cx;
    ui_components::init(cx.app());
    auto tab = cx.new_entity<Tab>([](auto&) { return Tab {}; });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(900), gui::px(400) } };
    auto window = cx.open_window(options, [tab](gui::Window&, gui::App&) { return tab; });
    window.draw();
    // Working-tree changes, loading: only Refresh and the waiting text.
    EXPECT_EQ(window.try_find("compare"), nullptr);
    EXPECT_NE(window.try_find("reload-diff"), nullptr);
    EXPECT_EQ(window.try_find("back-revision"), nullptr);
    EXPECT_EQ(app::chrome::testing::text_under(window, "comparison-status"), "Loading comparison…");

    // Elements are recorded by drawing, so each change is followed by a draw before anything is
    // looked up.
    auto set = [&](auto change) {
        tab.update(cx.app(), [&](Tab& t, gui::Context<Tab>& c) {
            change(t.state);
            c.notify();
        });
        window.draw();
    };
    set([](ComparisonState& s) { s.loaded(0, std::nullopt); });
    EXPECT_EQ(app::chrome::testing::text_under(window, "comparison-status"), "No differences.");
    set([](ComparisonState& s) { s.loaded(1, std::nullopt); });
    // With a single change there is nowhere to step to, so the button and the counter are both
    // left out.
    EXPECT_EQ(window.try_find("next-change"), nullptr);
    EXPECT_EQ(window.try_find("change-counter"), nullptr);

    set([](ComparisonState& s) {
        s.mode = ComparisonMode::History;
        s.pair = { "v1", "v2" };
        s.back = { { "v0", "v2" } };
        s.loaded(3, "v1");
        s.current = 2;
    });
    EXPECT_NE(window.try_find("compare"), nullptr);
    EXPECT_EQ(app::chrome::testing::text_under(window, "from-revision"), "v1");
    EXPECT_NE(window.try_find("back-revision"), nullptr);
    EXPECT_NE(window.try_find("parent"), nullptr);
    // The counter is one-based: index 2 of 3 reads "3 / 3", and the click below wraps to index 0,
    // which reads "1 / 3".
    EXPECT_EQ(app::chrome::testing::text_under(window, "change-counter"), "3 / 3");
    // text_under joins the texts with no separator, hence the run-together rows.
    EXPECT_EQ(app::chrome::testing::text_under(window, "git-diff"), "change 0change 1change 2");
    const auto& next = window.find("next-change");
    window.simulate_click({ next.bounds.origin.x + gui::px(4), next.bounds.origin.y + gui::px(4) });
    window.draw();
    EXPECT_EQ(app::chrome::testing::text_under(window, "change-counter"), "1 / 3");

    set([](ComparisonState& s) { s.failed("fatal: bad revision 'v9'"); });
    EXPECT_EQ(app::chrome::testing::text_under(window, "comparison-status"), "fatal: bad revision 'v9'");
}

} // namespace
