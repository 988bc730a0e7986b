// Stopping a real child process through its pidfd, and refusing a stale identity.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/commands/process_stop.hpp"

namespace {

using namespace app::commands;

// Checks stop_process against real child processes: the right identity gets the right signal, and
// a wrong or outdated one gets none. Each test forks a sleeping child here, pairs its pid with the
// start time read from the system, calls stop_process, and reaps the child with waitpid so that no
// zombie is left.
pid_t sleeper()
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_signal(pid_t pid)
{
    // Blocks until the child ends. A child that simply ran out its sleep gives -1, which equals no
    // signal and so fails the comparison.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(StopProcess, SignalsTheListedProcess)
{
    for (auto [force, signal] : { std::pair { StopForce::No, SIGTERM }, std::pair { StopForce::Yes, SIGKILL } }) {
        pid_t pid = sleeper();
        ASSERT_GT(pid, 0);
        ProcessIdentity identity { static_cast<std::uint32_t>(pid), process_start_time(pid) };
        ASSERT_TRUE(identity.start_time);
        auto stopped = stop_process(identity, force);
        EXPECT_TRUE(stopped) << stopped.error().message();
        EXPECT_EQ(wait_signal(pid), signal);
    }
}

TEST(StopProcess, AnotherStartTimeOrAnEndedProcessIsNeverSignalled)
{
    pid_t pid = sleeper();
    ASSERT_GT(pid, 0);
    // The pid is right but the start time is one off, as if the number had passed to another
    // process. Even a forced stop must refuse it.
    ProcessIdentity stale { static_cast<std::uint32_t>(pid), *process_start_time(pid) + 1 };
    auto refused = stop_process(stale, StopForce::Yes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The process has already ended");
    // With WNOHANG, waitpid returns 0 while the child has not ended, which proves that no fatal
    // signal arrived.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0); // still running
    ::kill(pid, SIGKILL);
    // Read before the child is reaped, because until then its process entry, and with it the start
    // time, still exists.
    ProcessIdentity ended { static_cast<std::uint32_t>(pid), process_start_time(pid) };
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(stop_process(ended, StopForce::No));
    // Ids below 2, no start time, or this program: not stoppable.
    EXPECT_FALSE(process_may_be_stopped({ 1, 5 }));
    // The pid is acceptable here, so the missing start time alone is the reason; the next case has
    // a correct start time but is this very process.
    EXPECT_FALSE(process_may_be_stopped({ 1234, std::nullopt }));
    EXPECT_FALSE(process_may_be_stopped({ static_cast<std::uint32_t>(::getpid()), process_start_time(::getpid()) }));
}

} // namespace
