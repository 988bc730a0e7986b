/*
 * Runs small steps through run_remote, which blocks the calling thread until the step completes,
 * its deadline passes or its cancel flag is set. A step receives a loop for timers and descriptor
 * watches, and a completion that carries either a value or an error back to the caller. The tests
 * cover both outcomes, a flag set beforehand, a wait cut short with its abort hook, and a nested
 * wait from the runtime's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "remote/api/runtime.hpp"

namespace {

using namespace remote_api;
using namespace std::chrono_literals;

TEST(RemoteRuntime, AStepCompletesOnAWorkerNamedForIt)
{
    core::CancelFlag cancel;
    auto name = run_remote<std::string>(cancel, [](RemoteLoop& loop, StepCompletion<std::string> done) {
        // Complete later from a timer, as a protocol client completes from its events.
        loop.after(10ms, [done] {
            // The name is read inside the timer callback, so it is that of the thread running the
            // loop, not of the test's thread.
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            done.complete(std::string(buffer));
        });
    });
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, "ostrel-remote");

    auto failed = run_remote<int>(cancel, [](RemoteLoop&, StepCompletion<int> done) { done.complete(base::fail("No such file")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "No such file");
}

TEST(RemoteRuntime, ASetFlagFailsAtOnceWithoutStartingTheStep)
{
    core::CancelFlag cancel;
    cancel.set();
    std::atomic<bool> started { false };
    auto result = run_remote<int>(cancel, [&](RemoteLoop&, StepCompletion<int> done) {
        started = true;
        done.complete(1);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Remote operation cancelled");
    // Leaves a step that was queued by mistake time to run and set the flag before it is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(started);
}

// A step that waits on a descriptor nobody writes: only the deadline or the flag ends it.
struct SilentPeer {
    int fds[2] {};
    SilentPeer() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~SilentPeer()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(RemoteRuntime, TheDeadlineAndTheFlagEndAWaitingStepAndItsAbortHookRuns)
{
    for (bool by_flag : { false, true }) {
        SilentPeer peer;
        core::CancelFlag cancel;
        std::atomic<bool> aborted { false };
        // Starts as true so that only the hook's refused complete() can turn it false.
        std::atomic<bool> late_taken { true };
        auto start = [&](RemoteLoop& loop, StepCompletion<int> done) {
            loop.watch(peer.fds[0], POLLIN, [done](short) { done.complete(1); });
            // The descriptor is copied into the hook, while the two atomics are held by reference
            // and must outlive it.
            done.on_abort([&, &loop = loop, fd = peer.fds[0], done] {
                loop.unwatch(fd);
                // Stored before `aborted`, so once the test sees `aborted` set, this result is
                // already there to read.
                late_taken = done.complete(2);
                aborted = true;
            });
        };
        std::thread setter;
        if (by_flag)
            setter = std::thread([cancel] {
                std::this_thread::sleep_for(100ms);
                cancel.set();
            });
        auto began = std::chrono::steady_clock::now();
        // Only one limit can end each run: with the flag set after 100 ms the deadline is 60 s
        // away, and without it nothing but the 200 ms deadline applies.
        auto result = run_remote<int>(cancel, start, by_flag ? 60s : 200ms);
        auto took = std::chrono::steady_clock::now() - began;
        // Joined before the first ASSERT, which returns from the test on failure: destroying a
        // thread that is still joinable would terminate the program.
        if (setter.joinable())
            setter.join();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), by_flag ? "Remote operation cancelled" : "Remote server timed out");
        EXPECT_GE(took, by_flag ? 100ms : 200ms);
        // Noticed within a poll of the flag, with room for a loaded machine.
        EXPECT_LT(took, 5s);
        // run_remote may return before the hook has run, so this waits up to 500 × 10 ms for it,
        // which also keeps the locals it refers to alive meanwhile.
        for (int i = 0; i < 500 && !aborted; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(aborted);
        EXPECT_FALSE(late_taken) << "a result after the caller gave up is dropped";
    }
}

TEST(RemoteRuntime, WaitingOnARuntimeThreadIsRefused)
{
    core::CancelFlag cancel;
    auto outer = run_remote<std::string>(cancel, [cancel](RemoteLoop&, StepCompletion<std::string> done) {
        // This call is made on the runtime's thread, where blocking would hold up the very loop
        // that runs the outer step. It has to fail at once instead.
        auto inner = run_remote<int>(cancel, [](RemoteLoop&, StepCompletion<int> d) { d.complete(1); });
        // The inner error's text travels as the outer step's successful value, so the outer run
        // succeeds and the message can be compared below.
        done.complete(inner ? std::string("ran") : inner.error().message());
    });
    ASSERT_TRUE(outer);
    EXPECT_EQ(*outer, "A remote step was waited for on the remote runtime's own thread");
}

} // namespace
