// Stopping a real child process through its pidfd, and refusing a stale identity.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/prompts/process_stop.hpp"

namespace {

using namespace app::prompts;

// The child turns into `sleep`; `_exit` is reached only if that fails and keeps the child from
// running on into the tests. The 30 seconds limit how long a leftover child can live.
pid_t sleeper()
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits for the child and reaps it. Gives the signal that ended it, or -1 if it exited by itself.
int wait_signal(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Retries up to 100 times and gives 0 if no start time could be read.
std::uint64_t started(pid_t pid)
{
    std::optional<std::uint64_t> time;
    for (int i = 0; i < 100 && !time; ++i)
        time = process_start_time(static_cast<std::uint32_t>(pid));
    return time.value_or(0);
}

TEST(StopProcess, SignalsTheListedProcess)
{
    for (auto [force, signal] : { std::pair { false, SIGTERM }, std::pair { true, SIGKILL } }) {
        pid_t pid = sleeper();
        ASSERT_GT(pid, 0);
        ListedProcess listed { static_cast<std::uint32_t>(pid), started(pid) };
        ASSERT_NE(listed.start_time, 0u);
        auto stopped = stop_listed_process(listed, force);
        // The message is built only on failure, so `error()` isn't touched on success.
        EXPECT_TRUE(stopped) << stopped.error().message();
        EXPECT_EQ(wait_signal(pid), signal);
    }
}

TEST(StopProcess, AnotherStartTimeOrAnEndedProcessIsNeverSignalled)
{
    pid_t pid = sleeper();
    ASSERT_GT(pid, 0);
    // One tick off stands for a pid that has passed to another process.
    ListedProcess stale { static_cast<std::uint32_t>(pid), started(pid) + 1 };
    auto refused = stop_listed_process(stale, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The process has changed. Refresh the list and try again.");
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0); // still running
    // Read while the child lives; after the kill and the reaping its pid no longer names it.
    ListedProcess listed { static_cast<std::uint32_t>(pid), started(pid) };
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto ended = stop_listed_process(listed, false);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message(), "The process has already exited");
    // Ids below 2, no start time, or this program: not stoppable.
    auto own = static_cast<std::uint32_t>(::getpid());
    EXPECT_FALSE(process_may_be_stopped({ 1, 5 }));
    EXPECT_FALSE(process_may_be_stopped({ 1234, 0 }));
    EXPECT_FALSE(process_may_be_stopped({ own, started(::getpid()) }));
    // With another pid given as "own", the test program counts as an ordinary process.
    EXPECT_TRUE(process_may_be_stopped({ own, started(::getpid()) }, own + 1));
}

} // namespace
