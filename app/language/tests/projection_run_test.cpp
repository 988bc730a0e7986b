/*
 * Tests the interrupt check of a run, the writing of a request into a child's standard input, and
 * workspace globs. The pipe test spawns a real shell and writes from a second thread, while the
 * main thread reads the child's answer until end of file.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/language/projection_run.hpp"

extern char** environ;

namespace {

using namespace app::language;
using namespace std::chrono_literals;

TEST(ProjectionRun, ARunIsInterruptedAtItsDeadlineOrWhenANewerRunBegins)
{
    // The counter is shared with the state, so storing 8 later makes a run begun at 7 outdated
    // without touching the state itself.
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(7);
    base::Instant start { 1000s };
    auto state = ProjectionInterruptState::begin(generation, start);
    EXPECT_FALSE(projection_interrupt_check(state, start));
    EXPECT_FALSE(projection_interrupt_check(state, start + 249ms));
    EXPECT_TRUE(projection_interrupt_check(state, start + 250ms)) << "equal counts as reached";
    generation->store(8);
    // Only 1 ms has passed at this instant, so the deadline cannot be the cause; the change from 7
    // to 8 is.
    EXPECT_TRUE(projection_interrupt_check(state, start + 1ms));
}

TEST(ProjectionRun, TheRequestReachesTheChildAndAChildThatLeftGivesAnError)
{
    // The program ignores SIGPIPE; so does this test, as the program would.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (bool reads : { true, false }) {
        int in[2], out[2];
        // Close-on-exec keeps the raw pipe ends out of the child, while the dup2 copies at 0 and 1
        // stay open. A child that inherited in[1] would hold its own input open and never see its
        // end.
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char sh[] = "/bin/sh", c[] = "-c";
        std::string script = reads ? "wc -c" : "exit 0";
        char* argv[] = { sh, c, script.data(), nullptr };
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, sh, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (!reads)
            ::waitpid(pid, nullptr, 0); // gone before the request is written
        // 1 MiB is more than a pipe holds by default on Linux, so the write cannot finish unless
        // the child drains it meanwhile.
        std::string request(1 << 20, 'r');
        base::Result<void> result;
        // "wc -c" prints its count only at end of input, so the call has to close the descriptor
        // it is given, or the read loop below would never end.
        std::thread writer([&] { result = write_projection_request(request, base::Fd(in[1])); });
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        // The join comes before any look at result, which the writer thread assigns.
        writer.join();
        ::close(out[0]);
        if (reads) {
            ::waitpid(pid, nullptr, 0);
            EXPECT_TRUE(result) << result.error().chain();
            EXPECT_EQ(std::stoul(answer), request.size());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().chain(), "Broken pipe (os error 32)");
        }
    }
    std::signal(SIGPIPE, previous);
}

TEST(WorkspaceGlobs, PatternsAreCaseSensitiveAndStarsStayWithinAFolder)
{
    EXPECT_TRUE(has_glob_metacharacters("docs/*.md"));
    EXPECT_TRUE(has_glob_metacharacters("{a,b}"));
    EXPECT_FALSE(has_glob_metacharacters("package.json"));
    EXPECT_FALSE(compile_workspace_glob("docs/[a"));
    auto glob = compile_workspace_glob("docs/*.md");
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob->matches("docs/intro.md"));
    EXPECT_FALSE(glob->matches("docs/guide/intro.md"));
    EXPECT_FALSE(glob->matches("DOCS/intro.md"));
}

} // namespace
