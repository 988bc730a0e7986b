// Lists on the test platform: selection moves over rows, events and cancel; the rendered list
// builds rows only for its visible range, scrolls the keyboard's selection into view, confirms
// clicks, shows the empty view, and runs searches with the 100 ms loading tail.
#include "ui-components/list/list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace ui_components::list {
namespace {

// A list delegate that reports to the test through raw pointers. They point into the harness that
// opens the list, which must outlive the window. rendered and searches may be null; confirm and
// cancel use log unchecked, so it has to be set.
struct Delegate {
    // One entry per section, holding its number of items; perform_search replaces the whole
    // vector.
    std::vector<std::size_t> counts { 3 };
    std::size_t selected_row { 0 };
    std::vector<std::string>* log { nullptr };
    std::size_t* rendered { nullptr };
    std::vector<std::string>* searches { nullptr };
    std::size_t sections_count() const { return counts.size(); }
    std::size_t items_count(std::size_t s) const { return counts[s]; }
    // Clearing the selection puts the row back to 0, so selected_row alone cannot tell "none" from
    // the first row.
    void set_selected_index(std::optional<IndexPath> ix) { selected_row = ix ? ix->row : 0; }
    void confirm(bool secondary) { log->push_back(fmt::format("confirm {} {}", selected_row, secondary)); }
    void cancel() { log->push_back("cancel"); }
    std::optional<gui::AnyElement> render_item(IndexPath ix, bool selected, gui::Window&, gui::App&)
    {
        // Counts calls and not distinct rows, so a row built twice in one frame, such as for
        // measuring, adds two.
        if (rendered)
            ++*rendered;
        // The selected state is part of the id, which lets a test look up "item-1-selected" to
        // learn what was really drawn. The fixed height of 20 px is the base of the pixel sums in
        // the tests below.
        return gui::AnyElement(gui::div().id(fmt::format("item-{}{}", ix.row, selected ? "-selected" : "")).h(gui::px(20)).w(gui::px(100)));
    }
    gui::Task<void> perform_search(std::string query)
    {
        if (searches)
            searches->push_back(query);
        // A non-empty query leaves one item and an empty one restores three. The change is made at
        // once and the returned task is already finished, so the loading time the tests see comes
        // from the list and not from the search.
        counts = { query.empty() ? 3u : 1u };
        return gui::Task<void>::ready();
    }
};

using State = ListState<Delegate>;

// A list 200 px high under a parent that records the cancel actions reaching it.
struct ListView {
    // Left empty by tests that prepare a view; the harness fills it in while opening the window,
    // before the first render dereferences it.
    std::optional<gui::Entity<State>> list;
    int cancels_seen { 0 };
    // Without a height the list takes its content's, up to the maximum.
    std::optional<float> height { 200 };
    // Used together with an empty height to test lists that grow with their content up to a limit.
    std::optional<float> max_height {};
    ListOptions options {};
    gui::AnyElement render(gui::Window& window, gui::Context<ListView>& cx)
    {
        // A weak handle, so the action handler stored in the view's own element does not keep the
        // view alive.
        auto self = cx.weak_entity();
        auto list = List<Delegate>(*this->list).with_options(options).w(gui::px(300));
        if (height)
            list.h(gui::px(*height));
        if (max_height)
            list.max_h(gui::px(*max_height));
        auto list_element = std::move(list).render(window, cx.app());
        return gui::AnyElement(gui::interactive(gui::AnyElement(gui::v_flex().size_full().items_start().child(gui::AnyElement(gui::div().child(std::move(list_element))))))
                                   .on_action<ui_base::actions::Cancel>([self](const auto&, gui::DispatchContext& d) {
                                       (void)self.update(*d.app(), [](ListView& v, auto&) { ++v.cancels_seen; });
                                   }));
    }
};

// Opens and drives one list. It is kept apart from the test fixture so that a table-driven test
// can create one harness per case. The delegate receives the addresses of log, rendered and
// searches, so a harness must not be moved once open has run.
struct ListHarness {
    gui::TestAppContext cx;
    std::vector<std::string> log;
    std::vector<std::string> searches;
    std::size_t rendered { 0 };
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<ListView>> view;
    std::vector<ListEvent::Kind> events;
    std::optional<gui::Subscription> sub;

    // Builds list, view and window, then subscribes, draws and focuses. After it returns,
    // simulated keys go to the list and events hold what was emitted since the subscription. The
    // shape sets heights and options and is moved into the view.
    void open(std::size_t count, bool searchable = false, ListView shape = {})
    {
        // Rows and the empty view may show icons, so the asset source is in place before the
        // components are initialised and a frame is drawn.
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        cx.update([](gui::App& app) { ui_components::init(app); });
        window.emplace(cx.open_window([&](gui::Window& w, gui::App& app) {
            auto list = app.new_entity<State>([&](gui::Context<State>& c) {
                State s(Delegate { { count }, 0, &log, &rendered, &searches }, w, c);
                s.searchable = searchable;
                return s;
            });
            view = app.new_entity<ListView>([&](auto&) {
                // The list needs the new window and its own context, so it can be put into the
                // shape no earlier than here.
                shape.list = list;
                return std::move(shape);
            });
            return *view;
        }));
        // The subscription is stored in the harness so that it lasts through the test and not just
        // through this function.
        sub = cx.app().subscribe<ListEvent>(list(), [&](auto, const ListEvent& e, gui::App&) { events.push_back(e.kind); });
        window->draw();
        // Simulated keystrokes go to whatever has the focus, so without this the keyboard tests
        // would not reach the list.
        window->update([&](gui::Window& w, gui::App&) { w.input().focus(state().focus_handle()); });
        draw();
    }
    gui::Entity<State> list() { return *view->read(cx.app()).list; }
    const State& state() { return list().read(cx.app()); }
    void draw()
    {
        // Queued work runs first so that the frame drawn next shows its effects.
        cx.run_until_parked();
        window->draw();
    }
    // Calls the list's own functions inside an entity update, then draws, so a test can check both
    // state and elements straight afterwards.
    void on(auto fn)
    {
        list().update(cx.app(), [&](State& l, auto& c) { fn(l, c); });
        draw();
    }
};

struct ListFixture : ::testing::Test, ListHarness { };

TEST(ListRowsTest, MovesWrapOverItemsOnly)
{
    // An empty section adds no header or footer, so the sections give 4 + 0 + 3 rows.
    auto rows = build_rows({ 2, 0, 1 });
    ASSERT_EQ(rows.size(), 7u); // header, 2 items, footer; header, 1 item, footer
    struct Case {
        bool down;
        std::optional<IndexPath> from;
        IndexPath to;
    };
    const Case cases[] = {
        { true, std::nullopt, { 0, 0, 0 } },
        { true, IndexPath { 0, 0, 0 }, { 0, 1, 0 } },
        { true, IndexPath { 0, 1, 0 }, { 2, 0, 0 } }, // across the empty section
        { true, IndexPath { 2, 0, 0 }, { 0, 0, 0 } }, // wraps
        { true, IndexPath { 5, 5, 0 }, { 0, 0, 0 } }, // a stale selection starts over
        { false, std::nullopt, { 2, 0, 0 } },          // from (0, 0, 0): wraps to the last
        { false, IndexPath { 2, 0, 0 }, { 0, 1, 0 } },
        { false, IndexPath { 9, 9, 0 }, { 2, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.down ? next_item(rows, c.from) : prev_item(rows, c.from), c.to);
    // With no rows there is nothing to move to, and the default index (0, 0, 0) comes back instead
    // of the stale one passed in.
    EXPECT_EQ(next_item({}, IndexPath { 1, 1, 0 }), IndexPath {});
    EXPECT_EQ((IndexPath { 0, 3, 0 }).to_string(), "IndexPath(section: 0, row: 3, column: 0)");
}

TEST(ListRowsTest, FindsAnItemsRowAndNothingForAnIndexThatIsNotAnItem)
{
    auto rows = build_rows({ 2, 0, 1 });
    // Header at 0, items at 1 to 5000, footer at 5001, next header at 5002, so the second
    // section's items start at 5003. The size and the uneven sections would expose an offset that
    // leaves out headers or footers.
    auto many = build_rows({ 5000, 3 });
    struct Case {
        const std::vector<RowEntry>* rows;
        IndexPath ix;
        std::optional<std::size_t> position;
    };
    const Case cases[] = {
        { &rows, { 0, 0, 0 }, 1 },
        { &rows, { 0, 1, 0 }, 2 },
        { &rows, { 2, 0, 0 }, 5 },            // past the empty section
        { &rows, { 1, 0, 0 }, std::nullopt }, // the empty section has no rows
        { &rows, { 0, 2, 0 }, std::nullopt },
        { &rows, { 2, 1, 0 }, std::nullopt },
        { &rows, { 3, 0, 0 }, std::nullopt },
        { &rows, { 0, 1, 1 }, std::nullopt }, // another column
        { &many, { 0, 4999, 0 }, 5000 },
        { &many, { 1, 0, 0 }, 5003 },         // after the first section's footer and the next header
        { &many, { 1, 2, 0 }, 5005 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(item_position(*c.rows, c.ix), c.position) << c.ix.to_string();
    // The default index looks like a first item, yet without rows it has no position.
    EXPECT_EQ(item_position({}, IndexPath {}), std::nullopt);
}

// prepare tells by its result whether it rebuilt the rows. The checks compare the shared size list
// by pointer, since an equal but newly allocated list would count as a change.
TEST(ListRowsTest, CacheRebuildsOnlyOnChange)
{
    RowsCache cache;
    MeasuredSizes sizes { { gui::px(80), gui::px(20) }, {}, {} };
    // Three items plus a header and a footer make five sizes. The header's entry is zero, as only
    // the item was given a measured size.
    EXPECT_TRUE(cache.prepare({ 3 }, sizes));
    ASSERT_EQ(cache.item_sizes->size(), 5u);
    EXPECT_EQ((*cache.item_sizes)[0], (gui::Size<gui::Pixels> {}));
    EXPECT_EQ((*cache.item_sizes)[1].height.value, 20);
    EXPECT_EQ(cache.items_count, 3u);
    auto shared = cache.item_sizes;
    EXPECT_FALSE(cache.prepare({ 3 }, sizes));
    EXPECT_EQ(cache.item_sizes, shared); // the same list: the virtual list keeps its offsets
    EXPECT_TRUE(cache.prepare({ 4 }, sizes));
    EXPECT_EQ(cache.item_sizes->size(), 6u);
    EXPECT_TRUE(cache.prepare({ 0, 2 }, sizes)); // an empty section adds no rows
    // The empty section counts for nothing and the second gives header, two items and footer,
    // which makes four rows.
    EXPECT_EQ(cache.rows->size(), 4u);
    // Row 1 is the first item shown, but its index still names section 1: skipped sections keep
    // their number.
    EXPECT_EQ((*cache.rows)[1].index, (IndexPath { 1, 0, 0 }));
}

TEST_F(ListFixture, EventsSelectionAndCancel)
{
    open(3);
    on([](auto& l, auto& c) {
        l.confirm(false, c); // nothing selected: nothing happens
        l.select_next(c);
        l.select_next(c);
    });
    // From no selection the first step lands on row 0 and the second on row 1.
    EXPECT_EQ(state().selected_index(), (IndexPath { 0, 1, 0 }));
    // The delegate logs the row it was last given, so "confirm 2 true" also shows that it was told
    // the new selection before it was asked to confirm. The click adds a Confirm event but no
    // Select.
    on([](auto& l, auto& c) { l.on_item_click({ 0, 2, 0 }, ClickModifier::Secondary, c); });
    EXPECT_EQ(log, std::vector<std::string> { "confirm 2 true" });
    on([](auto& l, auto& c) { l.cancel(c); });
    EXPECT_FALSE(state().selected_index());
    EXPECT_EQ(events, (std::vector<ListEvent::Kind> { ListEvent::Kind::Select, ListEvent::Kind::Select,
                          ListEvent::Kind::Confirm, ListEvent::Kind::Cancel }));

    on([](auto& l, auto& c) {
        // With selection switched off, neither a step nor a click may select or confirm.
        l.selectable = false;
        l.select_next(c);
        l.on_item_click({ 0, 0, 0 }, ClickModifier::None, c);
    });
    EXPECT_FALSE(state().selected_index());
    // The two entries are the earlier confirm and cancel; nothing was added since.
    EXPECT_EQ(log.size(), 2u);
}

// The delegate's counter measures how many rows a frame builds. It must stay near the ten that
// fit, whatever the length of the list or the distance scrolled.
TEST_F(ListFixture, BuildsOnlyTheVisibleRowsAndFollowsTheWheel)
{
    open(10000);
    // 200 px of 20 px rows: ten in view, one beyond, the measured row and the sample.
    rendered = 0;
    // Marks the window as needing a new frame, so the count that was just reset covers one
    // complete redraw.
    window->update([](gui::Window& w, gui::App&) { w.refresh(); });
    window->draw();
    // 200 px divided by 20 px gives ten visible rows as the lower limit. The upper one leaves some
    // room for the extra rows but would catch a list that builds everything.
    EXPECT_GE(rendered, 10u);
    EXPECT_LE(rendered, 16u);
    EXPECT_TRUE(window->try_find("list-item-IndexPath(section: 0, row: 0, column: 0)"));
    EXPECT_FALSE(window->try_find("list-item-IndexPath(section: 0, row: 20, column: 0)"));
    EXPECT_FALSE(window->try_find("list-item-IndexPath(section: 0, row: 9000, column: 0)"));

    auto list_box = window->find("list-state").bounds;
    // A negative vertical delta moves towards the end of the list; 2000 px is 100 rows of 20 px.
    window->simulate_scroll(list_box.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-2000)));
    rendered = 0;
    draw();
    // A long jump costs no more than standing still: the rows passed over are not built.
    EXPECT_LE(rendered, 16u);
    // The header row is zero high, so item 100 starts at 2000 px: at the top of the view.
    auto first = window->find("list-item-IndexPath(section: 0, row: 100, column: 0)").bounds;
    EXPECT_FLOAT_EQ(first.top().value, list_box.top().value);
    EXPECT_FALSE(window->try_find("list-item-IndexPath(section: 0, row: 0, column: 0)"));
    // The visible range counts rows and not items. The header is row 0, so item 100 is row 101.
    EXPECT_EQ(state().scroll_handle().visible_range().first, 101u);
}

TEST_F(ListFixture, KeyboardSelectsScrollsAndLetsCancelThrough)
{
    open(50);
    window->simulate_keystrokes("down down");
    draw();
    EXPECT_EQ(state().selected_index(), (IndexPath { 0, 1, 0 }));
    EXPECT_TRUE(window->try_find("item-1-selected"));
    // The selection is on row 1, so the first Up goes to row 0 and the second wraps to row 49.
    window->simulate_keystrokes("up up");
    draw();
    // Up from the first item wraps to the last, which is scrolled into view.
    EXPECT_EQ(state().selected_index(), (IndexPath { 0, 49, 0 }));
    auto list_box = window->find("list-state").bounds;
    auto last = window->find("list-item-IndexPath(section: 0, row: 49, column: 0)").bounds;
    // Fifty rows are 1000 px high in a 200 px view, so the last one ends at the box's lower edge
    // once the list is scrolled to its end.
    EXPECT_FLOAT_EQ(last.bottom().value, list_box.bottom().value);

    window->simulate_keystrokes("enter");
    EXPECT_EQ(log, std::vector<std::string> { "confirm 49 false" });
    window->simulate_keystrokes("escape");
    draw();
    EXPECT_FALSE(state().selected_index());
    // The list handles Escape and still passes it on, so a surrounding popup or dialog can react
    // to the same key.
    EXPECT_EQ(view->read(cx.app()).cancels_seen, 1);
    EXPECT_EQ(events.back(), ListEvent::Kind::Cancel);
}

TEST_F(ListFixture, ClickConfirmsWithoutASelectEvent)
{
    open(5);
    auto row = window->find("list-item-IndexPath(section: 0, row: 2, column: 0)").bounds;
    // Ctrl turns the left click into a secondary confirm, which is the "true" in the log entry
    // below.
    window->simulate_click(row.center(), gui::MouseButton::Left, gui::Modifiers::ctrl());
    draw();
    EXPECT_EQ(log, std::vector<std::string> { "confirm 2 true" });
    EXPECT_EQ(events, std::vector<ListEvent::Kind> { ListEvent::Kind::Confirm });

    // A right click is remembered separately from the selection.
    window->simulate_click(row.center(), gui::MouseButton::Right);
    draw();
    EXPECT_EQ(state().right_clicked_index(), (IndexPath { 0, 2, 0 }));
    // This point lies outside the list, which is 300 px wide and 200 px high; a press there
    // forgets the right-clicked row.
    window->simulate_click({ gui::px(600), gui::px(500) });
    draw();
    EXPECT_FALSE(state().right_clicked_index());
}

TEST_F(ListFixture, EmptyListShowsTheInboxAndStillTakesActions)
{
    open(0);
    EXPECT_TRUE(window->try_find("list-empty"));
    EXPECT_FALSE(window->try_find("virtual-list"));
    // Not even a sample row for measuring is asked for when there are no items, so a delegate need
    // not handle an index that does not exist.
    EXPECT_EQ(rendered, 0u);
    // Down and Enter find no item and emit nothing. Escape still cancels, so the list has to hold
    // the focus while its empty view is shown.
    window->simulate_keystrokes("down enter escape");
    draw();
    EXPECT_TRUE(events == std::vector<ListEvent::Kind> { ListEvent::Kind::Cancel });
    EXPECT_EQ(view->read(cx.app()).cancels_seen, 1);
}

TEST(ListOptionsTest, OptionsShapeTheItemsArea)
{
    struct Case {
        const char* what;
        std::size_t rows;
        std::optional<float> height, max_height;
        bool scrollbar;
        float items_height;
    };
    // Rows are 20 px high: three need 60 px and stay below the maximum of 100, fifty would need
    // 1000 and are cut to 100. A fixed height wins over the content, so three rows still get 200
    // px.
    const Case cases[] = {
        { "a short list under a maximum stays short", 3, std::nullopt, 100, true, 60 },
        { "a long one stops at the maximum", 50, std::nullopt, 100, true, 100 },
        { "a fixed height", 3, 200, std::nullopt, false, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case, because the shape is fixed when the window opens.
        ListHarness f;
        ListView shape;
        shape.height = c.height;
        shape.max_height = c.max_height;
        shape.options.scrollbar_visible = c.scrollbar;
        f.open(c.rows, false, std::move(shape));
        EXPECT_FLOAT_EQ(f.window->find("list-items").bounds.size.height.value, c.items_height);
        EXPECT_EQ(f.window->try_find("list-scrollbar") != nullptr, c.scrollbar);
    }
}

TEST_F(ListFixture, RemembersItsFirstHeightAndHoldsIt)
{
    ListView shape;
    // The view's default is a fixed 200 px, which has to be cleared for the content to decide the
    // height.
    shape.height.reset();
    shape.max_height = 200;
    shape.options.remember_height = true;
    shape.options.hold_height = true;
    open(5, false, std::move(shape));
    // Five rows of 20 px give 100 px, which is below the maximum of 200.
    EXPECT_EQ(state().recorded_height(), std::optional<float>(100));
    // Fewer items: the area keeps the height it had.
    on([](auto& l, auto&) { l.delegate().counts = { 2 }; });
    // Changing the delegate directly does not tell the view, so it is notified by hand to get a
    // new render.
    view->update(cx.app(), [](ListView&, auto& c) { c.notify(); });
    draw();
    // Two rows alone would need 40 px.
    EXPECT_FLOAT_EQ(window->find("list-items").bounds.size.height.value, 100);
}

TEST_F(ListFixture, SearchRunsOncePerTrimmedQueryAndClearsLoadingLater)
{
    open(3, true);
    ASSERT_TRUE(window->try_find("list-search"));
    // Replaces the whole text through the input itself, so its change reaches the list as typing
    // would. It runs queued work but does not move the clock, which leaves the loading tail to the
    // test.
    auto type = [&](std::string text) {
        window->update([&](gui::Window& w, gui::App& app) {
            state().query_input().update(app, [&](QueryInput& q, gui::Context<QueryInput>& c) {
                q.replace_text_in_range(q.range_to_utf16({ ::text::ByteCount(0), ::text::ByteCount(q.value().size()) }), text, w, c);
            });
        });
        cx.run_until_parked();
    };
    type(" ab ");
    EXPECT_EQ(searches, std::vector<std::string> { "ab" });
    // A finished search selects the first item, though nothing was selected before.
    EXPECT_EQ(state().selected_index(), IndexPath {});
    EXPECT_EQ(state().last_query(), std::optional<std::string>("ab"));
    EXPECT_TRUE(state().searching());
    // Reads the flag anew on each call. The input has its own loading flag, which must follow the
    // list's searching state.
    auto input_loading = [&] { return state().query_input().read(cx.app()).loading(); };
    EXPECT_TRUE(input_loading());
    // One millisecond short of the tail: the flag must still be set here and be gone after the
    // next millisecond.
    cx.advance_clock(std::chrono::milliseconds(99));
    cx.run_until_parked();
    EXPECT_TRUE(state().searching());
    cx.advance_clock(std::chrono::milliseconds(1));
    cx.run_until_parked();
    EXPECT_FALSE(state().searching());
    EXPECT_FALSE(input_loading());
    // The search row is the input component: with text and no run, it offers its clear button.
    draw();
    EXPECT_TRUE(window->try_find("clean"));

    type("ab"); // the same once trimmed
    // The text did change, from " ab " to "ab", but the trimmed query did not, so no second search
    // starts.
    EXPECT_EQ(searches.size(), 1u);
    type("a");
    // Half of the tail for "a" passes before the next query arrives.
    cx.advance_clock(std::chrono::milliseconds(50));
    type("");
    // By now 110 ms have passed since "a" but only 60 ms since the empty query. If the older run
    // were still alive, it would have cleared the flag at 100 ms.
    cx.advance_clock(std::chrono::milliseconds(60));
    cx.run_until_parked();
    // The run for "a" was cancelled; the newest one still holds the loading flag.
    EXPECT_TRUE(state().searching());
    // Completes the newest run's tail: 60 + 40 = 100 ms.
    cx.advance_clock(std::chrono::milliseconds(40));
    cx.run_until_parked();
    EXPECT_FALSE(state().searching());
    EXPECT_EQ(searches, (std::vector<std::string> { "ab", "a", "" }));
    draw();
    // The search for "a" had left one item; row 2 can be found again because the empty query
    // brought back all three.
    EXPECT_TRUE(window->try_find("list-item-IndexPath(section: 0, row: 2, column: 0)"));
}

} // namespace
} // namespace ui_components::list
