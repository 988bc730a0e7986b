// Entities, effects, events, globals and their fatal misuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

// Aggregate with an emitter base, so the first inner brace initialises the base: Counter { {}, 7 }
// sets count to 7. The int argument matches the event type passed to emit and subscribe<int>
// below.
struct Counter : EventEmitter<int> {
    int count { 0 };
};

// Has no emitter base. It serves as an observer entity, as the wrong type in a downcast and as a
// global value.
struct Log {
    std::vector<std::string> lines;
};

TEST(Entity, CreateReadUpdateAndNestedUpdatesOfOthers)
{
    TestAppContext cx;
    auto a = cx.new_entity<Counter>([](Context<Counter>&) { return Counter { {}, 1 }; });
    auto b = cx.new_entity<Counter>([](Context<Counter>&) { return Counter { {}, 10 }; });
    EXPECT_EQ(a.read(cx).count, 1);
    // The closure's return value comes back through update. a contributes 2 and b has gone from 10
    // to 11 by the time it is read, which gives 13.
    int result = a.update(cx, [&](Counter& value, Context<Counter>& acx) {
        value.count = 2;
        // The nested update goes through acx, the context of the running update. It is allowed
        // because b is a different entity; the same call on a would stop the program, as the
        // EntityDeath test shows.
        b.update(acx, [](Counter& other, Context<Counter>&) { other.count += 1; });
        return value.count + b.read(acx).count;
    });
    EXPECT_EQ(result, 13);
    EXPECT_EQ(a.read(cx).count, 2);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(cx.app().entity_count(), 2u);
}

TEST(Entity, IdsCarrySlotAndGenerationAndSlotsAreReused)
{
    TestAppContext cx;
    // Declared outside the block so that the id outlives the handle it came from.
    EntityId first;
    {
        auto a = cx.new_entity<Counter>([](auto&) { return Counter {}; });
        first = a.id();
    }
    // Lets the release of the first entity settle before the next one is created, since the test
    // relies on its slot being free again.
    cx.run_until_parked();
    auto b = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    EXPECT_EQ(b.id().slot, first.slot);
    // The slot is the same, so only the generation keeps an old id from comparing equal to the
    // entity that now uses the slot.
    EXPECT_NE(b.id().generation, first.generation);
    EXPECT_EQ(EntityId::from_u64(b.id().as_u64()), b.id());
}

TEST(Entity, WeakHandlesStopUpgradingOnceReleasedAndReleaseHooksRun)
{
    TestAppContext cx;
    std::vector<std::string> events;
    auto counter = cx.new_entity<Counter>([&](Context<Counter>& ecx) {
        // The hook still receives the entity's value, so it can read count at release. Detaching
        // leaves it registered although no subscription is stored.
        ecx.on_release([&](Counter& value, App&) { events.push_back("released " + std::to_string(value.count)); }).detach();
        return Counter { {}, 7 };
    });
    WeakEntity<Counter> weak = counter.downgrade();
    auto copy = counter;
    EXPECT_TRUE(weak.upgrade().has_value());
    // Assigning an empty handle gives up one strong reference; copy still holds the other.
    counter = {};
    EXPECT_TRUE(weak.upgrade().has_value()) << "a copy still holds it";
    copy = {};
    // Upgrading fails as soon as the last strong handle is gone, before the loop has run.
    EXPECT_FALSE(weak.upgrade().has_value());
    cx.run_until_parked();
    EXPECT_EQ(events, std::vector<std::string> { "released 7" });
    // Updating through a weak handle can fail, so it returns a result that holds either the
    // closure's value or an error. Here the entity is gone and the error comes back instead of 1.
    auto update = weak.update(cx, [](Counter&, Context<Counter>&) { return 1; });
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().message(), "entity released");
    EXPECT_EQ(cx.app().entity_count(), 0u);
}

// Owns strong handles, so its children live at least as long as the holder unless they are removed
// from the vector.
struct Holder {
    std::vector<Entity<Counter>> children;
};

TEST(Entity, ReleasingAnEntityReleasesWhatOnlyItHeld)
{
    TestAppContext cx;
    WeakEntity<Counter> child;
    auto holder = cx.new_entity<Holder>([&](Context<Holder>& hcx) {
        auto c = hcx.new_entity<Counter>([](auto&) { return Counter {}; });
        child = c.downgrade();
        // The inner braces build a one-element vector with a copy of c. The local c ends with the
        // builder, which leaves the holder as the child's only strong owner.
        return Holder { { c } };
    });
    EXPECT_TRUE(child.is_alive());
    // Only the holder is let go here. The child follows because destroying the holder's vector
    // drops the last strong handle to it.
    holder = {};
    cx.run_until_parked();
    EXPECT_FALSE(child.is_alive());
    EXPECT_EQ(cx.app().entity_count(), 0u);
}

TEST(Entity, ReserveThenInsertGivesTheBuilderItsOwnHandle)
{
    TestAppContext cx;
    // The reservation fixes the id before a value exists. Inserting consumes it, hence the move,
    // so the id is copied out first.
    auto reservation = cx.app().reserve_entity<Counter>();
    EntityId reserved = reservation.id();
    auto entity = cx.app().insert_entity(std::move(reservation), [&](Context<Counter>& ecx) {
        EXPECT_EQ(ecx.entity_id(), reserved);
        return Counter { {}, 3 };
    });
    EXPECT_EQ(entity.id(), reserved);
    EXPECT_EQ(entity.read(cx).count, 3);
}

TEST(Entity, NewEntitiesAreAnnounced)
{
    TestAppContext cx;
    std::vector<EntityId> seen;
    // The subscription has to stay in a variable: dropping it unsubscribes, and the callback would
    // then miss the new entity.
    auto sub = cx.app().observe_new_entities([&](const AnyEntity& e, App&) { seen.push_back(e.id()); });
    auto a = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    EXPECT_EQ(seen, std::vector<EntityId> { a.id() });
}

TEST(Entity, ErasedHandlesDowncastByType)
{
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    AnyEntity any = counter;
    EXPECT_TRUE(any.downcast<Counter>().has_value());
    EXPECT_FALSE(any.downcast<Log>().has_value());
    // Erased and typed handles to one entity must hash alike, so that either form can stand for
    // the same key.
    EXPECT_EQ(std::hash<AnyEntity>()(any), std::hash<Entity<Counter>>()(counter));
}

TEST(EntityDeath, ReadingOrUpdatingAnEntityThatIsBeingUpdatedStopsTheProgram)
{
    // The threadsafe style runs the test binary again for each death statement instead of only
    // forking, which is more reliable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The context is built inside the statement, so it exists only in the child process that dies.
    // The pattern also requires the type name after the message.
    EXPECT_DEATH(
        {
            TestAppContext cx;
            auto c = cx.new_entity<Counter>([](auto&) { return Counter {}; });
            c.update(cx, [&](Counter&, Context<Counter>& ccx) { c.update(ccx, [](Counter&, Context<Counter>&) { }); });
        },
        "entity is already being updated.*Counter");
    // A read is refused as well, even through the context of the running update; code inside the
    // closure has to use the value reference it was given.
    EXPECT_DEATH(
        {
            TestAppContext cx;
            auto c = cx.new_entity<Counter>([](auto&) { return Counter {}; });
            c.update(cx, [&](Counter&, Context<Counter>& ccx) { (void)c.read(ccx); });
        },
        "entity read while it is being updated.*Counter");
}

TEST(Effects, NotifyRunsObserversOnceAfterTheOutermostUpdate)
{
    TestAppContext cx;
    std::vector<std::string> log;
    auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    // The observer reads count when it runs, not when notify was called, so it sees 2 and never
    // the intermediate 1.
    auto sub = cx.app().observe(counter, [&](Entity<Counter> c, App& app) { log.push_back("observed " + std::to_string(c.read(app).count)); });
    counter.update(cx, [&](Counter& value, Context<Counter>& ccx) {
        value.count = 1;
        ccx.notify();
        value.count = 2;
        ccx.notify();
        log.push_back("update ends");
    });
    // Both notify calls collapse into one observer run, and that run waits until the update
    // closure has returned.
    EXPECT_EQ(log, (std::vector<std::string> { "update ends", "observed 2" }));
    sub = {};
    counter.update(cx, [](Counter&, Context<Counter>& ccx) { ccx.notify(); });
    EXPECT_EQ(log.size(), 2u) << "dropping the subscription unsubscribes";
}

TEST(Effects, QueuedInOrderAndDeferInsideDeferRunsAfterIt)
{
    TestAppContext cx;
    std::vector<std::string> log;
    auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    auto observer = cx.new_entity<Log>([](auto&) { return Log {}; });
    auto s1 = cx.app().observe(counter, [&](auto, App&) { log.push_back("notify"); });
    auto s2 = cx.app().subscribe<int>(counter, [&](Entity<Counter>, const int& e, App&) { log.push_back("event " + std::to_string(e)); });
    // The outer update holds back all effects until its body returns, so "body" is logged first.
    // The queue then runs in the order it was filled.
    cx.update([&](App& app) {
        app.defer([&](App& app) {
            log.push_back("defer 1");
            // Queued only while "defer 1" is running, so it lands behind "defer 2", which was
            // already waiting.
            app.defer([&](App&) { log.push_back("defer in defer"); });
        });
        // This update is nested, so its end does not flush the queue. The event and the
        // notification keep their place between the two defers.
        counter.update(app, [&](Counter&, Context<Counter>& ccx) {
            ccx.emit(5);
            ccx.notify();
        });
        app.defer([&](App&) { log.push_back("defer 2"); });
        log.push_back("body");
    });
    EXPECT_EQ(log, (std::vector<std::string> { "body", "defer 1", "event 5", "notify", "defer 2", "defer in defer" }));
}

TEST(Effects, SubscriptionsBoundToAnEntityEndWithItAndDetachKeepsThem)
{
    TestAppContext cx;
    auto emitter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    struct Listener {
        std::vector<int> seen;
        Subscription sub;
    };
    auto listener = cx.new_entity<Listener>([&](Context<Listener>& lcx) {
        Listener l;
        // The subscription is stored in the entity it serves, so it ends when the listener is
        // destroyed. The handler gets the listener as self and needs no captured handle.
        l.sub = lcx.subscribe<int>(emitter, [](Listener& self, Entity<Counter>, const int& e, Context<Listener>&) { self.seen.push_back(e); });
        return l;
    });
    int detached_seen = 0;
    cx.app().subscribe<int>(emitter, [&](auto, const int&, App&) { ++detached_seen; }).detach();
    // Each call is an outermost update of its own, so its event is delivered before the call
    // returns.
    auto emit = [&](int v) { emitter.update(cx, [&](Counter&, Context<Counter>& ecx) { ecx.emit(v); }); };
    emit(1);
    emit(2);
    EXPECT_EQ(listener.read(cx).seen, (std::vector<int> { 1, 2 }));
    listener = {};
    cx.run_until_parked();
    emit(3);
    // The detached subscription has no owner to end it and counts all three events, including the
    // one sent after the listener was released.
    EXPECT_EQ(detached_seen, 3);
}

TEST(Effects, ContextObserveAndObserveReleaseRunInTheObserversContext)
{
    TestAppContext cx;
    auto source = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    struct Mirror {
        int copy { 0 };
        bool source_gone { false };
        std::vector<Subscription> subs;
    };
    auto mirror = cx.new_entity<Mirror>([&](Context<Mirror>& mcx) {
        Mirror m;
        m.subs.push_back(mcx.observe(source, [](Mirror& self, Entity<Counter> s, Context<Mirror>& c) { self.copy = s.read(c).count; }));
        // The handler receives both the observer and the source's value, which still exists at
        // that moment.
        m.subs.push_back(mcx.observe_release(source, [](Mirror& self, Counter&, Context<Mirror>&) { self.source_gone = true; }));
        return m;
    });
    source.update(cx, [](Counter& c, Context<Counter>& ccx) {
        c.count = 9;
        ccx.notify();
    });
    EXPECT_EQ(mirror.read(cx).copy, 9);
    // The subscriptions held by mirror must not keep source alive; otherwise dropping this handle
    // would not release it and source_gone would stay false.
    source = {};
    cx.run_until_parked();
    EXPECT_TRUE(mirror.read(cx).source_gone);
}

TEST(Effects, ListenersAndDeferBoundToAnEntityDoNothingOnceItIsGone)
{
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
    std::function<void(const int&, Window&, App&)> listener;
    int deferred = 0;
    counter.update(cx, [&](Counter&, Context<Counter>& ccx) {
        // Wraps a handler on the entity as a plain callable taking an event, a window and the app,
        // which can be stored and called after this update ends.
        listener = ccx.listener<int>([](Counter& self, const int& e, Window&, Context<Counter>&) { self.count += e; });
        // Runs after the update closure has returned, raising count from 0 to 1.
        ccx.defer([&](Counter& self, Context<Counter>&) { deferred = ++self.count; });
    });
    EXPECT_EQ(deferred, 1);
    // The listener's signature demands a window, so one is opened with a root view that renders
    // nothing.
    auto window = cx.open_window([&](Window&, App& app) {
        struct Root {
            AnyElement render(Window&, Context<Root>&) { return {}; }
        };
        return app.new_entity<Root>([](auto&) { return Root {}; });
    });
    listener(4, window.window(), cx);
    // The deferred call left count at 1 and the listener added 4.
    EXPECT_EQ(counter.read(cx).count, 5);
    counter = {};
    cx.run_until_parked();
    // The stored listener did not keep the counter alive, so the call finds no entity and its
    // handler is skipped.
    listener(4, window.window(), cx); // no crash, no effect
}

struct Theme {
    std::string name { "light" };
};
// Mode is not used in the body. It only makes each instantiation a distinct type, and globals are
// keyed by type.
template <typename Mode>
struct ModeState {
    int value { 0 };
};
// Is never set as a global, so the death test can ask for a type that is certain to be absent.
struct Missing { };

TEST(Globals, SetGetTryDefaultAndObserve)
{
    TestAppContext cx;
    App& app = cx.app();
    EXPECT_FALSE(app.has<Theme>());
    // try_get reports absence with a null pointer, whereas get stops the program.
    EXPECT_EQ(app.try_get<Theme>(), nullptr);
    int changes = 0;
    app.observe_global<Theme>([&](App&) { ++changes; }).detach();
    app.set(Theme { "dark" });
    EXPECT_TRUE(app.has<Theme>());
    EXPECT_EQ(app.get<Theme>().name, "dark");
    EXPECT_EQ(changes, 1);
    // Two mutable accesses within one update lead to a single notification, so changes goes from 1
    // to 2 and not to 3.
    cx.update([](App& app) {
        app.get_mut<Theme>().name = "a";
        app.get_mut<Theme>().name = "b";
    });
    EXPECT_EQ(changes, 2) << "observers run once at the end of the update";
    app.update_global<Theme>([](Theme& t, App&) { t.name = "c"; });
    EXPECT_EQ(app.get<Theme>().name, "c");
    EXPECT_EQ(changes, 3);
    // One global per mode type.
    app.get_or_default<ModeState<int>>().value = 1;
    app.get_or_default<ModeState<float>>().value = 2;
    EXPECT_EQ(app.get<ModeState<int>>().value, 1);
    EXPECT_EQ(app.get<ModeState<float>>().value, 2);
    EXPECT_EQ(app.get_or_insert<Log>([] { return Log { { "first" } }; }).lines.size(), 1u);
    // The value from the line above is kept and this builder's result is not used; otherwise the
    // size would be 2.
    EXPECT_EQ(app.get_or_insert<Log>([] { return Log { { "second", "x" } }; }).lines.size(), 1u);
}

TEST(Globals, ObserversBoundToAnEntity)
{
    TestAppContext cx;
    struct Watcher {
        std::string seen;
        Subscription sub;
    };
    auto watcher = cx.new_entity<Watcher>([](Context<Watcher>& wcx) {
        Watcher w;
        // Observing works before any Theme has been set, so the first set already reaches the
        // watcher.
        w.sub = wcx.observe_global<Theme>([](Watcher& self, Context<Watcher>& c) { self.seen = c.get<Theme>().name; });
        return w;
    });
    cx.app().set(Theme { "solarized" });
    EXPECT_EQ(watcher.read(cx).seen, "solarized");
}

TEST(GlobalsDeath, MissingRequiredGlobalNamesTheType)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestAppContext cx;
            (void)cx.app().get<Missing>();
        },
        "no state of type .*Missing exists");
    // A global follows the same rule as an entity: while update_global runs, it may be reached
    // only through the reference passed to the closure.
    EXPECT_DEATH(
        {
            TestAppContext cx;
            cx.app().set(Theme {});
            cx.app().update_global<Theme>([](Theme&, App& app) { (void)app.get<Theme>(); });
        },
        "global used while it is being updated.*Theme");
}

TEST(Entity, TypeNamesReadAsWrittenAndAreKnownWhenCompiled)
{
    // Being a static_assert, this also proves that the name is a constant expression.
    static_assert(type_name<int>() == "int");
    // Only the 12 characters up to the opening bracket are compared, because the spelling of the
    // template arguments depends on the standard library.
    EXPECT_EQ(type_name<std::vector<std::string>>().substr(0, 12), "std::vector<");
    EXPECT_EQ(type_name<App>(), "App");
}

} // namespace
