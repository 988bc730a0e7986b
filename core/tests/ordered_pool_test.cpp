// The ordered pool on its own: waiting for several results at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ordered_pool.hpp"

namespace {

// A gate per job, opened by the test in the order it chooses; `finished` tells the test that
// the job returned.
struct Gates {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> open;
    std::vector<bool> finished;

    explicit Gates(std::size_t jobs) : open(jobs, false), finished(jobs, false) { }
    void pass(std::size_t job)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return bool(open[job]); });
    }
    void finish(std::size_t job)
    {
        std::lock_guard lock(mutex);
        finished[job] = true;
        changed.notify_all();
    }
    void release_and_wait(std::size_t job)
    {
        std::unique_lock lock(mutex);
        open[job] = true;
        changed.notify_all();
        changed.wait(lock, [&] { return bool(finished[job]); });
    }
};

// Jobs that finish newest first: the wait for the oldest ones ends only once all of them
// have their results, not at the first or at a newer one, and the results come in order.
TEST(OrderedPool, WaitingForSeveralEndsWhenTheLastOfThemIsDone)
{
    constexpr std::size_t jobs = 4;
    Gates gates(jobs);
    core::OrderedPool pool(jobs, jobs);
    for (std::size_t i = 0; i < jobs; ++i)
        pool.submit([&gates, i](core::OrderedPool::Turn&) -> core::FsResult<bool> {
            gates.pass(i);
            gates.finish(i);
            return i % 2 == 0;
        });
    std::atomic<int> released { 0 };
    int released_at_return = -1;
    std::thread waiter([&] {
        pool.wait_done(3);
        released_at_return = released.load();
    });
    gates.release_and_wait(3); // newer than the ones waited for
    gates.release_and_wait(2);
    gates.release_and_wait(1);
    released = 3;
    gates.release_and_wait(0);
    waiter.join();
    EXPECT_EQ(released_at_return, 3);
    for (std::size_t i = 0; i < jobs; ++i) {
        auto result = pool.take_oldest();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, i % 2 == 0) << i;
    }
    // Nothing left to wait for: it returns at once.
    pool.wait_done(2);
}

} // namespace
