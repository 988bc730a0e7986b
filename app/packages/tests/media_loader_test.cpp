/*
 * Checks that a loader starts its threads on the first load, runs three loads at once, and answers
 * each load even after it is closed. Jobs block in a shared gate, which lets the test look at the
 * loader while they are held. The completion callbacks put results into promises, and the test
 * thread reads them through the matching futures. The gate must be opened before the results of
 * held jobs are read.
 */
#include "app/packages/media_loader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using app::packages::MediaLoader;

// A gate the jobs wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open { false };
    int waiting { 0 };
    // The arrival is counted before the wait and never taken back, so the count is of all jobs
    // that ever arrived, not of those still blocked.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    // Returns false after ten seconds, so a loader that starts too few jobs fails the test instead
    // of hanging it.
    bool wait_for_waiting(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(MediaLoader, StartsOnFirstUseAndRunsAtMostThreeLoadsAtOnceEachAnsweredOnce)
{
    MediaLoader loader;
    EXPECT_EQ(loader.workers(), 0u) << "no thread before the first load";
    Gate gate;
    std::atomic<int> running { 0 }, most { 0 };
    // A promise throws when set twice, so these also catch a load that is answered more than once.
    std::vector<std::promise<base::Result<int>>> answers(8);
    std::vector<std::future<base::Result<int>>> results;
    for (auto& a : answers)
        results.push_back(a.get_future());
    for (int i = 0; i < 8; ++i)
        loader.submit<int>(
            [&, i]() -> base::Result<int> {
                int now = ++running;
                // Raises the maximum without a lock. A failed exchange reloads the current value
                // into seen, so a job with now = 2 stops trying once another has stored 3.
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) { }
                gate.pass();
                --running;
                if (i == 5)
                    return base::fail("Unsupported media URL");
                return i * 10;
            },
            [&, i](base::Result<int> r) { answers[i].set_value(std::move(r)); });
    ASSERT_TRUE(gate.wait_for_waiting(3));
    EXPECT_EQ(loader.workers(), 3u);
    gate.release();
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(results[i].wait_for(std::chrono::seconds(10)), std::future_status::ready) << i;
        auto r = results[i].get();
        if (i == 5)
            EXPECT_EQ(r.error().message(), "Unsupported media URL");
        else
            EXPECT_EQ(r.value(), i * 10);
    }
    EXPECT_EQ(most.load(), 3);
}

TEST(MediaLoader, QueuedAndLaterLoadsOfAClosedLoaderAnswerThatItIsClosed)
{
    MediaLoader loader;
    Gate gate;
    std::vector<std::promise<base::Result<int>>> answers(5);
    std::vector<std::future<base::Result<int>>> results;
    for (auto& a : answers)
        results.push_back(a.get_future());
    for (int i = 0; i < 4; ++i)
        loader.submit<int>(
            [&gate, i]() -> base::Result<int> {
                gate.pass();
                return i;
            },
            [&answers, i](base::Result<int> r) { answers[i].set_value(std::move(r)); });
    ASSERT_TRUE(gate.wait_for_waiting(3));
    // Three jobs are still held at the gate here, so closing must return without waiting for them.
    loader.close();
    ASSERT_EQ(results[3].wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the queued load is answered";
    EXPECT_EQ(results[3].get().error().message(), "Media loader is closed");
    loader.submit<int>(
        [] { return base::Result<int>(7); }, [&](base::Result<int> r) { answers[4].set_value(std::move(r)); });
    EXPECT_EQ(results[4].get().error().message(), "Media loader is closed");
    gate.release();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(results[i].get().value(), i) << "loads already running finish";
}

} // namespace
