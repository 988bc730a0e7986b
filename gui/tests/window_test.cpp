// Windows: frame cadence, root views, observers, closing, quitting, and async updates
// failing with their error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

struct Label {
    std::string text { "label" };
    // Counts calls of render, so a difference between two readings is the number of frames that
    // drew this view.
    int renders { 0 };
    AnyElement render(Window&, Context<Label>&)
    {
        ++renders;
        return {};
    }
};

// A root that renders a child view by handle, as a pane renders its tabs.
struct Root {
    // A strong handle, shared with the fixture, so the tests can notify the child directly.
    Entity<Label> child;
    int renders { 0 };
    bool render_child { true };
    // Rendering the child through the window makes it part of the frame. That is what lets a
    // notify of the child alone redraw the window; with the flag off, the tie is gone after the
    // next frame.
    AnyElement render(Window& window, Context<Root>&)
    {
        ++renders;
        if (render_child)
            (void)window.render_view(child);
        return {};
    }
};

// Declaration order matters: the label must exist before the window's initialiser uses it, and
// root must be constructed before the callback inside that initialiser assigns it.
struct Fixture {
    TestAppContext cx;
    Entity<Label> label;
    Entity<Root> root;
    TestWindow window;

    Fixture()
        : label(cx.new_entity<Label>([](auto&) { return Label {}; }))
        , window(cx.open_window([this](Window&, App& app) {
            // Copies the label handle, so the fixture and the root view both own the child.
            root = app.new_entity<Root>([this](auto&) { return Root { label }; });
            return root;
        }))
    {
    }
    int root_renders() { return root.read(cx).renders; }
    int label_renders() { return label.read(cx).renders; }
};

TEST(Frames, OpeningRendersOnceAndNothingChangedMeansNoFrame)
{
    Fixture f;
    // Opening a window draws its first frame by itself; no run until parked is needed before these
    // counts.
    EXPECT_EQ(f.root_renders(), 1);
    EXPECT_EQ(f.label_renders(), 1);
    f.cx.run_until_parked();
    // Gives any timer or late frame a chance to show itself, so the unchanged count means that
    // none was pending.
    f.cx.advance_clock(1s);
    EXPECT_EQ(f.root_renders(), 1);
    EXPECT_EQ(f.window.platform_window().presents(), 1);
    EXPECT_EQ(f.cx.platform().calls().front(), "open_window 1");
    EXPECT_EQ(f.window.root<Root>(), f.root);
    EXPECT_FALSE(f.window.root<Label>().has_value()) << "not the root's type";
}

TEST(Frames, NotifyOfARenderedViewOrRefreshRedrawsOnce)
{
    Fixture f;
    // The cases share one fixture and run in order, so each is judged by how many renders it adds
    // and not by the total.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> act;
        int frames;
    };
    std::vector<Case> cases {
        { "child notify", [](Fixture& f) { f.label.update(f.cx, [](Label&, Context<Label>& c) { c.notify(); c.notify(); }); }, 1 },
        { "root notify", [](Fixture& f) { f.root.update(f.cx, [](Root&, Context<Root>& c) { c.notify(); }); }, 1 },
        { "refresh", [](Fixture& f) { (void)f.window.update([](Window& w, App&) { w.refresh(); w.refresh(); }); }, 1 },
        { "refresh all windows", [](Fixture& f) { f.cx.app().refresh_windows(); }, 1 },
        { "notify by id", [](Fixture& f) { f.cx.app().notify(f.label.id()); }, 1 },
        { "unrelated entity", [](Fixture& f) {
             // An entity that no window has rendered: its notify has no frame to ask for.
             auto other = f.cx.new_entity<Label>([](auto&) { return Label {}; });
             other.update(f.cx, [](Label&, Context<Label>& c) { c.notify(); });
         }, 0 },
    };
    for (auto& c : cases) {
        // Taken anew for each case. Two notifies or two refreshes in one update still add only one
        // frame.
        int before = f.root_renders();
        c.act(f);
        f.cx.run_until_parked();
        EXPECT_EQ(f.root_renders() - before, c.frames) << c.name;
    }
    // A view that is no longer rendered does not redraw the window.
    f.root.update(f.cx, [](Root& r, Context<Root>& c) {
        // The notify brings one more frame, drawn without the child. Only after that frame has the
        // window stopped depending on the label.
        r.render_child = false;
        c.notify();
    });
    f.cx.run_until_parked();
    // Read after that frame, so that it does not count as a redraw caused by the label.
    int before = f.root_renders();
    f.label.update(f.cx, [](Label&, Context<Label>& c) { c.notify(); });
    f.cx.run_until_parked();
    EXPECT_EQ(f.root_renders(), before);
}

TEST(Frames, AnimationFramesComeOnePerTurnAndFramesAtADeadline)
{
    Fixture f;
    (void)f.window.update([](Window& w, App&) { w.request_animation_frame(); });
    f.cx.run_until_parked();
    // The opening frame and the one requested. The request is for a single frame: the count stays
    // at 2 until the deadline below.
    EXPECT_EQ(f.root_renders(), 2);
    // A frame deadline: an earlier pending deadline stays in force.
    Instant start = f.cx.now();
    (void)f.window.update([&](Window& w, App&) {
        // One deadline is pending at a time, the earliest: of start + 100 ms and start + 500 ms
        // the first is kept and the second dropped.
        w.request_frame_at(start + 100ms);
        w.request_frame_at(start + 500ms);
    });
    f.cx.advance_clock(99ms);
    EXPECT_EQ(f.root_renders(), 2);
    f.cx.advance_clock(1ms);
    EXPECT_EQ(f.root_renders(), 3);
    // The frame carries the clock's value at the deadline, and not that of the request.
    EXPECT_EQ(f.window.window().frame_time(), start + 100ms);
    // Goes well past start + 500 ms, where the dropped request would have drawn a fourth frame.
    f.cx.advance_clock(1s);
    EXPECT_EQ(f.root_renders(), 3) << "the later request was superseded";
    // A later deadline replaced by an earlier one.
    start = f.cx.now();
    (void)f.window.update([&](Window& w, App&) {
        // The other order: 300 ms is pending when 50 ms is asked for, so the pending deadline has
        // to be replaced and its old time must bring no frame.
        w.request_frame_at(start + 300ms);
        w.request_frame_at(start + 50ms);
    });
    f.cx.advance_clock(50ms);
    EXPECT_EQ(f.root_renders(), 4);
    f.cx.advance_clock(1s);
    EXPECT_EQ(f.root_renders(), 4);
}

TEST(Frames, NextFrameAndAfterFrameCallbacksRunAroundTheRender)
{
    Fixture f;
    std::vector<std::string> log;
    (void)f.window.update([&](Window& w, App&) {
        // Registered first but logged second: this callback waits for the render, while the one
        // below runs ahead of it.
        w.after_frame([&](Window&, App&) { log.push_back("after"); });
        w.on_next_frame([&](Window& w, App&) {
            log.push_back("next");
            // A callback registered while the callbacks run waits for the following turn. Were it
            // added to the current one, "next of next" would come before "after".
            w.on_next_frame([&](Window&, App&) { log.push_back("next of next"); });
            w.refresh();
        });
    });
    f.cx.run_until_parked();
    f.cx.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "next", "after", "next of next" }));
    // The opening frame and the refreshed one. The turn that ran "next of next" rendered nothing,
    // as a callback alone does not make the window dirty.
    EXPECT_EQ(f.root_renders(), 2);
}

TEST(Frames, DeferredWindowCallbacksRunAfterTheUpdateIfTheWindowExists)
{
    Fixture f;
    std::vector<std::string> log;
    (void)f.window.update([&](Window& w, App&) {
        // Runs when the update ends, with no run until parked: the log is complete right after the
        // two updates.
        w.defer([&](Window&, App&) { log.push_back("deferred"); });
        log.push_back("update");
    });
    (void)f.window.update([&](Window& w, App&) {
        // Queued while the window is still there, and dropped because the window is gone when the
        // update ends.
        w.defer([&](Window&, App&) { log.push_back("not run"); });
        w.remove_window();
    });
    EXPECT_EQ(log, (std::vector<std::string> { "update", "deferred" }));
}

TEST(Windows, BoundsAndActivationObservers)
{
    Fixture f;
    std::vector<std::string> log;
    auto bounds = f.window.window().observe_bounds([&](Window& w, App&) {
        log.push_back("bounds " + std::to_string(int(w.viewport_size().width.value)));
    });
    // Holds its own subscription, so the observer lives exactly as long as the entity it reports
    // to.
    struct Watcher {
        std::vector<bool> active;
        Subscription sub;
    };
    auto watcher = f.cx.new_entity<Watcher>([&](Context<Watcher>& c) {
        Watcher w;
        // The callback gets the entity as its first argument and so captures nothing of the local
        // it was set up in.
        w.sub = c.observe_window_activation(f.window.window(), [](Watcher& self, Window& w, Context<Watcher>&) { self.active.push_back(w.is_active()); });
        return w;
    });
    int renders = f.root_renders();
    f.window.simulate_resize({ px(640), px(480) });
    EXPECT_EQ(f.root_renders(), renders + 1) << "a resize redraws";
    f.window.simulate_activation(false);
    f.window.simulate_activation(true);
    EXPECT_EQ(log, std::vector<std::string> { "bounds 640" });
    EXPECT_EQ(watcher.read(f.cx).active, (std::vector<bool> { false, true }));
    // Assigning an empty subscription destroys the old one, which removes the observer; the second
    // resize then adds no entry.
    bounds = {};
    f.window.simulate_resize({ px(320), px(200) });
    EXPECT_EQ(log.size(), 1u);
}

TEST(Windows, ClientDecorationInsetsFollowMaximisingAndTiling)
{
    struct Case {
        WindowDecorations decorations;
        bool maximized;
        bool fullscreen;
        Tiling tiling;
        Edges<Pixels> insets;
    };
    const Pixels i = px(20);
    // Insets apply only to a client-decorated window that is neither maximised nor full screen,
    // and a tiled edge loses its own: tiled at the top and left, only the right and bottom keep
    // 20.
    const Case cases[] = {
        { WindowDecorations::Server, false, false, {}, {} },
        { WindowDecorations::Client, false, false, {}, Edges<Pixels>::all(i) },
        { WindowDecorations::Client, true, false, {}, {} },
        { WindowDecorations::Client, false, true, {}, {} },
        { WindowDecorations::Client, false, false, Tiling { .top = true, .left = true }, { px(0), i, i, px(0) } },
    };
    for (const auto& c : cases) {
        // A new context for each case, so that the window is number 1 every time and the record of
        // calls starts empty; the text searched for below relies on both.
        TestAppContext cx;
        WindowOptions options;
        options.bounds = Bounds<Pixels> { {}, { px(400), px(300) } };
        options.decorations = c.decorations;
        auto window = cx.open_window(options, [](Window&, App& app) {
            return app.new_entity<Label>([](auto&) { return Label {}; });
        });
        Window& w = window.window();
        EXPECT_EQ(w.decorations(), c.decorations);
        EXPECT_EQ(w.decoration_insets(), Edges<Pixels> {}) << "no inset until a view sets one";
        // Set for the server-decorated window too. It keeps the value, but its effective insets
        // stay zero.
        w.set_client_inset(i);
        cx.run_until_parked();
        // Counted after the frame that the new inset may bring, so that the difference below is
        // due to the state change alone.
        std::uint64_t frames = window.frame_count();
        window.platform_window().simulate_window_state(c.maximized, c.fullscreen, c.tiling);
        cx.run_until_parked();
        EXPECT_EQ(window.frame_count(), frames + 1) << "a state change redraws";
        EXPECT_EQ(w.is_maximized(), c.maximized);
        EXPECT_EQ(w.tiling(), c.tiling);
        // The value a view has set survives maximising and tiling; only the insets derived from it
        // change.
        EXPECT_EQ(w.client_inset(), i);
        EXPECT_EQ(w.decoration_insets(), c.insets);
        const Edges<Pixels>& e = c.insets;
        // The window less its insets: with 20 on each side, 400 by 300 leaves 360 by 260 at (20,
        // 20); tiled at the top and left, 380 by 280 at (0, 0).
        EXPECT_EQ(w.content_bounds(),
            (Bounds<Pixels> { { e.left, e.top }, { px(400) - e.left - e.right, px(300) - e.top - e.bottom } }));
        // Only client-decorated windows tell the platform of their band.
        bool told = std::find(cx.platform().calls().begin(), cx.platform().calls().end(), "set_client_inset 1 20")
            != cx.platform().calls().end();
        EXPECT_EQ(told, c.decorations == WindowDecorations::Client);
    }
}

TEST(Windows, CloseRequestsAskTheWindowAndTheLastCloseQuits)
{
    Fixture f;
    f.cx.app().set_quit_on_last_window_closed(true);
    WeakEntity<Root> root = f.root.downgrade();
    // Gives up the fixture's strong handle, leaving the window as the owner of the root. Otherwise
    // the root would still be alive after the close.
    f.root = {};
    // Captured by reference, so one handler first refuses the close and later allows it.
    bool allow = false;
    (void)f.window.update([&](Window& w, App&) { w.on_should_close([&](Window&, App&) { return allow; }); });
    EXPECT_FALSE(f.window.simulate_close());
    EXPECT_TRUE(f.window.is_open());
    allow = true;
    EXPECT_TRUE(f.window.simulate_close());
    EXPECT_FALSE(f.window.is_open());
    EXPECT_FALSE(root.is_alive()) << "the window held its root view";
    // The only window has closed and the setting above is on, so the app quits without being
    // asked.
    EXPECT_TRUE(f.cx.platform().quit_requested());
    EXPECT_TRUE(f.cx.app().is_quitting());
    EXPECT_TRUE(f.cx.app().windows().empty());
}

TEST(Windows, QuitClosesEveryWindowAndTheListHasTheOpenOnes)
{
    TestAppContext cx;
    // Kept in a variable because it is used for three windows, and again for the one refused after
    // the quit.
    auto make = [](Window&, App& app) { return app.new_entity<Label>([](auto&) { return Label {}; }); };
    auto a = cx.open_window(make);
    auto b = cx.open_window(make);
    auto c = cx.open_window(make);
    (void)b.update([](Window& w, App&) { w.remove_window(); });
    // Closed windows leave the list, and the others keep the order they were opened in.
    auto list = cx.app().windows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], a.handle());
    EXPECT_EQ(list[1], c.handle());
    EXPECT_EQ(cx.app().active_window(), c.handle()) << "the last opened window took activation";
    cx.app().activate(StealFocus::Yes);
    cx.app().quit();
    EXPECT_TRUE(cx.app().windows().empty());
    auto& calls = cx.platform().calls();
    // Looks at the end of the record: the activation is followed directly by the quit, so closing
    // the two windows recorded no call in between.
    EXPECT_EQ(calls[calls.size() - 2], "activate steal");
    EXPECT_EQ(calls.back(), "quit");
    // Opening after a quit gives an error value and no window, so a caller has to test the result.
    auto refused = cx.app().open_window({}, make);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "app is quitting");
}

TEST(Windows, QuitFromInsideAWindowClosesItWhenItsUpdateEnds)
{
    Fixture f;
    bool open_inside = false;
    (void)f.window.update([&](Window& w, App& app) {
        // The window is in the middle of its own update and cannot be destroyed here. It is marked
        // as removed at once and closed when the update ends.
        app.quit();
        open_inside = !w.is_removed();
    });
    EXPECT_FALSE(open_inside) << "marked for closing at once";
    EXPECT_FALSE(f.window.is_open());
    EXPECT_TRUE(f.cx.platform().quit_requested());
}

TEST(Windows, APlatformFailureIsAnError)
{
    TestAppContext cx;
    cx.platform().fail_next_window("no display");
    // Goes through the app, whose open_window returns a result that can hold the failure.
    auto result = cx.app().open_window({}, [](Window&, App& app) { return app.new_entity<Label>([](auto&) { return Label {}; }); });
    ASSERT_FALSE(result);
    // The chain puts the outer error first and appends the platform's cause after a colon.
    EXPECT_EQ(result.error().chain(), "could not open a window: no display");
}

TEST(Windows, UpdatingEveryWindowFromInsideOne)
{
    TestAppContext cx;
    auto make = [](Window&, App& app) { return app.new_entity<Label>([](auto&) { return Label {}; }); };
    auto a = cx.open_window(make);
    (void)cx.open_window(make);
    int seen = 0;
    (void)a.update([&](Window&, App& app) {
        // The list includes the window whose update is running, so this also enters that window a
        // second time; the count of 2 shows that both updates ran.
        for (auto handle : app.windows())
            (void)handle.update(app, [&](Window&, App&) { ++seen; });
    });
    EXPECT_EQ(seen, 2);
}

TEST(Async, UpdatesFailWithTheirErrorTexts)
{
    TestAppContext cx;
    // Belongs to no window, which is what makes the update in a window fail below although the
    // entity is alive.
    auto label = cx.new_entity<Label>([](auto&) { return Label {}; });
    WeakEntity<Label> in_window;
    auto window = cx.open_window([&](Window&, App& app) {
        auto root = app.new_entity<Label>([](auto&) { return Label {}; });
        in_window = root.downgrade();
        return root;
    });
    AsyncApp async = cx.app().to_async();
    // Reduces results of different types to one text: "ok" or the error's message.
    auto error_of = [](const auto& result) { return result ? std::string("ok") : result.error().message(); };

    EXPECT_EQ(error_of(async.update(label.downgrade(), [](Label&, Context<Label>&) { })), "ok");
    EXPECT_EQ(error_of(async.update_in_window(label.downgrade(), [](Label&, Window&, Context<Label>&) { })),
        "entity has no current window");
    // This entity was made as the window's root, so the window can be found from the entity alone.
    EXPECT_EQ(error_of(async.update_in_window(in_window, [](Label& l, Window&, Context<Label>&) { l.text = "in"; })), "ok");
    EXPECT_EQ(in_window.upgrade()->read(cx).text, "in");
    AsyncWindowContext window_cx(async, window.handle());
    EXPECT_EQ(error_of(window_cx.update([](Window&, App&) { return 1; })), "ok");

    auto weak = label.downgrade();
    // Drops the last strong handle. The weak one stays valid to use, but the update now reports
    // that the entity was released.
    label = {};
    cx.run_until_parked();
    EXPECT_EQ(error_of(async.update(weak, [](Label&, Context<Label>&) { })), "entity released");

    (void)window.update([](Window& w, App&) { w.remove_window(); });
    // The async context outlives its window; using it later yields an error, both through the
    // context and through the plain handle.
    EXPECT_EQ(error_of(window_cx.update([](Window&, App&) { })), "window not found");
    EXPECT_EQ(error_of(async.update_window(window.handle(), [](Window&, App&) { })), "window not found");

    cx.app().quit();
    EXPECT_EQ(error_of(async.update([](App&) { })), "app is quitting");
}

TEST(Async, AppWasReleased)
{
    // Declared outside the block so that it outlives the app it will refer to.
    AsyncApp async;
    {
        TestAppContext cx;
        async = cx.app().to_async();
    }
    // The handle notices that the app is gone and returns an error without running the callback.
    auto result = async.update([](App&) { return 1; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "app was released");
}

// The per-frame duty of a window's root: a 33 ms loop that updates the entity inside its
// window until the window or the entity is gone.
TEST(Async, AFrameTickLoopStopsWhenItsWindowCloses)
{
    TestAppContext cx;
    struct Ticker {
        int ticks { 0 };
        AnyElement render(Window&, Context<Ticker>&) { return {}; }
    };
    // Kept outside the entity, because the entity is gone once the window has closed and the count
    // must still be read.
    int ticks_seen = 0;
    auto window = cx.open_window([&](Window& window, App& app) {
        return app.new_entity<Ticker>([&](Context<Ticker>& c) {
            // The task starts before the entity's value is returned, but first touches it after a
            // timer. It holds the entity weakly, so the loop does not keep it alive.
            c.spawn_in(window, [&](WeakEntity<Ticker> self, AsyncWindowContext& wcx) -> Task<void> {
                while (true) {
                    co_await timer(33ms);
                    auto ok = wcx.update_entity(self, [&](Ticker& t, Window&, Context<Ticker>&) { ticks_seen = ++t.ticks; });
                    // The failed update is the loop's only way out. If it were ignored, the loop
                    // would keep setting timers after the window closed.
                    if (!ok)
                        co_return;
                }
            }).detach();
            return Ticker {};
        });
    });
    // Ten periods of 33 ms make exactly 330 ms, so the tenth tick falls on the last instant.
    cx.advance_clock(330ms);
    EXPECT_EQ(ticks_seen, 10);
    (void)window.update([](Window& w, App&) { w.remove_window(); });
    cx.advance_clock(330ms);
    EXPECT_EQ(ticks_seen, 10);
    // The timer pending at the close still fired once; its update failed and the loop returned
    // without setting another.
    EXPECT_EQ(cx.dispatcher().pending_timers(), 0u) << "the loop ended";
}

// Plain worker threads report over a channel that the window drains when it renders.
TEST(Frames, AWorkerChannelSendRedrawsTheWindowThatDrainsIt)
{
    TestAppContext cx;
    struct Progress {
        base::Receiver<int> reports;
        std::vector<int> seen;
        AnyElement render(Window&, Context<Progress>&)
        {
            // Empties the channel at each render, so one frame is enough however many values were
            // sent before it.
            while (auto r = reports.try_recv())
                seen.push_back(*r);
            return {};
        }
    };
    auto [tx, rx] = base::channel<int>();
    Entity<Progress> view;
    (void)cx.open_window([&](Window& w, App& app) {
        // Moves the receiver into the view, which becomes its only reader; the sender stays behind
        // for the worker.
        view = app.new_entity<Progress>([&](auto&) { return Progress { std::move(rx), {} }; });
        // Ties sends on this channel to a redraw of the window. Nothing here calls notify, so
        // without it the values would wait unread. It is set up before the worker starts.
        view.update(app, [&](Progress& p, Context<Progress>&) { w.refresh_on_send(p.reports); });
        return view;
    });
    std::thread worker([tx = std::move(tx)] {
        tx.send(1);
        tx.send(2);
    });
    // Joining first means that both sends are done before the app's turn runs, which makes the
    // outcome independent of thread timing.
    worker.join();
    cx.run_until_parked();
    EXPECT_EQ(view.read(cx).seen, (std::vector<int> { 1, 2 }));
}

struct Card {
    std::string title;
    // Callable only on an rvalue: rendering consumes the card, in keeping with a component that
    // may be rendered once.
    AnyElement render(Window&, App&) &&
    {
        return {};
    }
};

TEST(ComponentsDeath, RenderingTwiceIsFatal)
{
    // This style runs the test binary anew for the child process instead of going on from a fork,
    // which is more robust when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole set-up is inside the statement, so it is the child process that dies. The pattern
    // is matched against its error output, which must also name the component's type.
    EXPECT_DEATH(
        {
            TestAppContext cx;
            auto window = cx.open_window([](Window&, App& app) { return app.new_entity<Label>([](auto&) { return Label {}; }); });
            Component<Card> card(Card { "x" });
            (void)card.render(window.window(), cx);
            (void)card.render(window.window(), cx);
        },
        "component rendered twice.*Card");
}

} // namespace
