// Tasks, cancellation, virtual-time timers, background work, shared results and channels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// Reports its own destruction through the pointer, so the bool must outlive it. Brace
// initialisation in place makes no temporary; a destroyed copy would set the bool too early.
struct Flag {
    bool* dropped;
    ~Flag() { *dropped = true; }
};

TEST(Task, SpawnedTaskRunsFromTheLoopAndKeepsItsCapturesAlive)
{
    TestAppContext cx;
    auto text = std::make_shared<std::string>("captured");
    std::vector<std::string> log;
    // A lambda coroutine reads its captures from the closure object, not from its frame. The
    // closure therefore has to stay alive across suspensions, which is what this test checks.
    auto task = cx.app().spawn([text, &log](AsyncApp&) -> Task<int> {
        log.push_back("start");
        co_await timer(10ms);
        log.push_back(*text); // the capture outlives the first suspension
        co_return 42;
    });
    // Leaves the copy in the closure as the string's only owner.
    text.reset();
    EXPECT_TRUE(log.empty()) << "spawn only schedules";
    // Runs whatever is ready but does not move the virtual clock, so the task stops at its 10 ms
    // timer.
    cx.run_until_parked();
    EXPECT_EQ(log, std::vector<std::string> { "start" });
    cx.advance_clock(10ms);
    EXPECT_EQ(log, (std::vector<std::string> { "start", "captured" }));
    ASSERT_TRUE(task.is_ready());
    EXPECT_EQ(task.take(), 42);
}

TEST(Task, DroppingTheHandleCancelsAtTheSuspensionAndDestroysTheFrame)
{
    TestAppContext cx;
    bool after_timer = false;
    bool frame_local_dropped = false;
    {
        auto task = cx.app().spawn([&](AsyncApp&) -> Task<void> {
            // Lives in the coroutine frame, so its destructor shows when the frame is destroyed.
            Flag flag { &frame_local_dropped };
            co_await timer(1s);
            after_timer = true;
        });
        cx.run_until_parked();
        EXPECT_FALSE(frame_local_dropped);
    }
    // Destruction happens with the handle itself; the loop has not run in between.
    EXPECT_TRUE(frame_local_dropped);
    // Moves past the 1 s deadline to show that the expired timer resumes nothing.
    cx.advance_clock(2s);
    EXPECT_FALSE(after_timer);
}

TEST(Task, ReplacingAStoredTaskCancelsTheOldOne)
{
    TestAppContext cx;
    std::vector<int> fired;
    Task<void> slot;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop variable changes before the timer could fire.
        slot = cx.app().spawn([&fired, i](AsyncApp&) -> Task<void> {
            co_await timer(100ms);
            fired.push_back(i);
        });
        // Half the timer's length, so each task is replaced before it fires. Task 0 is due at 100
        // ms but replaced at 50, task 1 is due at 150 but replaced at 100, and task 2 survives to
        // fire at 200.
        cx.advance_clock(50ms);
    }
    cx.advance_clock(1s);
    EXPECT_EQ(fired, std::vector<int> { 2 });
}

TEST(Task, DetachedTaskRunsToItsEndAndIsCancelledWithTheApp)
{
    bool done = false;
    bool dropped = false;
    {
        TestAppContext cx;
        cx.app().spawn([&](AsyncApp&) -> Task<void> {
            co_await timer(1s);
            done = true;
        }).detach();
        cx.app().spawn([&](AsyncApp&) -> Task<void> {
            Flag flag { &dropped };
            // Far beyond the 1 s that the test advances, so this task is still suspended when the
            // app is destroyed.
            co_await timer(1h);
        }).detach();
        cx.advance_clock(1s);
        EXPECT_TRUE(done);
        EXPECT_FALSE(dropped);
    }
    // Destroying the app also destroys the frames of detached tasks. The bools are declared
    // outside the block so that this late write has a valid target.
    EXPECT_TRUE(dropped);
}

TEST(Task, ATaskCanDropItsOwnHandleWhileRunning)
{
    TestAppContext cx;
    struct Owner {
        Task<void> task;
        int steps { 0 };
    };
    auto owner = cx.new_entity<Owner>([](auto&) { return Owner {}; });
    owner.update(cx, [](Owner& o, Context<Owner>& ocx) {
        // The task gets a weak handle to its owner. A strong one would form a cycle, as the owner
        // stores the task.
        o.task = ocx.spawn([](WeakEntity<Owner> self, AsyncApp& app) -> Task<void> {
            (void)app.update(self, [](Owner& o, Context<Owner>&) {
                ++o.steps;
                o.task = {}; // cancels this very task; it stops at its next suspension
            });
            // The cancelled task ends at this suspension, so the second increment is not reached
            // and steps stays at 1.
            co_await timer(1ms);
            (void)app.update(self, [](Owner& o, Context<Owner>&) { ++o.steps; });
        });
    });
    cx.advance_clock(10ms);
    EXPECT_EQ(owner.read(cx).steps, 1);
}

// The parameters are taken by value, so they are copied into the frame and are still valid after
// the timer.
Task<int> add_later(int a, int b)
{
    co_await timer(5ms);
    co_return a + b;
}

TEST(Task, AwaitingTasksReadyValuesAndYield)
{
    TestAppContext cx;
    std::vector<std::string> order;
    auto task = cx.app().spawn([&](AsyncApp&) -> Task<int> {
        int ready = co_await Task<int>::ready(1);
        int later = co_await add_later(2, 3);
        order.push_back("before yield");
        co_await yield_now();
        order.push_back("after yield");
        co_return ready + later;
    });
    // Its timer falls due at the same instant as the one inside add_later, so both tasks have work
    // at 5 ms.
    auto other = cx.app().spawn([&](AsyncApp&) -> Task<void> {
        co_await timer(5ms);
        order.push_back("other");
        co_return;
    });
    cx.advance_clock(5ms);
    // The ready task gives 1 and add_later gives 2 + 3, so the sum is 6.
    EXPECT_EQ(task.take(), 6);
    // Yielding let the other task go first. Only the last entry is checked, so the order of
    // "other" and "before yield" is left open.
    EXPECT_EQ(order.back(), "after yield");
}

TEST(Timers, FireAtTheirOwnVirtualInstants)
{
    TestAppContext cx;
    Instant start = cx.now();
    std::vector<std::pair<std::string, Duration>> fired;
    auto make = [&](std::string name, Duration d) {
        // name and d are parameters of make and would dangle once it returns, so they are copied.
        // fired and start belong to the test and can be captured by reference.
        return cx.app().spawn([&, name, d](AsyncApp& app) -> Task<void> {
            co_await timer(d);
            // Records the clock at the moment of firing. One 950 ms advance must still show 16, 33
            // and 900 ms, not 950 for each.
            fired.emplace_back(name, app.now() - start);
        });
    };
    // Exact times matter: 0.9 s fires and 1 s does not, when 0.95 s has passed.
    auto a = make("16ms", 16'000'000ns);
    auto b = make("33ms", 33ms);
    auto c = make("0.9s", 900ms);
    auto d = make("1s", 1s);
    auto e = make("15s", 15s);
    // Starts all five tasks at the start instant, so their timers count from there.
    cx.run_until_parked();
    cx.advance_clock(950ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(std::string("16ms"), Duration(16ms)));
    EXPECT_EQ(fired[1], std::make_pair(std::string("33ms"), Duration(33ms)));
    EXPECT_EQ(fired[2], std::make_pair(std::string("0.9s"), Duration(900ms)));
    cx.advance_clock(50ms);
    EXPECT_EQ(fired.size(), 4u);
    cx.advance_clock(14s);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired[4].second, Duration(15s));
}

TEST(Timers, ARepeatingLoopStepsThroughVirtualTimeAndTimerAtUsesAnInstant)
{
    TestAppContext cx;
    int ticks = 0;
    auto loop = cx.app().spawn([&](AsyncApp&) -> Task<void> {
        // Has no exit of its own; the loop ends when the task handle is dropped.
        while (true) {
            co_await timer(33ms);
            ++ticks;
        }
    });
    cx.advance_clock(1s);
    // Each new timer counts from the instant the last one fired. 30 ticks take 990 ms and the 31st
    // would need 1023 ms.
    EXPECT_EQ(ticks, 30);
    bool at = false;
    Instant deadline = cx.now() + 250ms;
    auto t = cx.app().spawn([&, deadline](AsyncApp&) -> Task<void> {
        co_await timer_at(deadline);
        at = true;
    });
    cx.advance_clock(249ms);
    EXPECT_FALSE(at);
    cx.advance_clock(1ms);
    EXPECT_TRUE(at);
}

TEST(Background, WorkRunsOnThePoolAndTheResultIsAwaitedOnTheUiThread)
{
    TestAppContext cx;
    std::vector<std::string> log;
    auto task = cx.app().spawn([&](AsyncApp& app) -> Task<std::string> {
        // The work is a plain function, not a coroutine. log is touched only by the awaiting task,
        // so it needs no lock.
        auto work = app.background_spawn([] { return std::string("computed"); });
        log.push_back("waiting");
        std::string value = co_await work;
        log.push_back("got " + value);
        co_return value;
    });
    // Drives the loop until the task has finished, then hands over its result.
    EXPECT_EQ(cx.block_on(task), "computed");
    EXPECT_EQ(log, (std::vector<std::string> { "waiting", "got computed" }));
    // A dropped background task discards its result.
    bool ran = false;
    {
        auto dropped = cx.app().background_spawn([&] { ran = true; });
    }
    cx.run_until_parked();
    // Unlike a dropped coroutine task, background work still runs after its handle is gone.
    EXPECT_TRUE(ran);
}

TEST(Shared, ManyAwaitOneResult)
{
    TestAppContext cx;
    int loads = 0;
    // The result reveals repeated work: one run gives 100, a second would give 200.
    Shared<int> shared(cx.app().background_spawn([&] { return ++loads * 100; }));
    std::vector<int> seen;
    auto a = cx.app().spawn([&, shared](AsyncApp&) -> Task<void> { seen.push_back(co_await shared); });
    // co_await binds tighter than +, so this adds 1 to the shared result and stores 101.
    auto b = cx.app().spawn([&, shared](AsyncApp&) -> Task<void> { seen.push_back(co_await shared + 1); });
    EXPECT_FALSE(shared.is_ready());
    cx.run_until_parked();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(seen, (std::vector<int> { 100, 101 }));
    // The pointer is checked first because the next line dereferences it.
    ASSERT_NE(shared.get(), nullptr);
    EXPECT_EQ(*shared.get(), 100);
}

TEST(Channels, ReceivesFromAnotherThreadWakeTheLoop)
{
    TestAppContext cx;
    auto [tx, rx] = base::channel<int>();
    std::vector<int> received;
    bool closed = false;
    auto task = cx.app().spawn([&, rx = std::make_shared<base::Receiver<int>>(std::move(rx))](AsyncApp&) -> Task<void> {
        // An empty result means that the channel is closed and drained, which ends the loop.
        while (auto value = co_await recv(*rx))
            received.push_back(*value);
        closed = true;
    });
    // Parks the task on the empty channel first, so the sends have to wake a waiting receiver.
    cx.run_until_parked();
    // The only sender moves into the thread's closure, so it is destroyed with the closure and
    // closes the channel.
    std::thread worker([tx = std::move(tx)] {
        for (int i = 1; i <= 3; ++i)
            tx.send(i);
    });
    worker.join();
    cx.run_until_parked();
    EXPECT_EQ(received, (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE(closed) << "the last sender went away";
}

TEST(Post, RunsOnTheUiThreadAndDoesNothingOnceTheAppIsGone)
{
    // Declared outside the block so that it outlives the app it posts to.
    Poster poster;
    {
        TestAppContext cx;
        poster = cx.app().poster();
        int ran = 0;
        std::thread other([&] { cx.app().post([&](App&) { ++ran; }); });
        other.join();
        // The other thread has finished, yet nothing has run: post only queues the callback until
        // this thread runs the loop.
        EXPECT_EQ(ran, 0);
        cx.run_until_parked();
        EXPECT_EQ(ran, 1);
    }
    // The callback must be dropped, not run; calling it would fail the test.
    poster.post([](App&) { FAIL(); });
}

} // namespace
