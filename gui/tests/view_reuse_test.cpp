// Child views that were not notified are not rendered again: their last output stands in,
// and everything it carries (pixels, layout, hit testing, clicks, hover, focus and actions,
// element states, accessibility, records) works as if the view had rendered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace {

using namespace gui;
using Ping = UnitAction<"test::ReusePing">;

// Test view whose output comes from the given function and whose renders are counted. The counter
// sits behind a shared pointer, so copies of the struct count into the same number. The tests take
// a count, cause a frame, and compare.
struct Counted {
    // Runs on every render and reads its captured values then. A changed value shows up only once
    // the view renders again, which is what lets the tests tell reused output from fresh output.
    std::function<AnyElement(Window&, App&)> build;
    std::shared_ptr<int> renders { std::make_shared<int>(0) };
    AnyElement render(Window& window, Context<Counted>& cx)
    {
        ++*renders;
        return build(window, cx);
    }
};

// Counts how often its element state had to be made anew.
class StateProbe : public Element {
public:
    // The count is shared with the fixture because the element itself is built anew in each render
    // of its view and could not carry a total across frames.
    explicit StateProbe(std::shared_ptr<int> made)
        : m_made(std::move(made))
    {
    }
    LayoutId request_layout(Window& window, App&) override
    {
        Style style;
        style.size = { px(4), px(4) };
        return window.request_layout(style, {});
    }
    // Asks for the state under a key derived from the element's global id. The first lambda runs
    // only if no state is kept under that key, so the count goes up whenever the state was lost
    // between frames.
    void prepaint(Bounds<Pixels>, Window& window, App&) override
    {
        window.with_element_state<int>(
            window.global_id() + "/probe", [this] { return ++*m_made; }, [](int&) {});
    }
    void paint(Bounds<Pixels>, Window&, App&) override { }

private:
    std::shared_ptr<int> m_made;
};

// A 500 by 200 window with two panels above a status row that ends in a caret. The views share the
// pointers below with the tests, which can thereby change what a view would show without notifying
// it. The context is declared first: the focus handle is made from it, and it is destroyed after
// the entities and the window.
struct Fixture {
    TestAppContext cx;
    std::shared_ptr<int> clicks { std::make_shared<int>(0) };
    std::shared_ptr<int> pings { std::make_shared<int>(0) };
    std::shared_ptr<int> states_made { std::make_shared<int>(0) };
    std::shared_ptr<bool> caret_on { std::make_shared<bool>(true) };
    std::shared_ptr<std::string> status { std::make_shared<std::string>("ready") };
    FocusHandle focus { cx.app().focus_handle() };
    Entity<Counted> left, right, caret, root;
    // Optional because the window can only be opened once the root view exists, in the constructor
    // body.
    std::optional<TestWindow> window;

    Fixture()
    {
        left = cx.new_entity<Counted>([&](auto&) {
            // Captures copies, since this lambda is stored in the view and runs at each render,
            // long after the enclosing lambda has returned.
            return Counted { [clicks = clicks, pings = pings, made = states_made, focus = focus](Window&, App&) {
                // The width is fixed, so the text inside has no say in it. Five rows, the button
                // and the focusable box take 7 * 20 = 140 px, which fits the 180 px left above the
                // status row.
                auto box = v_flex().id("left").w(px(150)).h_full().bg(rgb(0xffffff));
                // The tests look these up by name and index: ElementId("row", 1) is found as
                // "row:1".
                for (int i = 0; i < 5; ++i)
                    box.child(div()
                                  .id(ElementId("row", i))
                                  .h(px(20))
                                  .bg(rgb(0xffffff))
                                  .hover(refinement().bg(rgb(0xdde8fb)))
                                  .child("row " + std::to_string(i)));
                box.child(div()
                              .id("button")
                              .h(px(20))
                              .role(AccessibleRole::Button)
                              .aria_label("Press")
                              .on_click([clicks](const MouseUpEvent&, Window&, App&) { ++*clicks; })
                              .child("press"));
                // The action handler sits on the element that tracks the focus, so a dispatched
                // Ping gets here once the test has focused that handle. The probe is a child of
                // it, which puts element state inside the reused output too.
                box.child(div()
                              .id("focusable")
                              .h(px(20))
                              .track_focus(focus)
                              .on_action<Ping>([pings](const Ping&, Window&, App&) { ++*pings; })
                              .child(AnyElement(StateProbe(made))));
                return AnyElement(std::move(box));
            } };
        });
        // Sized by its text: the layout around it depends on its answers.
        right = cx.new_entity<Counted>([](auto&) {
            return Counted { [](Window&, App&) {
                auto box = v_flex().id("right").h_full().padding_x(px(6)).bg(rgb(0xf6f7f9));
                for (int i = 0; i < 5; ++i)
                    box.child(div().id(ElementId("entry", i)).h(px(20)).child("a longer entry " + std::to_string(i)));
                return AnyElement(std::move(box));
            } };
        });
        caret = cx.new_entity<Counted>([on = caret_on](auto&) {
            // Reads the flag at render time: flipping it alone leaves the old colour on screen
            // until the caret is notified.
            return Counted { [on](Window&, App&) {
                return AnyElement(div().id("caret").w(px(1)).h(px(14)).bg(*on ? rgb(0x000000) : rgb(0xffffff)));
            } };
        });
        root = cx.new_entity<Counted>([&](auto&) {
            return Counted { [l = left, r = right, c = caret, status = status](Window&, App&) {
                // The "after" box fills the width the panels leave, so its bounds give away any
                // change in their sizes. The caret follows the status text in the same row, so a
                // longer text pushes it to the right.
                return AnyElement(v_flex()
                                      .size_full()
                                      .bg(rgb(0xeeeeee))
                                      .child(h_flex().flex_1().min_h(px(0)).child(l).child(r).child(div().id("after").flex_1()))
                                      .child(h_flex().h(px(20)).child(div().id("status").child(*status)).child(c)));
            } };
        });
        WindowOptions options;
        options.bounds = Bounds<Pixels> { {}, { px(500), px(200) } };
        window.emplace(cx.open_window(options, [r = root](Window&, App&) { return r; }));
        // Draws the first frame, so that tests start from views that have already rendered and
        // have output to reuse.
        cx.run_until_parked();
    }

    int renders(const Entity<Counted>& view) { return *view.read(cx.app()).renders; }
    void notify(const Entity<Counted>& view)
    {
        // Marks just this view, then lets the pending work run, so the new frame is there and the
        // counts are settled when this returns.
        view.update(cx, [](Counted&, Context<Counted>& c) { c.notify(); });
        cx.run_until_parked();
    }
    std::string scene_dump() const { return window->scene().dump(); }
    std::string accessibility_dump()
    {
        return *window->update([](Window& w, App&) { return w.input().rendered_accessibility_tree().dump(); });
    }
    // Renders every view again and gives what that frame shows.
    std::pair<std::string, std::string> rendered_in_full()
    {
        (void)window->update([](Window& w, App&) { w.refresh(); });
        // The refresh takes effect in the frame drawn here. It also raises the render counts and
        // replaces the frame, so callers read counts and dumps they want to compare beforehand.
        cx.run_until_parked();
        return { scene_dump(), accessibility_dump() };
    }
    Point<Pixels> centre(std::string_view id) const { return window->find(id).bounds.center(); }
};

TEST(ViewReuse, ViewsThatWereNotNotifiedReuseTheirOutputAndItWorksAsRendered)
{
    Fixture f;
    ASSERT_EQ(f.renders(f.left), 1);
    // Focus is set before the counts are taken, so renders caused by the focus change are not
    // mistaken for ones caused by the caret.
    f.window->update([&](Window& w, App&) { w.focus(f.focus); });
    f.cx.run_until_parked();
    int left = f.renders(f.left), right = f.renders(f.right), caret = f.renders(f.caret);

    // An odd number of flips, on to off to on to off, leaves the caret in another colour than in
    // the first frame. A stale caret would therefore differ from the full render below.
    for (int i = 0; i < 3; ++i) {
        *f.caret_on = !*f.caret_on;
        f.notify(f.caret);
    }
    EXPECT_EQ(f.renders(f.caret), caret + 3);
    EXPECT_EQ(f.renders(f.left), left) << "the panels were not notified";
    EXPECT_EQ(f.renders(f.right), right);

    // Taken while the panels are still reused output. The click and the action that follow only
    // raise counters that no view shows, so the full render can be compared with these dumps.
    std::string scene = f.scene_dump(), accessibility = f.accessibility_dump();
    ASSERT_NE(f.window->try_find("button"), nullptr) << "records come along";
    Bounds<Pixels> after = f.window->find("after").bounds;

    // What the reused frames hold: the button clicks, the focused element takes actions.
    f.window->simulate_click(f.centre("button"));
    f.cx.run_until_parked();
    EXPECT_EQ(*f.clicks, 1);
    f.window->update([](Window& w, App&) { w.dispatch_action(Ping {}); });
    f.cx.run_until_parked();
    EXPECT_EQ(*f.pings, 1);

    auto [full_scene, full_accessibility] = f.rendered_in_full();
    EXPECT_GT(f.renders(f.left), left) << "a refresh renders every view";
    EXPECT_EQ(scene, full_scene) << "reused output draws what rendering draws";
    EXPECT_EQ(accessibility, full_accessibility);
    EXPECT_EQ(f.window->find("after").bounds, after) << "the layout around a reused view is the same";
    // The one state comes from the first render. Had the reused frames dropped it, the full render
    // would have made a second and the count would be 2.
    EXPECT_EQ(*f.states_made, 1) << "a reused view keeps its element states";
}

TEST(ViewReuse, HoverRendersOnlyTheViewWhoseBoxThePointerEnteredOrLeft)
{
    Fixture f;
    // Puts the pointer at a known place outside the 150 px wide left panel before the counts are
    // taken, so the next move is a plain entry into a row.
    f.window->simulate_mouse_move({ px(400), px(100) });
    f.cx.run_until_parked();
    int left = f.renders(f.left), right = f.renders(f.right);

    f.window->simulate_mouse_move(f.centre("row:1"));
    f.cx.run_until_parked();
    EXPECT_GT(f.renders(f.left), left);
    EXPECT_EQ(f.renders(f.right), right) << "nothing changed in the other panel";
    Bounds<Pixels> row = f.window->find("row:1").bounds;
    // Samples 120 px in and 2 px down, inside the 150 by 20 row but clear of its short text, so
    // the pixel shows the background.
    Rgba shown = f.window->render().pixel(static_cast<int>(row.origin.x.value) + 120, static_cast<int>(row.origin.y.value) + 2);
    // Red is the telling channel: 0xdd is about 0.87, while the row's normal white is 1.0, well
    // outside the tolerance.
    EXPECT_NEAR(shown.r, 0xdd / 255.0f, 0.02f) << "the hovered row shows its hover style";
    EXPECT_NEAR(shown.b, 0xfb / 255.0f, 0.02f);

    // Only the left count is taken again, as the hover has just rendered that panel. The right one
    // keeps its first value and so covers both moves.
    left = f.renders(f.left);
    f.window->simulate_mouse_move(f.centre("entry:2"));
    f.cx.run_until_parked();
    EXPECT_GT(f.renders(f.left), left) << "the row it left";
    EXPECT_EQ(f.renders(f.right), right) << "entries without hover styles take no hitbox: nothing to draw again";
    // Kept in a statement of its own: argument order is unspecified, so a dump written beside
    // rendered_in_full() could be taken after the refresh and compare the full frame with itself.
    auto scene = f.scene_dump();
    EXPECT_EQ(scene, f.rendered_in_full().first);
}

TEST(ViewReuse, AViewMovedByItsSurroundingsIsDrawnInItsNewPlace)
{
    Fixture f;
    Bounds<Pixels> before = f.window->find("caret").bounds;
    int caret = f.renders(f.caret), left = f.renders(f.left);
    *f.status = "copying 12 files";
    // Only the root is notified. The status text is its own, and the panel and the caret are
    // merely placed by it, so what they do depends on whether their place changed.
    f.notify(f.root);
    EXPECT_GT(f.window->find("caret").bounds.origin.x, before.origin.x);
    EXPECT_EQ(f.renders(f.left), left) << "the panel stayed where it was";
    EXPECT_GT(f.renders(f.caret), caret) << "the caret moved";
    auto scene = f.scene_dump();
    EXPECT_EQ(scene, f.rendered_in_full().first);
}

TEST(ViewReuse, AViewThatAnimatesRendersEachFrame)
{
    TestAppContext cx;
    auto frames_left = std::make_shared<int>(3);
    auto animated = cx.new_entity<Counted>([frames_left](auto&) {
        return Counted { [frames_left](Window& w, App&) {
            // Tests the old value and then lowers it: the renders see 3, 2, 1 and 0. The first
            // three ask for another frame, the fourth does not, which makes four renders.
            if ((*frames_left)-- > 0)
                w.request_animation_frame();
            return AnyElement(div().size(px(10)));
        } };
    });
    auto root = cx.new_entity<Counted>(
        [animated](auto&) { return Counted { [animated](Window&, App&) { return AnyElement(div().child(animated)); } }; });
    TestWindow window = cx.open_window([root](Window&, App&) { return root; });
    cx.run_until_parked();
    // Five steps, though three are enough for the requested frames. The spare two show that frames
    // stop once the view no longer asks for them.
    for (int i = 0; i < 5; ++i)
        cx.advance_clock(std::chrono::milliseconds(16));
    EXPECT_EQ(*animated.read(cx.app()).renders, 4) << "the first frame and three animation frames";
    EXPECT_EQ(window.frame_count(), 4u);
}

TEST(ViewReuse, AViewShownTwiceKeepsItsTwoPlacesApart)
{
    TestAppContext cx;
    auto cell = cx.new_entity<Counted>([](auto&) {
        return Counted { [](Window&, App&) {
            return AnyElement(div().id("cell").size(px(40)).bg(rgb(0xffffff)).hover(refinement().bg(rgb(0x3366ff))));
        } };
    });
    auto root = cx.new_entity<Counted>([cell](auto&) {
        return Counted { [cell](Window&, App&) {
            // The wrappers' ids set the two "cell" elements apart. The cells are 40 px wide and
            // side by side, so x = 20 falls in the first and x = 60 in the second.
            return AnyElement(div().flex().size_full().child(div().id("first").child(cell)).child(div().id("second").child(cell)));
        } };
    });
    TestWindow window = cx.open_window([root](Window&, App&) { return root; });
    cx.run_until_parked();
    window.simulate_mouse_move({ px(20), px(20) });
    cx.run_until_parked();
    Bitmap shown = window.render();
    EXPECT_NEAR(shown.pixel(20, 20).b, 1.0f, 0.02f) << "the place under the pointer is hovered";
    // A white cell has red at 1.0, while the hover colour has it at 0x33, or 0.2.
    EXPECT_NEAR(shown.pixel(60, 20).r, 1.0f, 0.02f) << "the other place is not";

    int renders = *cell.read(cx.app()).renders;
    // Changes nothing and does not notify, so the refresh of the root below is the only request
    // for a new frame.
    cell.update(cx, [](Counted&, Context<Counted>&) {});
    (void)window.update([](Window& w, App& a) { w.refresh_view(w.root().entity_id()); (void)a; });
    cx.run_until_parked();
    // One render for each of the two places, although the cell itself was not notified.
    EXPECT_EQ(*cell.read(cx.app()).renders, renders + 2) << "neither place stands for the other";
}

// A view shown once, then in a second place too: the first place still reuses its output, the
// second renders, and both draw and click as a frame that renders everything.
TEST(ViewReuse, AViewThatComesToBeShownTwiceRendersItsNewPlaceAndBothWork)
{
    TestAppContext cx;
    auto clicks = std::make_shared<int>(0);
    auto twice = std::make_shared<bool>(false);
    auto cell = cx.new_entity<Counted>([clicks](auto&) {
        return Counted { [clicks](Window&, App&) {
            return AnyElement(div()
                    .id("cell")
                    .size(px(40))
                    .bg(rgb(0x3366ff))
                    .on_click([clicks](const MouseUpEvent&, Window&, App&) { ++*clicks; }));
        } };
    });
    auto root = cx.new_entity<Counted>([cell, twice](auto&) {
        return Counted { [cell, twice](Window&, App&) {
            auto row = div().flex().size_full().child(div().id("first").child(cell));
            // Read while the root renders, so setting the flag has no effect until the root is
            // notified.
            if (*twice)
                row.child(div().id("second").child(cell));
            return AnyElement(std::move(row));
        } };
    });
    TestWindow window = cx.open_window([root](Window&, App&) { return root; });
    cx.run_until_parked();
    int renders = *cell.read(cx.app()).renders;

    *twice = true;
    root.update(cx, [](Counted&, Context<Counted>& c) { c.notify(); });
    cx.run_until_parked();
    EXPECT_EQ(*cell.read(cx.app()).renders, renders + 1) << "only the new place renders";
    // Dumped before the clicks and the refresh. The click handler only counts, so the picture
    // should still match after both.
    std::string scene = window.scene().dump();
    Bitmap shown = window.render();
    EXPECT_NEAR(shown.pixel(20, 20).b, 1.0f, 0.02f);
    EXPECT_NEAR(shown.pixel(60, 20).b, 1.0f, 0.02f);
    for (float x : { 20.0f, 60.0f }) {
        window.simulate_click({ px(x), px(20) });
        cx.run_until_parked();
    }
    EXPECT_EQ(*clicks, 2) << "each place takes its click";

    (void)window.update([](Window& w, App&) { w.refresh(); });
    cx.run_until_parked();
    EXPECT_EQ(window.scene().dump(), scene) << "what a full render draws";
}

} // namespace

namespace {

// A parent whose state its child shows: a notify of the parent is passed on to the child.
TEST(ViewReuse, AParentPassesItsNotifyOnToAChildInTheSameFrame)
{
    TestAppContext cx;
    auto label = std::make_shared<std::string>("one");
    auto pass_on = std::make_shared<bool>(true);
    auto child = cx.new_entity<Counted>([label](auto&) {
        return Counted { [label](Window&, App&) { return AnyElement(div().id("label").child(*label)); } };
    });
    // The render lambda needs the parent's id, which is known only after new_entity returns. The
    // shared slot is filled in afterwards and must be set before the window opens, as that leads
    // to the first render.
    auto parent_id = std::make_shared<EntityId>();
    auto parent = cx.new_entity<Counted>([child, pass_on, parent_id](auto&) {
        return Counted { [child, pass_on, parent_id](Window& w, App&) {
            // Must come before the child is placed in the frame: the parent checks whether it was
            // itself marked, and if so has the child render in this same frame instead of
            // notifying it for a later one.
            if (*pass_on && w.view_needs_render(*parent_id))
                w.render_view_in_frame(child.id());
            return AnyElement(div().size_full().child(child));
        } };
    });
    *parent_id = parent.id();
    TestWindow window = cx.open_window([parent](Window&, App&) { return parent; });
    cx.run_until_parked();
    auto notify_parent = [&] {
        parent.update(cx, [](Counted&, Context<Counted>& c) { c.notify(); });
        cx.run_until_parked();
    };

    std::uint64_t frames = window.frame_count();
    int renders = *child.read(cx.app()).renders;
    *label = "two";
    notify_parent();
    EXPECT_EQ(*child.read(cx.app()).renders, renders + 1);
    EXPECT_EQ(window.find("label").text, "two");
    EXPECT_EQ(window.frame_count(), frames + 1) << "passing it on asks for no second frame";

    // Without it the child keeps showing its last output.
    *pass_on = false;
    *label = "three";
    // The parent renders again but leaves the child unmarked, so the label stays at "two" although
    // the shared text already says "three".
    notify_parent();
    EXPECT_EQ(window.find("label").text, "two");
}

} // namespace

namespace {

// Two panels, each a view with a scrolled list.
struct TwoScrollers {
    TestAppContext cx;
    // Each handle is also passed to its panel, so the tests can read here the offset that the
    // panel's list was scrolled to.
    ScrollHandle left_scroll, right_scroll;
    Entity<Counted> left, right, root;
    std::optional<TestWindow> window;

    // The name becomes the list's id and the prefix of its items' ids, so the first item of the
    // left panel is found as "left-item:0".
    static Entity<Counted> panel(TestAppContext& cx, std::string name, ScrollHandle scroll)
    {
        return cx.new_entity<Counted>([name, scroll](auto&) {
            return Counted { [name, scroll](Window&, App&) {
                auto list = v_flex().id(name).w(px(100)).h(px(100)).overflow_y_scroll().track_scroll(scroll);
                // Twenty items of 30 px make 600 px in a 100 px box, leaving 500 px to scroll.
                // Without flex_shrink_0 the items could be squeezed to fit and there would be less
                // or nothing to scroll.
                for (int i = 0; i < 20; ++i)
                    list.child(div().id(ElementId(name + "-item", i)).h(px(30)).flex_shrink_0().child("item"));
                return AnyElement(std::move(list));
            } };
        });
    }

    TwoScrollers()
    {
        left = panel(cx, "left", left_scroll);
        right = panel(cx, "right", right_scroll);
        root = cx.new_entity<Counted>([l = left, r = right](auto&) {
            return Counted { [l, r](Window&, App&) { return AnyElement(h_flex().size_full().child(l).child(r)); } };
        });
        WindowOptions options;
        options.bounds = Bounds<Pixels> { {}, { px(300), px(150) } };
        window.emplace(cx.open_window(options, [r = root](Window&, App&) { return r; }));
        cx.run_until_parked();
    }
    int renders(const Entity<Counted>& view) { return *view.read(cx.app()).renders; }
};

TEST(ViewReuse, AWheelOverOneViewRendersOnlyThatView)
{
    TwoScrollers f;
    Point<Pixels> at = f.window->find("left-item:0").bounds.center();
    // The pointer is moved there first, so that any render caused by its arrival is over before
    // the counts are taken and only the wheel is measured.
    f.window->simulate_mouse_move(at);
    f.cx.run_until_parked();
    int left = f.renders(f.left), right = f.renders(f.right);
    f.window->simulate_scroll(at, ScrollDelta::pixels(px(0), px(-45)));
    f.cx.run_until_parked();
    // The offset is negative when scrolled down, as the content moves up: at -45 the second item,
    // which starts at 30, has its top at -15. The range of 500 px means the delta is not cut
    // short.
    EXPECT_EQ(f.left_scroll.offset().y, px(-45));
    EXPECT_EQ(f.right_scroll.offset().y, px(0));
    EXPECT_GT(f.renders(f.left), left);
    EXPECT_EQ(f.renders(f.right), right) << "the other panel was not touched";
    auto scene = f.window->scene().dump();
    (void)f.window->update([](Window& w, App&) { w.refresh(); });
    f.cx.run_until_parked();
    EXPECT_EQ(scene, f.window->scene().dump()) << "what was drawn is what a full render draws";
}

} // namespace
