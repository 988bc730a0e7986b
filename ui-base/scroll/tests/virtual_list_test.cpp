/*
 * Tests the virtual list on two levels. The layout tests call the size sums, the range search and
 * the scroll requests directly with plain numbers. The others open a test window whose ListView
 * builds a list of 1000 rows of 20 px, then scroll or resize it and run the app until it is idle
 * before they look at offsets, ranges, row positions or render counts. The handle kept by the test
 * and the one given to the list share their state, which is how a test both drives the list and
 * reads the result.
 */
#include "ui-base/scroll/virtual_list.hpp"

#include <array>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace {

using namespace ui_base::virtual_list;
using gui::px;
using Range = std::pair<std::size_t, std::size_t>;

// Every call allocates a new vector, so two calls with the same arguments give lists that are
// equal in content but differ in identity. The layout test relies on that to tell the two
// comparisons apart.
ItemSizes heights(std::size_t n, float h)
{
    return std::make_shared<const std::vector<gui::Size<gui::Pixels>>>(n, gui::Size<gui::Pixels> { px(100), px(h) });
}

TEST(VirtualListLayout, RunningSumsWithGapAndNoGapAfterTheLast)
{
    // The gap is folded into the size of the items that have a successor: 20 + 4, 20 + 4 and 20,
    // which start at 0, 24 and 48 and add up to 68.
    ItemSizeLayout layout;
    auto sizes = heights(3, 20);
    EXPECT_TRUE(layout.update(sizes, Axis::Vertical, 4, {}));
    EXPECT_EQ(*layout.main_sizes, (std::vector<float> { 24, 24, 20 }));
    EXPECT_EQ(*layout.origins, (std::vector<float> { 0, 24, 48 }));
    EXPECT_EQ(layout.total_size.height.value, 68);

    // The same list again, or an equal copy, costs nothing; a change recomputes.
    EXPECT_FALSE(layout.update(sizes, Axis::Vertical, 4, {}));
    EXPECT_FALSE(layout.update(heights(3, 20), Axis::Vertical, 4, {}));
    EXPECT_TRUE(layout.update(heights(3, 20), Axis::Vertical, 0, {}));
    // The sample supplies the size across the axis, here the width of 50. Its height is ignored
    // because a vertical list takes its height from the sums, 4 * 20 = 80.
    EXPECT_TRUE(layout.update(heights(4, 20), Axis::Vertical, 0, { px(50), px(0) }));
    EXPECT_EQ(layout.total_size.height.value, 80);
    EXPECT_EQ(layout.total_size.width.value, 50);

    ItemSizeLayout empty;
    empty.update(heights(0, 20), Axis::Vertical, 4, {});
    EXPECT_EQ(empty.total_size.height.value, 0);
    ItemSizeLayout one;
    one.update(heights(1, 30), Axis::Vertical, 4, {});
    EXPECT_EQ(one.total_size.height.value, 30);
}

TEST(VirtualListLayout, VisibleRangeByBinarySearch)
{
    ItemSizeLayout layout;
    layout.update(heights(100, 20), Axis::Vertical, 0, {});
    struct Case {
        float offset, padding, viewport;
        VisibleRange expected;
    };
    // Second row: at offset -30 the view covers 30 to 80. Item 1 ends at 40 and is the first one
    // past 30; item 4 is the first to end past 80, since item 3 ends exactly there, and two more
    // than 4 gives the end, 6. In the last row the padding of 10 moves the lower limit from 45 to
    // 35, which brings item 1 back in.
    const Case cases[] = {
        { 0, 0, 50, { 0, 4 } },
        { -30, 0, 50, { 1, 6 } },
        { -40, 0, 50, { 2, 6 } },
        { -1950, 0, 50, { 97, 100 } },
        { 0, 0, 5000, { 0, 100 } },
        { -45, 10, 50, { 1, 6 } }, // items under the leading padding count as visible
    };
    for (const auto& c : cases)
        EXPECT_EQ(visible_range(*layout.origins, *layout.main_sizes, c.offset, c.padding, c.viewport), c.expected)
            << c.offset;
    // With no items both searches return 0, which equals the count, so the range is empty rather
    // than reaching two past the end.
    ItemSizeLayout none;
    none.update(heights(0, 20), Axis::Vertical, 0, {});
    EXPECT_EQ(visible_range(*none.origins, *none.main_sizes, 0, 0, 50), (VisibleRange { 0, 0 }));
}

TEST(VirtualListLayout, ScrollRequests)
{
    ItemSizeLayout layout;
    layout.update(heights(100, 20), Axis::Vertical, 0, {});
    struct Case {
        std::size_t index;
        ScrollStrategy strategy;
        float offset, expected;
    };
    // The viewport is 100 long and item i starts at 20 * i. Item 6 at offset -100 lies from 20 to
    // 40 inside the view, so the offset stays. Centring item 10 puts its middle, 210, at 50, hence
    // -160.
    const Case cases[] = {
        { 10, ScrollStrategy::Nearest, 0, -(200 + 20 - 100) }, // bottom meets the bottom
        { 2, ScrollStrategy::Nearest, -100, -40 }, // top meets the top
        { 6, ScrollStrategy::Nearest, -100, -100 }, // fully visible already
        { 10, ScrollStrategy::Center, 0, 50 - 200 - 10 },
        { 100, ScrollStrategy::Center, -30, -30 }, // out of range: dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_scroll_request({ c.index, 0, c.strategy }, c.offset, layout, 100), c.expected) << c.index;
}

// A window showing one virtual list; counts which rows it rendered.
struct ListView {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<ListView>& cx) { return build(window, cx); }
};

// The members are initialised in the order they are declared: the view's builder reads the handle,
// sizes, padding and rendered list, and the window shows the view, so those two come last. The
// builder captures this, so a harness must stay at the address where it was made.
struct ListHarness {
    gui::TestAppContext cx;
    VirtualListScrollHandle handle;
    ItemSizes sizes { heights(1000, 20) };
    float padding { 0 };
    std::vector<std::pair<std::size_t, std::size_t>> rendered;
    gui::Entity<ListView> view;
    gui::TestWindow window;

    ListHarness(float pad = 0)
        : padding(pad)
        , view(cx.new_entity<ListView>([this](auto&) { return ListView { [this](gui::Window&, gui::App&) {
              return gui::AnyElement(gui::div().size_full().child(
                  v_virtual_list("rows", sizes,
                      [this](std::size_t start, std::size_t end, gui::Window&, gui::App&) {
                          // Records every range the list asks for, which lets the tests see how
                          // many rows were built and not only where they ended up.
                          rendered.emplace_back(start, end);
                          std::vector<gui::AnyElement> rows;
                          for (std::size_t i = start; i < end; ++i)
                              rows.emplace_back(gui::div().id(gui::ElementId("row", std::int64_t(i))).size_full());
                          return rows;
                      })
                      .track_scroll(handle)
                      .size_full()
                      .padding(px(padding))));
          } }; }))
        , window(cx.open_window(options(), [this](gui::Window&, gui::App&) { return view; }))
    {
    }
    static gui::WindowOptions options()
    {
        gui::WindowOptions o;
        o.bounds = gui::Bounds<gui::Pixels> { {}, { px(200), px(100) } };
        return o;
    }
    void redraw()
    {
        // Cleared first, so that afterwards the list holds only the requests made by this redraw.
        rendered.clear();
        view.update(cx, [](ListView&, gui::Context<ListView>& c) { c.notify(); });
        cx.run_until_parked();
    }
};

TEST(VirtualList, LaysOutOnlyTheVisibleRowsWhileScrollingAndResizing)
{
    ListHarness h;
    h.redraw();
    ASSERT_EQ(h.rendered.size(), 1u);
    // Row 4 ends exactly at 100, so row 5 is the first to end past the view, and 5 + 2 = 7.
    EXPECT_EQ(h.rendered[0], Range(0, 7)); // 5 in view, 2 more
    EXPECT_EQ(h.window.find("row:0").bounds.origin.y.value, 0);

    // Row 50 spans 1000 to 1020 and is cut by the top edge at 1005, so it is the first one built.
    // Row 51 starts at 1020 and shows at 1020 - 1005 = 15.
    h.handle.set_offset({ px(0), px(-1005) });
    h.redraw();
    EXPECT_EQ(h.rendered.back(), Range(50, 57));
    EXPECT_EQ(h.window.find("row:51").bounds.origin.y.value, 15);
    EXPECT_EQ(h.window.try_find("row:49"), nullptr);

    h.handle.set_offset({ px(0), px(-1e9f) }); // past the end clamps to the last rows
    h.redraw();
    EXPECT_EQ(h.handle.offset().y.value, -(20000 - 100));
    EXPECT_EQ(h.handle.visible_range(), (VisibleRange { 995, 1000 }));

    // The taller window shortens the scroll range, so the old offset of -19900 is now past the end
    // and the next frame pulls it back to -19700, where row 985 starts.
    h.window.simulate_resize({ px(200), px(300) });
    h.redraw();
    EXPECT_EQ(h.handle.offset().y.value, -(20000 - 300));
    EXPECT_EQ(h.handle.visible_range(), (VisibleRange { 985, 1000 }));

    // The request waits for the next frame. Row 3 starts at 60, above the current view, so its top
    // is brought to the top edge.
    h.handle.scroll_to_item(3);
    h.redraw();
    EXPECT_EQ(h.handle.offset().y.value, -60);
    EXPECT_EQ(h.window.find("row:3").bounds.origin.y.value, 0);

    // The wheel scrolls the list; only the rows now in view are laid out.
    h.window.simulate_mouse_move({ px(10), px(10) });
    h.window.simulate_scroll({ px(10), px(10) }, gui::ScrollDelta::pixels(px(0), px(-200)));
    h.redraw();
    EXPECT_EQ(h.handle.offset().y.value, -260);
    // From -60 the wheel moves 200 further. Row 12 ends exactly at 260 and drops out; row 28 is
    // the first to end past 560, which makes the end 30 and the span 17.
    EXPECT_EQ(h.handle.visible_range(), (VisibleRange { 13, 30 }));
    for (const auto& [start, end] : h.rendered)
        EXPECT_LE(end - start, 17u);
}

TEST(VirtualList, PaddingLeavesTheEndReachable)
{
    ListHarness h(10);
    h.handle.set_offset({ px(0), px(-1e9f) });
    h.redraw();
    // One clamp length, the content box's (80 px): the last row ends at its bottom edge.
    EXPECT_EQ(h.handle.offset().y.value, -(20000 - 80));
    // Row 999 starts at 19980, so it is placed at 10 + 19980 - 19920 = 70 and ends at 90, just
    // above the bottom padding.
    const auto& last = h.window.find("row:999");
    EXPECT_EQ(last.bounds.bottom().value, 90);
}

} // namespace

namespace {

// A view showing "first–end" of its own list's visible range above the list, as a panel
// shows which entries are in view.
TEST(VirtualList, AViewShowingTheVisibleRangeCatchesUpOneFrameAfterAResize)
{
    gui::TestAppContext cx;
    VirtualListScrollHandle handle;
    ItemSizes sizes = heights(1000, 20);
    auto view = cx.new_entity<ListView>([&](auto&) {
        return ListView { [handle, sizes](gui::Window& window, gui::App&) {
            // The view is built before the list inside it is laid out, so this reads the range of
            // the previous layout. Reading it through the window is what gets the view drawn again
            // once the range has changed.
            VisibleRange range = handle.visible_range(window);
            auto rows = [](std::size_t start, std::size_t end, gui::Window&, gui::App&) {
                std::vector<gui::AnyElement> out;
                for (std::size_t i = start; i < end; ++i)
                    out.emplace_back(gui::div().size_full());
                return out;
            };
            // The heading takes 20 px and the list the rest. The zero minimum height lets the list
            // shrink below the height of its rows and scroll instead.
            return gui::AnyElement(gui::v_flex()
                                       .size_full()
                                       .child(gui::div().h(px(20)).child(
                                           gui::text(std::to_string(range.first) + "-" + std::to_string(range.end))
                                               .id("range")))
                                       .child(v_virtual_list("rows", sizes, rows).track_scroll(handle).flex_1().min_h(px(0))));
        } };
    });
    gui::TestWindow window = cx.open_window(ListHarness::options(), [view](gui::Window&, gui::App&) { return view; });
    cx.run_until_parked();
    // The list is 80 px high here: row 4 is the first to end past 80, so the range ends at 6.
    // After the resize it is 280 px high, row 14 is the first past that, and the end is 16.
    EXPECT_EQ(window.find("range").text, "0-6") << "the first frame's layout shows in the frame after";

    std::uint64_t frames = window.frame_count();
    window.simulate_resize({ px(200), px(300) });
    cx.run_until_parked();
    EXPECT_EQ(window.find("range").text, "0-16");
    EXPECT_EQ(window.frame_count(), frames + 2) << "the resize, and one frame to show its range";
}

} // namespace

namespace {

// Two lists, each in a view of its own: the wheel over one renders that view alone.
TEST(VirtualList, TheWheelRendersOnlyTheViewShowingTheList)
{
    gui::TestAppContext cx;
    ItemSizes sizes = heights(1000, 20);
    auto renders = std::make_shared<std::array<int, 2>>();
    std::array<VirtualListScrollHandle, 2> handles;
    auto list_view = [&](int which) {
        return cx.new_entity<ListView>([&, which](auto&) {
            // Captured by value, because the view calls this long after list_view has returned.
            // The counters sit behind a shared pointer, so the test sees the same two numbers as
            // the views.
            return ListView { [handle = handles[which], sizes, renders, which](gui::Window&, gui::App&) {
                ++(*renders)[which];
                auto rows = [](std::size_t start, std::size_t end, gui::Window&, gui::App&) {
                    std::vector<gui::AnyElement> out;
                    for (std::size_t i = start; i < end; ++i)
                        out.emplace_back(gui::div().size_full().child("row " + std::to_string(i)));
                    return out;
                };
                return gui::AnyElement(v_virtual_list(which == 0 ? "left" : "right", sizes, rows)
                                           .track_scroll(handle)
                                           .w(px(100))
                                           .h_full());
            } };
        });
    };
    auto left = list_view(0), right = list_view(1);
    auto root = cx.new_entity<ListView>([&](auto&) {
        return ListView { [left, right](gui::Window&, gui::App&) {
            return gui::AnyElement(gui::h_flex().size_full().child(left).child(right));
        } };
    });
    gui::TestWindow window = cx.open_window(ListHarness::options(), [root](gui::Window&, gui::App&) { return root; });
    cx.run_until_parked();
    gui::Point<gui::Pixels> over_left { px(50), px(50) };
    window.simulate_mouse_move(over_left);
    cx.run_until_parked();
    // Counted only after the pointer has moved and the app is idle, so renders caused by the move
    // itself do not count towards the wheel.
    auto before = *renders;
    window.simulate_scroll(over_left, gui::ScrollDelta::lines(0, -1));
    cx.run_until_parked();
    EXPECT_LT(handles[0].offset().y.value, 0);
    EXPECT_GT((*renders)[0], before[0]);
    EXPECT_EQ((*renders)[1], before[1]) << "the other list was not scrolled";
    // The right list was not rendered for the scroll. Refreshing the whole window and getting the
    // same scene shows that the partly redrawn frame matched a full one.
    auto scene = window.scene().dump();
    (void)window.update([](gui::Window& w, gui::App&) { w.refresh(); });
    cx.run_until_parked();
    EXPECT_EQ(scene, window.scene().dump());
}

} // namespace
