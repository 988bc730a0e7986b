// What a frame costs and keeps: element records only where the platform asks for them, shaped
// text that survives other windows' frames, and the damaged region a frame presents and paints.
#include <gtest/gtest.h>

#include <functional>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

// The build function is stored in the view, so each test supplies its own element tree; render
// hands its own context on as the App.
struct FnView {
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& window, Context<FnView>& cx) { return build(window, cx); }
};

WindowOptions sized(float w, float h)
{
    WindowOptions o;
    o.bounds = Bounds<Pixels> { {}, { px(w), px(h) } };
    return o;
}

// Ids and texts both follow from first: labels(0) gives rows 0 to 19 and labels(100) gives 100 to
// 119, so two windows built from these have no label text in common.
AnyElement labels(int first)
{
    auto box = div().id("labels").flex_col();
    for (int i = first; i < first + 20; ++i)
        box.child(div().id(ElementId("label", i)).child("label number " + std::to_string(i)));
    return AnyElement(std::move(box));
}

TEST(FrameCost, ElementRecordsAreBuiltOnlyWhenTheWindowKeepsThem)
{
    TestAppContext cx;
    auto view = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(0); } }; });
    TestWindow window = cx.open_window(sized(300, 600), [view](Window&, App&) { return view; });
    EXPECT_NE(window.try_find("labels"), nullptr) << "the test platform asks for records";
    (void)window.update([](Window& w, App&) { w.set_keeps_element_records(false); });
    // The notify makes the view draw again, so the checks below look at a frame built after the
    // flag was cleared.
    view.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
    cx.run_until_parked();
    EXPECT_TRUE(window.elements().empty());
    EXPECT_FALSE(window.scene().empty()) << "the frame still paints";
}

TEST(FrameCost, TwoWindowsKeepEachOthersShapedText)
{
    TestAppContext cx;
    auto a = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(0); } }; });
    auto b = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(100); } }; });
    TestWindow first = cx.open_window(sized(300, 600), [a](Window&, App&) { return a; });
    TestWindow second = cx.open_window(sized(300, 600), [b](Window&, App&) { return b; });
    cx.run_until_parked();
    auto made = [&] { return *first.update([](Window& w, App&) { return w.text_system().layouts_made(); }); };
    // Taken once both windows have drawn, so the first shaping of all forty labels is already
    // counted and a later increase means text shaped again.
    std::size_t before = made();
    // Each turn settles one window before the other is notified, so a frame of b lies between any
    // two of a. A cache that kept only the latest frame's shapes would lose the other window's
    // labels each time, and the count would rise.
    for (int i = 0; i < 5; ++i) {
        a.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
        cx.run_until_parked();
        b.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
        cx.run_until_parked();
    }
    EXPECT_EQ(made(), before) << "each window's frames find their shapes although the other drew in between";
    // The first frame and one for each of the five turns make 6. Without this check the equality
    // above would also hold if nothing had been drawn.
    EXPECT_GE(second.frame_count(), 6u) << "both windows drew every turn";
}

// Two panels of rows and a caret that blinks in the left one.
struct Blink {
    // The steps of the test change these two fields and nothing else, so two frames can differ
    // only in the caret's colour and the bar's width.
    bool caret { true };
    int progress { 10 };
    AnyElement render(Window&, Context<Blink>&)
    {
        // The argument only shifts the row numbers, so both panels have the same layout. The left
        // one covers x 0 to 200 and the right one 200 to 400 of the 420 wide window.
        auto panel = [](int first) {
            auto box = div().flex_col().w(px(200)).h_full().bg(rgb(0xffffff));
            for (int i = first; i < first + 15; ++i)
                box.child(div().h(px(20)).child("row " + std::to_string(i)));
            return box;
        };
        auto left = panel(0);
        // A caret that is off is painted in the panel's white rather than left out, so the tree
        // and its layout stay the same. It covers x 40 to 41 and y 4 to 18.
        left.relative().child(div().absolute().left(px(40)).top(px(4)).w(px(1)).h(px(14)).bg(caret ? rgb(0x000000) : rgb(0xffffff)));
        return AnyElement(h_flex()
                              .size_full()
                              .bg(rgb(0xeeeeee))
                              .child(std::move(left))
                              .child(panel(100))
                              .child(div().absolute().left(px(250)).top(px(280)).h(px(6)).w(px(static_cast<float>(progress))).bg(rgb(0x3366ff))));
    }
};

TEST(FrameCost, AFramePresentsAndPaintsOnlyWhatChanged)
{
    TestAppContext cx;
    auto view = cx.new_entity<Blink>([](auto&) { return Blink {}; });
    TestWindow window = cx.open_window(sized(420, 300), [view](Window&, App&) { return view; });
    cx.run_until_parked();
    auto& platform = window.platform_window();
    EXPECT_FALSE(platform.presented_region()) << "the first frame draws the whole window";
    // Starts as a full render and is then patched with each step's damage alone, so a region
    // missed in one step is carried along into the later comparisons.
    Bitmap screen = window.render();

    struct Step {
        const char* what;
        std::function<void(Blink&)> change;
        std::vector<Bounds<Pixels>> inside; // one box per region presented; none: nothing drawn
    };
    // The caret's 1 by 14 box at (40,4) with a margin of 2 on every side: origin (38,2), size 5 by
    // 18. The margin leaves room for a region that is a little larger than the change.
    const Bounds<Pixels> caret_box { { px(38), px(2) }, { px(5), px(18) } };
    // The bar at (250,280) is 6 high and at most 60 wide, which with the same margin gives
    // (248,278) and 64 by 10. This covers both the growth from 10 to 60 and the shrinking from 60
    // to 20.
    const Bounds<Pixels> progress_box { { px(248), px(278) }, { px(64), px(10) } };
    Step steps[] = {
        { "caret off", [](Blink& b) { b.caret = false; }, { caret_box } },
        { "progress", [](Blink& b) { b.progress = 60; }, { progress_box } },
        // Two changes far apart are two small regions, not the box that spans both panels.
        { "caret and progress", [](Blink& b) { b.caret = true; b.progress = 20; }, { caret_box, progress_box } },
        { "nothing", [](Blink&) {}, {} },
    };
    // Every step starts from the state the one before left, so the order matters: the third can
    // switch the caret on only because the first switched it off.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        int presents = platform.presents();
        view.update(cx, [&](Blink& b, Context<Blink>& c) {
            step.change(b);
            c.notify();
        });
        cx.run_until_parked();
        // The view was notified in this step as in the others, so an unchanged count comes from
        // equal frames and not from a redraw nobody asked for.
        if (step.inside.empty()) {
            EXPECT_EQ(platform.presents(), presents) << "a frame that looks the same presents nothing";
            continue;
        }
        ASSERT_EQ(platform.presents(), presents + 1);
        const auto& regions = platform.presented_regions();
        ASSERT_EQ(regions.size(), step.inside.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            // A region that its intersection with a box leaves unchanged lies wholly inside that
            // box. The regions may come in any order.
            bool within = false;
            for (const auto& box : step.inside)
                within |= regions[i].intersect(box) == regions[i];
            EXPECT_TRUE(within) << "region " << i << " lies within a changed box";
            EXPECT_GT(regions[i].size.width.value, 0);
        }

        // Painting only the regions gives the same pixels as painting the whole frame.
        (void)window.update([&](Window& w, App&) { w.repaint_damage(screen); });
        Bitmap whole = window.render();
        for (int y = 0; y < 300; y += 3)
            for (int x = 0; x < 420; x += 3)
                ASSERT_EQ(screen.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
    }
}

} // namespace

namespace {

TEST(FrameCost, AValueReadFromLayoutAsksForOneMoreFrameWhenItChanges)
{
    TestAppContext cx;
    // Shows the width the box had in the last frame, as a list shows its visible range.
    auto width = std::make_shared<float>(0);
    // Each lambda holds its own share of the float, so it lives as long as the view's callbacks
    // do.
    auto view = cx.new_entity<FnView>([width](auto&) {
        return FnView { [width](Window& w, App&) {
            // Render runs before prepaint, so it sees the width of the frame before. Passing a
            // function instead of a number lets the value be read again after layout and compared.
            w.read_layout_value([width] { return *width; });
            return AnyElement(div().size_full().child(
                div().id("box").w(px(w.viewport_size().width.value / 2)).h(px(10)).on_prepaint(
                    [width](Bounds<Pixels> b, Window&, App&) { *width = b.size.width.value; })));
        } };
    });
    TestWindow window = cx.open_window(sized(400, 100), [view](Window&, App&) { return view; });
    cx.run_until_parked();
    std::uint64_t frames = window.frame_count();
    // The box is half the viewport, so 400 gives 200 and 600 gives 300. The resize frame still
    // reads 200 and writes 300; the next one reads 300 and writes 300, and nothing differs any
    // more.
    window.platform_window().simulate_bounds(Bounds<Pixels> { {}, { px(600), px(100) } });
    cx.run_until_parked();
    cx.run_until_parked();
    EXPECT_EQ(*width, 300);
    EXPECT_EQ(window.frame_count(), frames + 2) << "the resize, then one frame that reads the new width";
    // Another run must add no frame, or a value read from layout would keep the window drawing for
    // ever.
    cx.run_until_parked();
    EXPECT_EQ(window.frame_count(), frames + 2) << "settled";
}

} // namespace
