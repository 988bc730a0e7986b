// Elements on the test platform: layout through the window, ids and element state, the phase
// checks, text, deferred layers, anchoring, animation, the uniform list, and what the frame
// looks like.
#include <gtest/gtest.h>

#include <functional>

#include <cairo.h>

#include "gui/elements/anchored.hpp"
#include "gui/elements/animation.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/elements/text.hpp"
#include "gui/elements/uniform_list.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// A view whose render is a function, so that each test writes its tree inline.
struct FnView {
    // Called for every render, not once. Tests capture locals by reference, so these must be
    // declared before the Harness, which is then destroyed first.
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& window, Context<FnView>& cx) { return build(window, cx); }
};

WindowOptions options(Size<Pixels> size)
{
    WindowOptions o;
    o.bounds = Bounds<Pixels> { {}, size };
    return o;
}

// One app, one view and one window. The order of the members matters: the view is created through
// cx, and the window is opened through cx with the view as its root; on destruction the window
// goes first and the context last.
struct Harness {
    TestAppContext cx;
    Entity<FnView> view;
    TestWindow window;

    // The first frame has been drawn when the constructor returns, so tests look up elements
    // straight away and count this frame as number one.
    explicit Harness(std::function<AnyElement(Window&, App&)> build, Size<Pixels> size = { px(400), px(300) })
        : view(cx.new_entity<FnView>([&](auto&) { return FnView { build }; }))
        , window(cx.open_window(options(size), [this](Window&, App&) { return view; }))
    {
    }
    // Changing a variable that build captured draws nothing by itself. The notify marks the view
    // as changed, and running until parked lets the frame happen before the caller's next check.
    void redraw()
    {
        view.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
        cx.run_until_parked();
    }
};

// Takes left, top, width and height, not a right and bottom edge: rect(10, 44, 380, 246) ends at y
// 290.
Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

TEST(Elements, DivTreeLaysOutAndRecordsElementsInPaintOrder)
{
    Harness h([](Window&, App&) {
        return AnyElement(div()
                              .id("root")
                              .size_full()
                              .flex_col()
                              .padding(px(10))
                              .gap(px(4))
                              .bg(rgb(0xeeeeee))
                              .child(div().id("header").h(px(30)).bg(rgb(0x336699)))
                              .child(h_flex()
                                         .id("row")
                                         .flex_1()
                                         .gap(rems(0.5f))
                                         .child(div().id("a").w(px(50)).h(px(20)).bg(rgb(0xff0000)))
                                         .child(div().id("b").flex_1().h_full().bg(rgb(0x00ff00)).opacity(0.5f))));
    });
    // Padding of 10 leaves a content box of 380 by 280 at 10,10. The header takes 30 and the gap
    // 4, so the row starts at 10 + 30 + 4 = 44 and gets 280 - 34 = 246. The 20 px high box a then
    // sits at 44 + (246 - 20) / 2 = 157, and b starts at 10 + 50 + 8 = 68 with the remaining 322
    // px.
    EXPECT_EQ(h.window.find("root").bounds, rect(0, 0, 400, 300));
    EXPECT_EQ(h.window.find("header").bounds, rect(10, 10, 380, 30));
    EXPECT_EQ(h.window.find("row").bounds, rect(10, 44, 380, 246));
    EXPECT_EQ(h.window.find("a").bounds, rect(10, 157, 50, 20));   // centred in the row
    EXPECT_EQ(h.window.find("b").bounds, rect(68, 44, 322, 246));  // after a 0.5 rem gap
    // An element's global id joins the ids of its ancestors with slashes; find takes either the
    // last part or the whole path.
    EXPECT_EQ(h.window.find("root/row/b").global_id, "root/row/b");
    EXPECT_FLOAT_EQ(h.window.find("b").opacity, 0.5f);
    std::vector<std::string> order;
    for (const auto& r : h.window.elements())
        order.push_back(r.id);
    // A parent is recorded before its children, and siblings in the order they were added.
    EXPECT_EQ(order, (std::vector<std::string> { "root", "header", "row", "a", "b" }));

    // What the frame shows.
    Bitmap bitmap = h.window.render();
    // The point lies in b, where full green at half opacity over 0xee gives 0.5 + 0.5 * 0.933 =
    // 0.967. The tolerance leaves room for rounding to 8 bits.
    Rgba inside_b = bitmap.pixel(200, 100);
    EXPECT_NEAR(inside_b.g, 0.5f + 0.5f * 0xee / 255.0f, 0.02f); // half green over the grey
    EXPECT_NEAR(bitmap.pixel(20, 20).b, 0x99 / 255.0f, 0.02f);
}

// A component: a value rendered once where it stands.
struct Badge {
    std::string label;
    // The && qualifier means that render can be called on a temporary or moved value only, so
    // rendering uses the component up. Unlike a view it has no entity, and nothing can notify it.
    AnyElement render(Window&, App&) && { return AnyElement(div().id("badge").padding(px(2)).child(label)); }
};

TEST(Elements, ViewsAndComponentsRenderWhereTheyStand)
{
    TestAppContext cx;
    auto child = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return AnyElement(div().id("child-view").size(px(7))); } }; });
    // The root's lambda holds its own copy of the child handle, so it does not depend on the local
    // variable.
    auto root = cx.new_entity<FnView>([&](auto&) {
        return FnView { [child](Window&, App&) { return AnyElement(div().id("root").child(child).child(Badge { "new" })); } };
    });
    auto window = cx.open_window([&](Window&, App&) { return root; });
    EXPECT_EQ(window.find("root/child-view").bounds.size, (Size<Pixels> { px(7), px(7) }));
    // The badge starts where the 7 px wide child view ends: a nested view and a component take
    // part in the same row layout as plain elements.
    EXPECT_EQ(window.find("badge").bounds.left(), px(7));
    // Notifying the child view redraws the window.
    auto frames = window.frame_count();
    // Only the child is notified, not the root, and exactly one frame more is expected, so neither
    // a missed nor a doubled redraw would pass.
    child.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
    cx.run_until_parked();
    EXPECT_EQ(window.frame_count(), frames + 1);
}

// The three texts cover one style each: wrapping at the 200 px column, a single line cut to a 120
// px box, and a highlighted range within a plain line.
TEST(Elements, TextWrapsTruncatesAndKeepsItsRuns)
{
    std::string long_text = "The quick brown fox jumps over the lazy dog";
    Harness h([&](Window&, App&) {
        return AnyElement(v_flex()
                              .w(px(200))
                              .text_size(px(16))
                              .line_height(px(20))
                              .text_color(rgb(0x202020))
                              .child(gui::text(long_text).id("wrapped"))
                              .child(v_flex().id("cut-box").w(px(120)).child(gui::text(long_text).id("cut").with_style({ .white_space = WhiteSpace::Nowrap, .text_overflow = TextOverflow {} })))
                              .child(gui::text("plain bold red").id("runs").with_highlights({ { 6, 10, { .color = rgb(0xff0000), .font_weight = FontWeight::bold() } } })));
    });
    const ElementRecord& wrapped = h.window.find("wrapped");
    // The record of a wrapped text holds the whole string, while the record of a cut text further
    // down holds what was drawn, ellipsis included.
    EXPECT_EQ(wrapped.text, long_text);
    EXPECT_EQ(wrapped.bounds.size.width, px(200));
    EXPECT_EQ(wrapped.bounds.size.height, px(40)); // two lines of 20 px
    EXPECT_EQ(wrapped.text_style.font_size, Length(px(16)));

    const ElementRecord& cut = h.window.find("cut");
    EXPECT_EQ(cut.bounds.size, (Size<Pixels> { px(120), px(20) }));
    // Guards the subtractions below: with fewer than 3 bytes they would wrap round, as size() is
    // unsigned. More than 3 also means that some of the text is left before the ellipsis.
    ASSERT_GT(cut.text.size(), 3u);
    // The ellipsis is one character but three bytes in UTF-8, hence the 3. What stands before it
    // must be an unchanged beginning of the full text.
    EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "\xe2\x80\xa6");
    EXPECT_EQ(long_text.substr(0, cut.text.size() - 3), cut.text.substr(0, cut.text.size() - 3));

    // The highlighted word is its own red run in a bold face.
    bool red_bold = false;
    for (const auto& p : h.window.scene().primitives())
        if (auto* g = std::get_if<GlyphRun>(&p); g && g->color == rgb(0xff0000)) {
            red_bold = true;
            // The highlight range { 6, 10 } counts from 0 and leaves its end out: the b is at 6,
            // the d at 9, and the space at 10 is not part of it.
            EXPECT_EQ(g->text, "bold");
            EXPECT_EQ(h.cx.app().get<TextSystemGlobal>().text_system->font_descriptor(g->font).weight, FontWeight::bold());
        }
    // Without the flag, a scene with no red run at all would pass, since the checks in the loop
    // would never run.
    EXPECT_TRUE(red_bold);
}

TEST(Elements, ATextWithABoxOfItsOwnDrawsWhatTheTextInAWrappingDivDrew)
{
    // A row with a fixed box before and after the cell under test; the cell is a text with a
    // box of its own or, the old way, a text inside a div with that box. Both draw the same,
    // except that a text too long for its cell now ends with an ellipsis at the cell's edge.
    struct Case {
        const char* name;
        std::string text;
        // box and wrapper must describe the same box, such as flex_grow 1 with flex_basis
        // relative(0) against flex_1(); otherwise a difference in the drawing would say nothing
        // about the text.
        TextBox box;
        std::function<Div(Div)> wrapper;
        // Puts the text on one line with an ellipsis allowed. It can be set for a text that fits,
        // which must then be drawn without one.
        bool truncate;
        // The text in the div kept its whole width as its minimum and overflowed the div
        // (cut off by the div's clip, or over what follows) without an ellipsis; the boxed
        // text ends with one at the cell's edge.
        bool wrapper_overflowed { false };
    };
    const std::string long_text = "a name far too long to fit in the room the row leaves for it";
    const Case cases[] = {
        { "sharing the free space, cut", long_text, { .min_width = px(0), .flex_grow = 1, .flex_basis = relative(0), .clip = true },
            [](Div d) { return Div(std::move(d).flex_1().min_w(px(0)).overflow_hidden()); }, true, true },
        { "sharing the free space, fitting", "short.txt",
            { .min_width = px(0), .flex_grow = 1, .flex_basis = relative(0), .clip = true },
            [](Div d) { return Div(std::move(d).flex_1().min_w(px(0)).overflow_hidden()); }, true },
        { "a fixed width, cut", long_text, { .width = px(60), .flex_shrink = 0 },
            [](Div d) { return Div(std::move(d).w(px(60)).flex_shrink_0()); }, true, true },
        { "a fixed width, fitting", "1.2 K", { .width = px(64), .flex_shrink = 0 },
            [](Div d) { return Div(std::move(d).w(px(64)).flex_shrink_0()); }, false },
        { "its own width, not shrinking", "01.01.1970 00:00", { .flex_shrink = 0 },
            [](Div d) { return Div(std::move(d).flex_shrink_0()); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference: the same window draws the div version first and, once this is
        // flipped and a redraw follows, the boxed version.
        bool boxed = false;
        Harness h([&](Window&, App&) {
            TextStyleRefinement style;
            style.font_size = px(11);
            if (c.truncate) {
                style.white_space = WhiteSpace::Nowrap;
                style.text_overflow = TextOverflow {};
            }
            Div row = h_flex();
            // When the cell shares the free space it gets 260 - 20 padding - 16 - 30 for the fixed
            // boxes - 2 * 8 for the gaps = 178 px. The box named after then begins at 10 + 16 + 8
            // + 178 + 8 = 220.
            row.w(px(260)).h(px(26)).padding_x(px(10)).gap(px(8)).text_color(rgb(0x202020));
            row.child(div().w(px(16)).h(px(16)).flex_shrink_0().bg(Fill(rgb(0x4080c0))));
            if (boxed)
                row.child(AnyElement(gui::text(c.text).with_style(style).with_box(c.box)));
            else
                row.child(AnyElement(c.wrapper(div()).child(AnyElement(gui::text(c.text).with_style(style)))));
            row.child(div().id("after").w(px(30)).h(px(10)).flex_shrink_0().bg(Fill(rgb(0xc04080))));
            return AnyElement(std::move(row));
        });
        // Returns copies, so that the runs of the first drawing can still be compared after the
        // window has been redrawn.
        auto runs = [&] {
            std::vector<GlyphRun> out;
            for (const auto& p : h.window.scene().primitives())
                if (auto* g = std::get_if<GlyphRun>(&p))
                    out.push_back(*g);
            return out;
        };
        // Runs, bounds and pixels of the div version have to be taken before boxed changes,
        // because the redraw puts the other version in the window.
        std::vector<GlyphRun> wrapped = runs();
        Bounds<Pixels> after = h.window.find("after").bounds;
        Bitmap before = h.window.render(rgb(0xffffff));
        boxed = true;
        h.redraw();
        // An empty list would make the comparison below meaningless, and back() on it is
        // undefined.
        ASSERT_FALSE(wrapped.empty());
        // The neighbour keeps its place only if the cell takes the same width in both versions.
        EXPECT_EQ(h.window.find("after").bounds, after);
        if (c.wrapper_overflowed) {
            std::vector<GlyphRun> boxed_runs = runs();
            ASSERT_FALSE(boxed_runs.empty());
            const GlyphRun& last = boxed_runs.back();
            // The boxed text is cut with an ellipsis, while the old run still ends with the last
            // word of long_text, which shows that it had run on past its cell.
            EXPECT_EQ(last.text.substr(last.text.size() - 3), "\xe2\x80\xa6");
            EXPECT_EQ(wrapped.back().text.substr(wrapped.back().text.size() - 3), " it");
            // The cell ends one gap of 8 px before the next box. With the fixed width of 60 that
            // box starts at 10 + 16 + 8 + 60 + 8 = 102, so the text may reach x 94, plus half a
            // pixel for rounding.
            EXPECT_LE((last.origin.x + last.width).value, after.left().value - 8 + 0.5f);
            // The two drawings differ on purpose here, so the comparison of runs and pixels is
            // left out.
            continue;
        }
        EXPECT_EQ(runs(), wrapped);
        Bitmap now = h.window.render(rgb(0xffffff));
        // Covers the whole default window of 400 by 300. ASSERT ends the test at the first
        // differing pixel, where EXPECT could report up to 120000 of them.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                ASSERT_EQ(now.pixel(x, y), before.pixel(x, y)) << x << "," << y;
    }
}

struct Counter {
    int value { 0 };
};

// State is found by id and not by element object: the canvas is built anew in each frame, yet its
// counter goes on from 1 to 2 as long as the id is there in every frame.
TEST(Elements, ElementStateLivesWhileItsIdRendersAndMismatchesAreFatal)
{
    bool show = true;
    std::vector<int> seen;
    Harness h([&](Window&, App&) {
        auto counting = canvas([&](Bounds<Pixels>, Window& w, App&) {
            // The first function makes the value when the id has none yet; the second gets the
            // stored value by reference, so the increment is kept for the next frame.
            w.with_element_state<Counter>(w.global_id() + "/counter", [] { return Counter {}; }, [&](Counter& c) { seen.push_back(++c.value); });
        });
        auto root = div().id("root");
        if (show)
            root.child(div().id("box").child(std::move(counting)));
        return AnyElement(std::move(root));
    });
    h.redraw();
    // One count from the frame drawn in the constructor and one from the redraw.
    EXPECT_EQ(seen, (std::vector<int> { 1, 2 }));
    show = false;
    h.redraw();
    show = true;
    h.redraw();
    // A frame without the id dropped its state: it starts anew.
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 1 }));

    // The id "x" is first used with a Counter and then with an int, which must abort. googletest
    // runs the statement in a child process, so the window in this process is not affected.
    EXPECT_DEATH(
        {
            h.window.update([](Window& w, App&) {
                w.with_element_state<Counter>("x", [] { return Counter {}; }, [](Counter&) { });
                w.with_element_state<int>("x", [] { return 0; }, [](int&) { });
            });
        },
        "invalid element state type for id, requested int");
}

// An element goes through request_layout, prepaint and paint, once each and in this order. Each
// fatal check breaks the order in one way, on an element of its own.
TEST(Elements, PhasesRunOnceAndInOrder)
{
    Harness h([](Window&, App&) { return AnyElement(div()); });
    // Lends the element calls a real Window and App, which they need as arguments, without going
    // through a view's render.
    auto run = [&](auto fn) { (void)h.window.update([&](Window& w, App& app) { fn(w, app); }); };
    EXPECT_DEATH(run([](Window& w, App& app) { AnyElement e(div()); e.request_layout(w, app); e.request_layout(w, app); }), "must call request_layout only once");
    EXPECT_DEATH(run([](Window& w, App& app) { AnyElement e(div()); e.prepaint(w, app); }), "must call request_layout before prepaint");
    EXPECT_DEATH(run([](Window& w, App& app) { AnyElement e(div()); e.request_layout(w, app); e.paint(w, app); }), "must call prepaint before paint");
    // Measuring twice with the same space measures once.
    run([](Window& w, App& app) {
        AnyElement e(div().child(AnyElement(canvas([](Bounds<Pixels>, Window&, App&) { }).w(px(5)).h(px(5)))));
        // The space is 10 by 10 but the result is 5 by 5: a root measured this way takes the size
        // of its content and does not fill what it is offered.
        Size<AvailableSpace> space { AvailableSpace::definite(px(10)), AvailableSpace::definite(px(10)) };
        Size<Pixels> a = e.layout_as_root(space, w, app);
        Size<Pixels> b = e.layout_as_root(space, w, app);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, (Size<Pixels> { px(5), px(5) }));
        // Another space has to be measured again; a remembered 5 would be wrong, since the canvas
        // shrinks to the 3 px on offer.
        Size<Pixels> c = e.layout_as_root({ AvailableSpace::definite(px(3)), AvailableSpace::definite(px(10)) }, w, app);
        EXPECT_EQ(c.width, px(3));
    });
    EXPECT_DEATH(run([](Window& w, App& app) {
        AnyElement e(div());
        // Prepaint as root brings its own layout with it, so paint may follow directly. After
        // paint the element is finished, and asking for a size again is fatal.
        e.prepaint_as_root({}, { AvailableSpace::definite(px(10)), AvailableSpace::definite(px(10)) }, w, app);
        e.paint(w, app);
        e.layout_as_root({ AvailableSpace::definite(px(10)), AvailableSpace::definite(px(10)) }, w, app);
    }), "Measuring after paint is a programming error");
}

// Deferred children are painted after the whole ordinary tree, lowest priority first, whatever
// their place in it. The tree names menu (100), tooltip (200) and overlay (99) in that order, and
// all of them before the plain box after.
TEST(Elements, DeferredLayersPaintAboveInPriorityOrderAndAnchoredStaysInside)
{
    Harness h([](Window&, App&) {
        return AnyElement(div()
                              .id("root")
                              .size_full()
                              .overflow_hidden()
                              .child(div().id("clipper").size(px(50)).overflow_hidden().child(deferred(AnyElement(
                                  anchored()
                                      .position({ px(390), px(10) })
                                      .snap_to_window(px(4))
                                      .child(AnyElement(div().id("menu").w(px(100)).h(px(40)).bg(rgb(0x0000ff))))))
                                                                                                 .priority(100)))
                              .child(deferred(AnyElement(div().id("tooltip").size(px(10)).bg(rgb(0xff0000)))).priority(200))
                              .child(deferred(AnyElement(div().id("overlay").size(px(10)).bg(rgb(0x00ff00)))).priority(99))
                              .child(div().id("after").size(px(10))));
    });
    std::vector<std::string> order;
    for (const auto& r : h.window.elements())
        order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<std::string> { "root", "clipper", "after", "overlay", "menu", "tooltip" }));
    const ElementRecord& menu = h.window.find("menu");
    EXPECT_EQ(menu.deferred_priority, 100);
    // Painting late does not change the identity: the path still names the parents under which the
    // menu was declared.
    EXPECT_EQ(menu.global_id, "root/clipper/menu");
    // Snapped 4 px inside the right edge, and not clipped by the 50 px box it came from.
    EXPECT_EQ(menu.bounds, rect(296, 10, 100, 40));
    Bitmap b = h.window.render();
    // The point is inside the menu, which spans 296 to 396, and far outside the 50 px clipper, so
    // blue here shows that the clip did not apply.
    EXPECT_NEAR(b.pixel(390, 30).b, 1.0f, 0.01f);
}

// Each animator call stores its delta, so the list gives both the progress and the number of
// frames that were drawn.
TEST(Elements, AnimationsAdvanceWithTheClockAndHonourSwitchedOffAnimations)
{
    std::vector<float> deltas;
    Harness h([&](Window&, App&) {
        return AnyElement(with_animation("fade", AnyElement(div().size(px(10))), Animation { .duration = 100ms },
            [&](AnyElement e, float delta) {
                deltas.push_back(delta);
                return e;
            }));
    });
    ASSERT_EQ(deltas.size(), 1u);
    // The clock starts with the first frame, which therefore shows the beginning of the animation.
    EXPECT_EQ(deltas.back(), 0.0f);
    h.cx.advance_clock(50ms);
    h.cx.run_until_parked();
    ASSERT_GE(deltas.size(), 2u);
    // Half of the 100 ms has gone by. The wide tolerance allows for a last frame that does not
    // fall exactly on the 50 ms mark.
    EXPECT_NEAR(deltas.back(), 0.5f, 0.2f);
    h.cx.advance_clock(100ms);
    h.cx.run_until_parked();
    // By now 150 ms have passed, but progress stops at 1 and does not go on to 1.5; the end value
    // is hit exactly, so no animation is left just short of its end.
    EXPECT_EQ(deltas.back(), 1.0f);
    size_t frames = deltas.size();
    h.cx.advance_clock(100ms);
    h.cx.run_until_parked();
    EXPECT_EQ(deltas.size(), frames); // finished: no more frames

    h.cx.app().set(AnimationSettings { .enabled = false });
    deltas.clear();
    Harness off([&](Window&, App& app) {
        // Every Harness has an app of its own, so the setting is made here again, before
        // with_animation is called in the same render.
        app.set(AnimationSettings { .enabled = false });
        return AnyElement(with_animation("slide", AnyElement(div()), Animation { .duration = 1s }.repeat(),
            [&](AnyElement e, float delta) {
                deltas.push_back(delta);
                return e;
            }));
    });
    ASSERT_FALSE(deltas.empty());
    // Even a repeating animation, which has no end, stands at its final value when animations are
    // off.
    EXPECT_EQ(deltas.back(), 1.0f);

    deltas.clear();
    Harness reduced([&](Window&, App& app) {
        // Reduced motion is a separate switch, and on its own it has the same effect as turning
        // animations off.
        app.set_reduced_motion(true);
        return AnyElement(with_animation(ElementId(ElementId("panel"), "slide-down"), AnyElement(div()),
            Animation { .duration = 1s }, [&](AnyElement e, float delta) {
                deltas.push_back(delta);
                return e;
            }));
    });
    ASSERT_FALSE(deltas.empty());
    EXPECT_EQ(deltas.back(), 1.0f);


    // The curve is any function of progress.
    deltas.clear();
    Harness eased([&](Window&, App&) {
        return AnyElement(with_animation("eased", AnyElement(div()),
            Animation { .duration = 100ms, .easing = [](float t) { return t * t; } }, [&](AnyElement e, float delta) {
                deltas.push_back(delta);
                return e;
            }));
    });
    eased.cx.advance_clock(50ms);
    eased.cx.run_until_parked();
    // The callback gets the eased value and not the raw progress: halfway, 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(deltas.back(), 0.25f, 0.1f);
}

// Three frames of one colour each, shown 100, 200 and 300 ms.
std::shared_ptr<const RasterImage> three_frames()
{
    // The tests tell the frames apart by index and delay, so nothing is drawn into the surfaces.
    std::vector<RasterImage::Frame> frames;
    for (int delay : { 100, 200, 300 })
        frames.push_back({ cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10), std::chrono::milliseconds(delay) });
    return RasterImage::from_frames(std::move(frames));
}

// Gives the frame index of each raster image in the last scene. { 0 } means one image on its first
// frame, and an empty list means that no image was painted.
std::vector<std::size_t> painted_frames(TestWindow& window)
{
    std::vector<std::size_t> frames;
    for (const auto& p : window.scene().primitives())
        if (auto* sprite = std::get_if<RasterSprite>(&p))
            frames.push_back(sprite->frame);
    return frames;
}

TEST(Elements, AnimatedImagesMoveOnTheClockOnlyWhileTheyAreSeen)
{
    auto image = three_frames();
    ASSERT_TRUE(image->is_animated());
    Harness h([&](Window&, App&) { return AnyElement(div().size_full().child(img(image).id("anim"))); });
    EXPECT_EQ(painted_frames(h.window), std::vector<std::size_t> { 0 });
    ASSERT_TRUE(h.window.window().frame_deadline());
    // The window asks to be woken when the first frame's delay of 100 ms is over, counted from the
    // time of the frame on screen.
    EXPECT_EQ(*h.window.window().frame_deadline() - h.window.window().frame_time(), Duration(100ms));
    struct Step {
        // Counted from the step before, not from the start.
        Duration advance;
        std::size_t frame;
    };
    // Each frame for its delay, and round again; nothing else asks for these frames.
    for (const auto& step : std::vector<Step> { { 99ms, 0 }, { 1ms, 1 }, { 200ms, 2 }, { 300ms, 0 }, { 150ms, 1 } }) {
        // The total time runs 99, 100, 300, 600 and 750 ms. At 99 the first frame still stands, at
        // 100 the second begins, at 300 the third, at 600 the round is over, and 750 is 150 ms
        // into the next round, within the second frame.
        h.cx.advance_clock(step.advance);
        h.cx.run_until_parked();
        EXPECT_EQ(painted_frames(h.window), std::vector<std::size_t> { step.frame });
    }

    // Out of sight (clipped away) it stands on its first frame and asks for nothing.
    Harness hidden([&](Window&, App&) {
        // The image starts at y 80 in a box that clips at 50, so no part of it can be seen.
        return AnyElement(div().w(px(50)).h(px(50)).overflow_hidden().child(
            div().absolute().top(px(80)).child(img(image).id("anim"))));
    });
    EXPECT_FALSE(hidden.window.window().frame_deadline());

    // Under reduced motion, or with animations off, it is a still picture.
    Harness reduced([&](Window&, App& app) {
        app.set_reduced_motion(true);
        return AnyElement(img(image));
    });
    EXPECT_EQ(painted_frames(reduced.window), std::vector<std::size_t> { 0 });
    // The frame index alone would prove little, as a running animation also begins at 0; the
    // missing deadline shows that it will not move.
    EXPECT_FALSE(reduced.window.window().frame_deadline());
    Harness off([&](Window&, App& app) {
        app.set(AnimationSettings { .enabled = false });
        return AnyElement(img(image));
    });
    EXPECT_FALSE(off.window.window().frame_deadline());
}

TEST(Elements, UniformListRendersOnlyVisibleRowsAndRevealsRows)
{
    // Shared by the test and the list: the list reports its visible range through it, and the test
    // puts scroll requests into it.
    UniformListScrollHandle handle;
    std::vector<std::pair<size_t, size_t>> ranges;
    Harness h([&](Window&, App&) {
        return AnyElement(div().size_full().child(uniform_list("rows", 1000, [&](std::pair<size_t, size_t> range, Window&, App&) {
            // The range is half-open, and one element is returned for each index in it. The ranges
            // are kept so that the end of the test can check every call, not only the last.
            ranges.push_back(range);
            std::vector<AnyElement> rows;
            for (size_t i = range.first; i < range.second; ++i)
                rows.push_back(AnyElement(div().id(ElementId("row", static_cast<int64_t>(i))).w_full().h(px(20)).child(std::to_string(i))));
            return rows;
        }).track_scroll(handle).size_full()));
    });
    // Rows of 20 px in a window 300 px high make 15, so the range ends before index 15.
    EXPECT_EQ(handle.visible_range(), (std::pair<size_t, size_t> { 0, 15 }));
    // An ElementId made of a name and a number reads as name:number. Row 3 starts at 3 * 20 = 60.
    EXPECT_EQ(h.window.find("row:3").bounds, rect(0, 60, 400, 20));
    EXPECT_EQ(h.window.try_find("row:20"), nullptr);

    // The request takes effect when the list is next laid out, hence the redraw before the checks.
    handle.scroll_to_item(500, ScrollStrategy::Top);
    h.redraw();
    EXPECT_EQ(handle.visible_range(), (std::pair<size_t, size_t> { 500, 515 }));
    EXPECT_EQ(h.window.find("rows/row:500").bounds.origin.y, px(0));
    handle.scroll_to_item(999, ScrollStrategy::Nearest);
    h.redraw();
    // Nearest moves no further than needed: row 999 is below the view, so it comes in at the
    // bottom edge and its lower side meets 300.
    EXPECT_EQ(handle.visible_range().second, 1000u);
    EXPECT_EQ(h.window.find("row:999").bounds.bottom(), px(300));
    // Sixteen allows one row more than the fifteen that fit. A list that built all 1000 rows at
    // any time would fail here.
    for (const auto& r : ranges)
        EXPECT_LE(r.second - r.first, 16u);
}

TEST(Elements, ScrollingDivsMoveTheirChildrenAndClip)
{
    ScrollHandle scroll;
    Harness h([&](Window&, App&) {
        auto list = v_flex().id("scroller").h(px(100)).w(px(100)).overflow_y_scroll().track_scroll(scroll);
        // Without flex_shrink_0 the ten items would be squeezed into the 100 px box and nothing
        // would be left to scroll.
        for (int i = 0; i < 10; ++i)
            list.child(div().id(ElementId("item", i)).h(px(30)).flex_shrink_0());
        return AnyElement(std::move(list));
    });
    // Ten items of 30 make 300, and 100 of them are in view. The maximum is a positive distance,
    // while the offsets themselves are negative as the content moves up.
    EXPECT_EQ(scroll.max_offset().y, px(200));
    scroll.set_offset({ px(0), px(-45) });
    h.redraw();
    // Item 2 starts at 60 in the content and moves up by 45.
    EXPECT_EQ(h.window.find("item:2").bounds.origin.y, px(15));
    scroll.set_offset({ px(0), px(-1000) });
    // The offset is clamped as soon as it is set; no redraw comes before this check.
    EXPECT_EQ(scroll.offset().y, px(-200));
    EXPECT_NE(h.window.scene().dump().find("clip 0,0 100x100"), std::string::npos);
}

TEST(Elements, ScrollingDivsTakeWheelEventsUntilAnEnd)
{
    // The inner list holds 4 * 30 = 120 px in 100 and can travel 20. The outer page holds 100 +
    // 400 = 500 in 200 and can travel 300.
    ScrollHandle inner, outer;
    Harness h([&](Window&, App&) {
        auto list = v_flex().id("inner").h(px(100)).w(px(100)).flex_shrink_0().overflow_y_scroll().track_scroll(inner);
        for (int i = 0; i < 4; ++i)
            list.child(div().h(px(30)).flex_shrink_0());
        auto page = v_flex().id("outer").h(px(200)).w(px(100)).overflow_y_scroll().track_scroll(outer);
        page.child(std::move(list));
        page.child(div().h(px(400)).flex_shrink_0());
        return AnyElement(std::move(page));
    });
    // The point lies over both scrollers; the inner one takes the event, and the page must not
    // move along with it.
    h.window.simulate_scroll({ px(50), px(50) }, ScrollDelta::pixels(px(0), px(-15)));
    h.redraw();
    EXPECT_EQ(inner.offset().y, px(-15));
    EXPECT_EQ(outer.offset().y, px(0));
    // The first of these takes the inner list from -15 to -20, using 5 of its 15 px. The page ends
    // at -15 and not at -25, so the unused 10 px are not passed on; only the next event, which
    // finds the list at its end, goes to the page.
    h.window.simulate_scroll({ px(50), px(50) }, ScrollDelta::pixels(px(0), px(-15)));
    h.window.simulate_scroll({ px(50), px(50) }, ScrollDelta::pixels(px(0), px(-15)));
    h.redraw();
    // The inner list stopped at its end (20 px of travel), so the page took the rest.
    EXPECT_EQ(inner.offset().y, px(-20));
    EXPECT_EQ(outer.offset().y, px(-15));
}

TEST(Elements, ResizeAndScaleRenderAtDevicePixels)
{
    Harness h([](Window& w, App&) {
        // Set in the render before the elements are made, so rems(2) comes to 20 px in the same
        // frame.
        w.set_rem_size(px(10));
        return AnyElement(div().id("box").size(rems(2)).bg(rgb(0x123456)));
    });
    EXPECT_EQ(h.window.find("box").bounds.size, (Size<Pixels> { px(20), px(20) }));
    h.window.simulate_resize({ px(100), px(50) }, 2);
    Bitmap b = h.window.render();
    // The bitmap is in device pixels: 100 by 50 at scale 2 gives 200 by 100.
    EXPECT_EQ(b.size().width.value, 200);
    EXPECT_EQ(b.size().height.value, 100);
    // The 20 px box covers 40 device pixels each way, so 39 is just inside it and 41 is outside,
    // where nothing was painted and the alpha stays 0.
    EXPECT_NEAR(b.pixel(39, 39).b, 0x56 / 255.0f, 0.01f);
    EXPECT_EQ(b.pixel(41, 41).a, 0);
    // Nothing changed: no new frame is drawn.
    auto frames = h.window.frame_count();
    h.cx.run_until_parked();
    EXPECT_EQ(h.window.frame_count(), frames);
}

} // namespace

namespace {

// The spacer takes x 0 to 100, the button 100 to 130 and the label 130 to 150, so the point 110,20
// is on the button and 50,20 is in the row but beside it.
TEST(Elements, HoverGroupHoverAndPressedStylesFollowThePointer)
{
    Harness h([](Window&, App&) {
        return AnyElement(v_flex()
                              .size_full()
                              .child(h_flex()
                                         .id("row")
                                         .group("row")
                                         .h(px(40))
                                         .child(div().w(px(100)).h_full())
                                         .child(div()
                                                    .id("button")
                                                    .size(px(30))
                                                    .bg(rgb(0xff0000))
                                                    .cursor_pointer()
                                                    .hover(refinement().bg(rgb(0x00ff00)))
                                                    .active(refinement().bg(rgb(0x0000ff))))
                                         .child(div().id("label").size(px(20)).bg(rgb(0x000000)).group_hover("row", refinement().bg(rgb(0xffffff)))))
                              .child(div().h(px(40)).group("other").child(div().id("inner").size(px(10)).bg(rgb(0x111111)).group_hover("row", refinement().bg(rgb(0x222222))))));
    });
    // Reads the background recorded for the last frame with the hover and pressed styles worked
    // in, so the frame has to be run after each pointer event.
    auto fill = [&](const char* id) { return h.window.find(id).style.background; };
    EXPECT_EQ(fill("button"), Fill(rgb(0xff0000)));

    // Over the button: hovered, and its row's group too.
    h.window.simulate_mouse_move({ px(110), px(20) });
    h.cx.run_until_parked();
    EXPECT_EQ(fill("button"), Fill(rgb(0x00ff00)));
    EXPECT_EQ(fill("label"), Fill(rgb(0xffffff)));
    EXPECT_EQ(fill("inner"), Fill(rgb(0x111111))); // not inside the row group

    h.window.simulate_mouse_down({ px(110), px(20) });
    h.cx.run_until_parked();
    // The pointer is still over the button, so both styles apply, and the pressed one wins over
    // the hovered one.
    EXPECT_EQ(fill("button"), Fill(rgb(0x0000ff)));
    h.window.simulate_mouse_up({ px(110), px(20) });
    h.cx.run_until_parked();
    EXPECT_EQ(fill("button"), Fill(rgb(0x00ff00)));

    // Over the row beside the button: the group is hovered, the button is not.
    h.window.simulate_mouse_move({ px(50), px(20) });
    h.cx.run_until_parked();
    EXPECT_EQ(fill("button"), Fill(rgb(0xff0000)));
    EXPECT_EQ(fill("label"), Fill(rgb(0xffffff)));

    // Below both 40 px rows, so the group's hover ends as well.
    h.window.simulate_mouse_move({ px(300), px(200) });
    h.cx.run_until_parked();
    EXPECT_EQ(fill("label"), Fill(rgb(0x000000)));
}

// Only the type of the payload selects the style; the index plays no part in it.
struct DraggedTab {
    int index { 0 };
};

TEST(Elements, DragOverStylesFollowThePayloadType)
{
    Harness h([](Window&, App&) {
        return AnyElement(div()
                              .id("target")
                              .size(px(50))
                              .bg(rgb(0x000000))
                              .drag_over<DraggedTab>(refinement().bg(rgb(0x00ff00)))
                              .drag_over<int>(refinement().bg(rgb(0xff0000))));
    });
    // Starts the drag directly in the input state, so no element has to act as its source. The
    // move that follows holds the left button, as a drag would.
    h.window.window().input().start_drag(DraggedTab { 3 });
    h.window.simulate_mouse_move({ px(10), px(10) }, MouseButton::Left);
    h.cx.run_until_parked();
    h.redraw();
    // The target has a style for each of two payload types. The int style comes last and would win
    // if the type were not checked.
    EXPECT_EQ(h.window.find("target").style.background, Fill(rgb(0x00ff00)));
    h.window.window().input().stop_drag();
    h.redraw();
    EXPECT_EQ(h.window.find("target").style.background, Fill(rgb(0x000000)));
}

// The sheet is 50 px square at the origin and covers both the 30 px button and the pointer at
// 10,10.
TEST(Elements, OccludingLayersHideHoverFromWhatIsBelow)
{
    bool cover = false;
    Harness h([&](Window&, App&) {
        auto root = div().size_full().child(div().id("button").size(px(30)).bg(rgb(0xff0000)).hover(refinement().bg(rgb(0x00ff00))));
        if (cover)
            root.child(deferred(AnyElement(anchored().position({ px(0), px(0) }).child(AnyElement(div().id("sheet").size(px(50)).occlude())))));
        return AnyElement(std::move(root));
    });
    h.window.simulate_mouse_move({ px(10), px(10) });
    h.cx.run_until_parked();
    EXPECT_EQ(h.window.find("button").style.background, Fill(rgb(0x00ff00)));
    cover = true;
    // The pointer does not move again, so the hover has to change through drawing alone. The first
    // redraw brings the sheet into the window, and the second is drawn with it already there.
    h.redraw();
    h.redraw();
    EXPECT_EQ(h.window.find("button").style.background, Fill(rgb(0xff0000)));
}

} // namespace

namespace {

using MoveDown = UnitAction<"test::MoveDown">;

struct Keyed {
    FocusHandle focus;
    // The listeners hold a plain pointer to this vector, so the entity has to live as long as the
    // frames that carry them.
    std::vector<std::string> log;
    AnyElement render(Window&, Context<Keyed>& cx)
    {
        (void)cx;
        // The entity's value stays in place while listeners run later, outside its update.
        auto* log = &this->log;
        // Two nested key contexts, Pane around List, give the path that the binding in the test
        // asks for. Only the list takes focus, and it also carries the role and the label.
        return AnyElement(div()
                              .id("root")
                              .size_full()
                              .key_context("Pane")
                              .on_action<MoveDown>([log](const MoveDown&, Window&, App&) { log->push_back("root:down"); })
                              .child(div()
                                         .id("list")
                                         .key_context("List")
                                         .track_focus(focus)
                                         .role(AccessibleRole::Tree)
                                         .aria_label("Files")
                                         .size(px(100))
                                         .capture_action<MoveDown>([log](const MoveDown&, Window&, App&) { log->push_back("list:capture"); })
                                         .on_mouse_down(MouseButton::Right, [log](const MouseDownEvent&, Window&, App&) { log->push_back("list:right"); })
                                         .on_click([log](const MouseUpEvent& e, Window&, App&) { log->push_back("list:click " + std::to_string(e.click_count)); })));
    }
};

TEST(Elements, DivsBuildTheDispatchTreeForKeysActionsClicksAndAccessibility)
{
    TestAppContext cx;
    Entity<Keyed> keyed;
    auto window = cx.open_window([&](Window&, App& app) {
        // Created inside the callback because the focus handle comes from the app; the handle is
        // kept outside so that the test can reach the entity later.
        keyed = app.new_entity<Keyed>([&](auto&) { return Keyed { app.focus_handle(), {} }; });
        return keyed;
    });
    // Matches only where a List stands inside a Pane on the path, which here is the case with the
    // list focused.
    cx.app().bind_keys({ KeyBinding::make("down", MoveDown {}, "Pane > List") });
    auto& log = const_cast<Keyed&>(keyed.read(cx)).log;
    // The key must start from the list for the binding to match, so focus is set and the frame is
    // run before any key is sent.
    window.update([&](Window& w, App&) { w.focus(keyed.read(cx).focus); });
    cx.run_until_parked();
    window.simulate_keystrokes("down");
    // The capture listener on the way down takes the action before the root's bubble listener.
    EXPECT_EQ(log, (std::vector<std::string> { "list:capture" }));

    log.clear();
    // The right press is logged by its own listener, and its release adds no click, as the count
    // at the end shows.
    window.simulate_mouse_down({ px(50), px(50) }, MouseButton::Right);
    window.simulate_mouse_up({ px(50), px(50) }, MouseButton::Right);
    window.simulate_mouse_down({ px(50), px(50) });
    window.simulate_mouse_up({ px(50), px(50) });
    // A press that leaves before the release is no click.
    window.simulate_mouse_down({ px(50), px(50) });
    window.simulate_mouse_move({ px(300), px(300) }, MouseButton::Left);
    window.simulate_mouse_up({ px(300), px(300) });
    cx.run_until_parked();
    // The entries are read by index below, so a shorter log has to end the test here.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "list:right");
    // rfind with position 0 tests for a prefix; the click count after it is left open.
    EXPECT_EQ(log[1].rfind("list:click", 0), 0u);
    EXPECT_EQ(log.size(), 2u);

    const auto& a11y = window.window().input().rendered_accessibility_tree();
    // The node is looked for by its label. If it were missing, the checks inside the loop would be
    // skipped without a sound, which the flag turns into a failure.
    bool found = false;
    for (size_t i = 0; i < a11y.size(); ++i)
        if (a11y.node(i).name == "Files") {
            found = true;
            EXPECT_EQ(a11y.node(i).role, AccessibleRole::Tree);
            // The focus given through the window earlier has to show up in the accessibility tree
            // too.
            EXPECT_TRUE(a11y.node(i).focused);
            EXPECT_EQ(a11y.node(i).bounds, rect(0, 0, 100, 100));
        }
    EXPECT_TRUE(found);
}

} // namespace
