// What divs do with the pointer beyond presses, on the test platform: typed drags with their
// previews and drop targets, files dropped from other programs, tooltips after the hover
// delay, hover listeners; and the passes that see a frame's tree before it is laid out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_layers.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// A view whose render does nothing but call the stored function, so a test can state its element
// tree as a lambda. The function runs again for each render and may hold references, so what it
// captures must outlive the window.
struct FnView {
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& window, Context<FnView>& cx) { return build(window, cx); }
};

// The initialiser refers to build by reference and moves it into the new entity, so it has to run
// before this function returns.
AnyView fn_view(App& app, std::function<AnyElement(Window&, App&)> build)
{
    return app.new_entity<FnView>([&](auto&) { return FnView { std::move(build) }; });
}

// An app, a root view and a window showing it. Members are initialised in this order: the view
// needs cx, and the window's root callback returns the view through this. They are destroyed in
// reverse, so the window goes while the view and the app still exist.
struct Harness {
    TestAppContext cx;
    Entity<FnView> view;
    TestWindow window;

    explicit Harness(std::function<AnyElement(Window&, App&)> build)
        : view(cx.new_entity<FnView>([&](auto&) { return FnView { std::move(build) }; }))
        , window(cx.open_window(options(), [this](Window&, App&) { return view; }))
    {
    }
    // The bounds are fixed because the tests use literal window coordinates, such as the tooltip
    // that must stay inside 400 x 300.
    static WindowOptions options()
    {
        WindowOptions o;
        o.bounds = Bounds<Pixels> { {}, { px(400), px(300) } };
        return o;
    }
    WindowInput& input() const { return window.window().input(); }
    // With a button in pressed the move can start or continue a drag; without one it is plain
    // hovering, as the tooltip and hover tests need.
    void move(float x, float y, std::optional<MouseButton> pressed = {}, Modifiers m = {}) const
    {
        window.simulate_mouse_move({ px(x), px(y) }, pressed, m);
    }
};

Point<Pixels> at(float x, float y) { return { px(x), px(y) }; }

// The payload of a drag. Its type decides which targets accept it, and the index shows that the
// value itself reaches the preview and the drop handler.
struct DraggedTab {
    int index { 0 };
};

// A tab strip: tab 7 at (0,0) 40×20 drags; a pane at (0,100) 200×100 with an inner box at
// (0,100) 50×50 takes tabs; a box at (300,0) takes only numbers.
struct DragScene {
    // One entry for each drop a handler took: the target's name, the payload, then the modifiers
    // held.
    std::vector<std::string> log;
    // Drag moves heard by the pane while the pointer was within its bounds.
    int moves { 0 };

    // The handlers keep this, so a scene has to be declared before the Harness that draws it and
    // must not move meanwhile.
    AnyElement build(App&)
    {
        // Copies the index out of the payload, so that the view, which renders later, does not
        // depend on the reference passed here.
        auto preview = [](const DraggedTab& tab, Point<Pixels>, Window&, App& app) {
            return fn_view(app, [index = tab.index](Window&, App&) {
                return AnyElement(div().id("preview").size(px(10)).child(AnyElement(gui::text(std::to_string(index)).id("preview-index"))));
            });
        };
        // Makes a handler that logs under the given name. Tab 7 released on the pane with Alt held
        // gives "pane 7 alt"; with both modifiers, " alt" comes before " shift".
        auto drop = [this](std::string where) {
            return [this, where](const DraggedTab& tab, const DropEvent& e, Window&, App&) {
                log.push_back(where + " " + std::to_string(tab.index) + (e.modifiers.alt ? " alt" : "")
                    + (e.modifiers.shift ? " shift" : ""));
            };
        };
        return AnyElement(
            div()
                .size_full()
                .child(AnyElement(div().id("tab").absolute().left(px(0)).top(px(0)).w(px(40)).h(px(20))
                        .on_drag(DraggedTab { 7 }, preview)))
                .child(AnyElement(div()
                        .id("pane")
                        .absolute().left(px(0)).top(px(100)).w(px(200)).h(px(100))
                        .on_drop<DraggedTab>(drop("pane"))
                        .on_drag_move<DraggedTab>([this](const DragMoveEvent<DraggedTab>& e, Window&, App&) {
                            // The pointer is tested against the element's bounds so that drag
                            // moves elsewhere in the window are not counted.
                            if (e.bounds.contains(e.position))
                                ++moves;
                        })
                        .child(AnyElement(div().id("inner").w(px(50)).h(px(50)).on_drop<DraggedTab>(drop("inner"))))))
                .child(AnyElement(div().id("numbers").absolute().left(px(300)).top(px(0)).size(px(50))
                        .on_drop<int>([this](int, const DropEvent&, Window&, App&) { log.push_back("numbers"); }))));
    }
};

// Presses at (5, 5) on the tab and releases at the case's point. The whole log is compared, so a
// drop that reached both the inner box and the pane around it would fail: (20, 120) lies in both
// and must log just "inner 7".
TEST(PointerElements, TypedDragsDropOnTheInnermostTargetOfTheirTypeWithModifiers)
{
    struct Case {
        Point<Pixels> to;
        Modifiers modifiers;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { at(150, 150), {}, { "pane 7" } },
        { at(20, 120), {}, { "inner 7" } },
        { at(150, 150), Modifiers { .alt = true }, { "pane 7 alt" } },
        { at(20, 120), Modifiers { .shift = true }, { "inner 7 shift" } },
        { at(320, 20), {}, {} }, // a target of another type
        { at(2, 2), {}, {} },    // under the threshold: a click, no drag
    };
    for (const auto& c : cases) {
        // A new scene and window for each case, so the log starts empty and no drag state carries
        // over.
        DragScene scene;
        Harness h([&](Window&, App& app) { return scene.build(app); });
        h.window.simulate_drag(at(5, 5), c.to, 4, c.modifiers);
        EXPECT_EQ(scene.log, c.log) << c.to.x.value << "," << c.to.y.value;
        // Holds for the cases without a taker too: a release ends the drag and removes the preview
        // whether or not a target accepted the payload.
        EXPECT_FALSE(h.input().has_active_drag());
        EXPECT_EQ(h.window.try_find("preview"), nullptr);
    }
}

// Plays one drag by single events, so that the state between press and release can be checked.
TEST(PointerElements, TheDragPreviewFollowsThePointerAboveEveryLayer)
{
    DragScene scene;
    Harness h([&](Window&, App& app) { return scene.build(app); });
    h.move(5, 6);
    h.window.simulate_mouse_down(at(5, 6));
    // About 1.4 px from the press, too little to start the drag.
    h.move(6, 7, MouseButton::Left);
    EXPECT_FALSE(h.input().has_active_drag());
    // Far enough to start the drag, yet above the pane, whose top is at y = 100, so this move must
    // not count for scene.moves.
    h.move(30, 60, MouseButton::Left);
    ASSERT_NE(h.input().active_drag<DraggedTab>(), nullptr);
    EXPECT_EQ(h.input().active_drag<DraggedTab>()->index, 7);
    // Grabbed 5 px right and 6 px down of the tab's corner, so drawn that far up and left.
    const ElementRecord& preview = h.window.find("preview");
    // The pointer is at (30, 60): 30 - 5 = 25 and 60 - 6 = 54.
    EXPECT_EQ(preview.bounds.origin, at(25, 54));
    EXPECT_EQ(preview.deferred_priority, drag_preview_layer_priority);
    EXPECT_EQ(h.window.find("preview-index").text, "7"); // built from the payload
    h.move(100, 150, MouseButton::Left);
    h.move(110, 160, MouseButton::Left);
    // The grab offset holds for the whole drag: 110 - 5 = 105 and 160 - 6 = 154.
    EXPECT_EQ(h.window.find("preview").bounds.origin, at(105, 154));
    // The moves to (100, 150) and (110, 160) were over the pane; the one to (30, 60) was not.
    EXPECT_EQ(scene.moves, 2);
    h.window.simulate_mouse_up(at(110, 160));
    EXPECT_EQ(scene.log, (std::vector<std::string> { "pane 7" }));
    EXPECT_EQ(h.window.try_find("preview"), nullptr);
}

// Files dragged in from outside arrive as FileDropEvents, with no mouse press in this window. They
// must show up as an active drag of type ExternalPaths and go through the same drag_over and
// on_drop as a payload of the program's own.
TEST(PointerElements, FilesFromOtherProgramsStyleAndDropLikeAnyPayload)
{
    std::vector<std::string> log;
    Harness h([&](Window&, App&) {
        return AnyElement(div().size_full().child(AnyElement(
            div()
                .id("panel")
                .size(px(100))
                .bg(rgb(0x000000))
                .drag_over<ExternalPaths>(refinement().bg(rgb(0x00ff00)))
                .on_drop<ExternalPaths>([&](const ExternalPaths& files, const DropEvent& e, Window&, App&) {
                    // One entry per path, which lets the test check the number and order of the
                    // files as well as their names.
                    for (const auto& p : files.paths)
                        log.push_back(p.string() + (e.modifiers.shift ? " shift" : ""));
                }))));
    });
    std::vector<std::filesystem::path> paths { "/tmp/a.txt", "/tmp/b c.txt" };
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Entered, at(10, 10), paths });
    // The hover colour is part of a drawn frame, so pending work has to run before the panel's
    // record is read.
    h.cx.run_until_parked();
    EXPECT_EQ(h.window.find("panel").style.background, Fill(rgb(0x00ff00)));
    ASSERT_NE(h.input().active_drag<ExternalPaths>(), nullptr);
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Moved, at(20, 20) });
    h.window.simulate_event(
        FileDropEvent { FileDropEvent::Phase::Dropped, at(20, 20), paths, Modifiers { .shift = true } });
    h.cx.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "/tmp/a.txt shift", "/tmp/b c.txt shift" }));
    EXPECT_FALSE(h.input().has_active_drag());
    EXPECT_EQ(h.window.find("panel").style.background, Fill(rgb(0x000000)));

    // Files that leave again drop nothing, and files dropped beside the panel neither.
    log.clear();
    // The panel covers 0 to 100 on both axes, so (200, 200) is beside it. Each sequence must also
    // end the active drag, though no handler ran.
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Entered, at(10, 10), paths });
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Exited, at(10, 10) });
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Entered, at(200, 200), paths });
    h.window.simulate_event(FileDropEvent { FileDropEvent::Phase::Dropped, at(200, 200), paths });
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(h.input().has_active_drag());
}

// A toolbar button "save" (0,0 100×40) holding an icon "icon" (0,0 20×20) with a tooltip of
// its own, and a button at the window's bottom-right corner.
AnyElement toolbar(App&)
{
    // Makes a tooltip builder. The text is captured by value at both levels, as the builder and
    // the view it makes are used after this call. Each tooltip has the same id, so "tip" finds
    // whichever is shown and "tip-text" tells which it is.
    auto tip = [](std::string text) {
        return [text](Window&, App& app) {
            return fn_view(app, [text](Window&, App&) { return AnyElement(div().id("tip").w(px(80)).h(px(24)).child(AnyElement(gui::text(text).id("tip-text"))));
            });
        };
    };
    return AnyElement(
        div()
            .size_full()
            .child(AnyElement(div().id("save").absolute().left(px(0)).top(px(0)).w(px(100)).h(px(40))
                    .tooltip(tip("Save"))
                    .child(AnyElement(div().id("icon").size(px(20)).tooltip(tip("Icon"))))))
            .child(AnyElement(div().id("corner").absolute().left(px(380)).top(px(280)).size(px(20)).tooltip(tip("Corner")))));
}

// Text of the tooltip on screen, or an empty string when there is none. It also checks the
// tooltip's layer each time one is found.
std::string shown_tip(const Harness& h)
{
    const ElementRecord* tip = h.window.try_find("tip");
    if (!tip)
        return "";
    EXPECT_EQ(tip->deferred_priority, tooltip_layer_priority);
    return h.window.find("tip-text").text;
}

// The delay is measured on the test's own clock, which moves by advance_clock, so the 500 ms limit
// can be checked to the millisecond.
TEST(PointerElements, TooltipsShowAfterTheHoverDelayAndHideOnLeaveOrPress)
{
    Harness h([](Window&, App& app) { return toolbar(app); });
    h.move(50, 30);
    h.cx.advance_clock(499ms);
    EXPECT_EQ(h.window.try_find("tip"), nullptr);
    h.move(60, 30); // moving on the trigger does not start the delay again
    // 499 + 1 = 500 ms since the pointer came onto the button, though just 1 ms since it last
    // moved.
    h.cx.advance_clock(1ms);
    ASSERT_NE(h.window.try_find("tip"), nullptr);
    EXPECT_EQ(shown_tip(h), "Save");
    // Where the pointer was when it appeared, below it; it stays there while the pointer moves.
    EXPECT_EQ(h.window.find("tip").bounds.origin, at(60, 50));
    // Still on the button and off the icon, so the trigger is the same and the tooltip keeps its
    // place.
    h.move(70, 35);
    EXPECT_EQ(h.window.find("tip").bounds.origin, at(60, 50));

    // The innermost trigger wins, after its own delay.
    h.move(10, 10);
    // The icon lies inside the button, so the pointer never left "save"; its tooltip goes at once
    // because the innermost trigger is now another.
    EXPECT_EQ(h.window.try_find("tip"), nullptr);
    h.cx.advance_clock(500ms);
    EXPECT_EQ(shown_tip(h), "Icon");

    // Leaving hides at once; a pending tooltip never shows.
    h.move(200, 200);
    EXPECT_EQ(h.window.try_find("tip"), nullptr);
    h.move(50, 30);
    h.cx.advance_clock(200ms);
    h.move(200, 200);
    // Twice the full delay, so a timer left running from the 200 ms spent on the button would show
    // itself here.
    h.cx.advance_clock(1s);
    EXPECT_EQ(h.window.try_find("tip"), nullptr);

    // A press hides it, and it stays hidden until the pointer has left the trigger.
    h.move(50, 30);
    h.cx.advance_clock(500ms);
    EXPECT_EQ(shown_tip(h), "Save");
    h.window.simulate_click(at(50, 30));
    EXPECT_EQ(h.window.try_find("tip"), nullptr);
    // Movement within the pressed trigger does not arm the tooltip again; leaving and returning,
    // as below, does.
    h.move(55, 30);
    h.cx.advance_clock(1s);
    EXPECT_EQ(h.window.try_find("tip"), nullptr);
    h.move(200, 200);
    h.move(50, 30);
    h.cx.advance_clock(500ms);
    EXPECT_EQ(shown_tip(h), "Save");

    // Near the window's corner it is kept 8 px inside.
    h.move(390, 290);
    h.cx.advance_clock(500ms);
    EXPECT_EQ(shown_tip(h), "Corner");
    // The tooltip is 80 x 24, so this is (312, 268). Placed below the pointer at (390, 290), it
    // would run past the right and bottom edges.
    EXPECT_EQ(h.window.find("tip").bounds.origin, at(400 - 8 - 80, 300 - 8 - 24));
}

// The listener hears changes of state, not moves: the step from (10, 10) to (20, 20) stays on the
// 50 px trigger and adds nothing to the log.
TEST(PointerElements, HoverListenersHearEnterAndLeaveOnce)
{
    std::vector<std::string> log;
    Harness h([&](Window&, App&) {
        return AnyElement(div().size_full().child(AnyElement(div().id("trigger").size(px(50)).on_hover(
            [&](bool hovered, Window&, App&) { log.push_back(hovered ? "enter" : "leave"); }))));
    });
    h.move(10, 10);
    h.move(20, 20);
    h.move(100, 100);
    h.move(30, 30);
    // The pointer leaves the window without moving to another point in it, so the exit event
    // itself has to produce the last "leave".
    h.window.simulate_event(MouseExitEvent {});
    EXPECT_EQ(log, (std::vector<std::string> { "enter", "leave", "enter", "leave" }));
}

// A pass receives the root of the frame's built tree and may change it before layout. Two are
// registered, to check their order and that dropping the subscription of one leaves the other
// running.
TEST(PointerElements, PostBuildPassesWalkAndAdjustTheTreeBeforeLayout)
{
    Harness h([](Window&, App&) {
        return AnyElement(div().id("root").size_full().child(AnyElement(
            div().id("row").flex_row().child(AnyElement(div().id("a").w(px(10)).h(px(10))))
                .child(AnyElement(div().id("b").w(px(10)).h(px(10)))))));
    });
    std::vector<std::string> order;
    // Collects ids parent first, then children in order, skipping elements without one. walk is a
    // std::function because it has to call itself, and it holds itself by reference, so it is used
    // within this call alone.
    auto ids = [&](AnyElement& root) {
        std::vector<std::string> seen;
        std::function<void(AnyElement&)> walk = [&](AnyElement& e) {
            if (const ElementId* id = e->element_id())
                seen.push_back(id->text());
            e->for_each_child(walk);
        };
        walk(root);
        return seen;
    };
    Subscription first = h.window.update([&](Window& w, App&) {
        return w.add_post_build_pass([&](AnyElement& root, Window&, App&) {
            auto seen = ids(root);
            order.push_back("first:" + std::to_string(seen.size()));
            // Widen "a": the layout that follows sees the change.
            std::function<void(AnyElement&)> widen = [&](AnyElement& e) {
                // The cast relies on the element with this id having been made by div().
                if (const ElementId* id = e->element_id(); id && id->text() == "a")
                    static_cast<Div*>(e.get())->style().size.width = px(30);
                e->for_each_child(widen);
            };
            widen(root);
        });
    }).value();
    Subscription second = h.window.update([&](Window& w, App&) {
        return w.add_post_build_pass([&](AnyElement& root, Window&, App&) {
            EXPECT_EQ(ids(root), (std::vector<std::string> { "root", "row", "a", "b" }));
            order.push_back("second");
        });
    }).value();
    // Asks for a new frame and lets it happen. The passes were added to an already open window, so
    // without this they would have no tree to run on.
    auto redraw = [&] {
        h.window.update([](Window& w, App&) { w.refresh(); });
        h.cx.run_until_parked();
    };
    redraw();
    // The exact list shows that each pass ran once for the one redraw, in the order of
    // registration.
    EXPECT_EQ(order, (std::vector<std::string> { "first:4", "second" }));
    EXPECT_EQ(h.window.find("a").bounds.size.width, px(30));
    // "b" follows "a" in the row, so it moves from x = 10 to x = 30: the layout used the new
    // width.
    EXPECT_EQ(h.window.find("b").bounds.origin.x, px(30));

    // A dropped pass no longer runs.
    first = Subscription {};
    // Assigning an empty Subscription destroyed the old one, which takes the pass off the window.
    order.clear();
    redraw();
    EXPECT_EQ(order, (std::vector<std::string> { "second" }));
    // The tree is built again for each frame, so the widening applied to one frame's elements and
    // does not last.
    EXPECT_EQ(h.window.find("a").bounds.size.width, px(10));
}

} // namespace
