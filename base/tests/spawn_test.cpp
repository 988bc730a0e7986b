#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

base::SpawnOptions shell(std::string script)
{
    base::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-c", std::move(script) };
    return options;
}

std::string captured_out(base::SpawnOptions options, std::string_view input = {})
{
    auto run = base::run_captured(std::move(options), input, 20s);
    EXPECT_TRUE(run) << (run ? "" : run.error().chain());
    return run ? run->out : std::string();
}

// True once /proc has no live process `pid` (gone, or a zombie someone else must reap).
bool gone_within(pid_t pid, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(Spawn, ExitCodesAndSignalsAreReported)
{
    struct Case {
        const char* script;
        base::ExitStatus status;
    } cases[] = {
        { "exit 0", { 0, 0 } },
        { "exit 3", { 3, 0 } },
        { "kill -TERM $$", { -1, SIGTERM } },
        { "kill -KILL $$", { -1, SIGKILL } },
    };
    for (const auto& c : cases) {
        auto child = base::spawn(shell(c.script));
        ASSERT_TRUE(child) << child.error().chain();
        EXPECT_EQ(child->wait(), c.status) << c.script;
    }
}

TEST(Spawn, PipesCarryInputOutputAndErrorApart)
{
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + i / 4096 % 26);
    // Both directions at once and larger than a pipe holds: a writer that blocks would hang.
    auto run = base::run_captured(shell("cat; echo done >&2"), big, 20s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status, (base::ExitStatus { 0, 0 }));
    EXPECT_EQ(run->out, big);
    EXPECT_EQ(run->err, "done\n");
}

TEST(Spawn, EnvironmentAndWorkingFolderAreTheChildsOwn)
{
    base::testing::TempDir dir;
    auto options = shell("echo \"$OSTREL_SPAWN_SET:${OSTREL_SPAWN_GONE-unset}\"; pwd");
    options.env["OSTREL_SPAWN_SET"] = "value with blanks";
    options.env["OSTREL_SPAWN_GONE"] = std::nullopt;
    ::setenv("OSTREL_SPAWN_GONE", "inherited", 1);
    options.cwd = dir.path();
    std::string out = captured_out(options);
    ::unsetenv("OSTREL_SPAWN_GONE");
    EXPECT_EQ(out, "value with blanks:unset\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Spawn, ABareNameIsFoundOnThePath)
{
    base::SpawnOptions options;
    options.program = "echo";
    options.args = { "found" };
    EXPECT_EQ(captured_out(options), "found\n");
}

TEST(Spawn, ChildGetsOnlyItsStandardDescriptors)
{
    // A descriptor someone opened without close-on-exec, as libraries do.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    auto out = captured_out(shell("test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo open || echo closed"));
    ::close(leaked);
    EXPECT_EQ(out, "closed\n");

    // A second child must not hold the first one's input open: the first sees its end.
    auto first = base::spawn(shell("cat >/dev/null"));
    ASSERT_TRUE(first);
    auto second = base::spawn(shell("sleep 30"));
    ASSERT_TRUE(second);
    first->stdin_fd().reset();
    EXPECT_TRUE(first->wait_for(10s)) << "the first child never saw the end of its input";
}

TEST(Spawn, WritingToAChildThatEndedFailsInsteadOfEndingTheProgram)
{
    auto child = base::spawn(shell("exit 0"));
    ASSERT_TRUE(child);
    child->wait();
    auto wrote = base::write_all(child->stdin_fd().get(), std::string(100000, 'x'));
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().code, EPIPE);

    // The child itself starts with SIGPIPE at its default, not ignored as here.
    base::SpawnOptions status;
    status.program = "/bin/grep";
    status.args = { "^SigIgn", "/proc/self/status" };
    std::string line = captured_out(status);
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    auto ignored = std::stoull(line.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Spawn, AChildThatGoesUnwaitedIsKilledAndReaped)
{
    pid_t pid = -1;
    {
        auto child = base::spawn(shell("sleep 30"));
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "still our child: not reaped";
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

    // One that ended by itself is reaped all the same, not left a zombie.
    {
        auto child = base::spawn(shell("exit 0"));
        ASSERT_TRUE(child);
        pid = child->pid();
        child->stdout_fd().reset();
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

    // Moved from, the new owner reaps it once.
    auto child = base::spawn(shell("sleep 30"));
    ASSERT_TRUE(child);
    base::Child owner = std::move(*child);
    owner = base::Child();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Spawn, WaitingIsBoundedAndKillEndsTheChild)
{
    auto child = base::spawn(shell("sleep 30"));
    ASSERT_TRUE(child);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->wait_for(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    ASSERT_TRUE(child->kill(SIGTERM));
    auto status = child->wait_for(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
    // Once reaped its pid is no longer ours to signal.
    EXPECT_TRUE(child->kill(SIGKILL));
}

TEST(Spawn, ANewGroupTakesTheGrandchildrenAlong)
{
    auto options = shell("sleep 30 & echo $!; wait");
    options.group = base::ProcessGroup::New;
    auto child = base::spawn(options);
    ASSERT_TRUE(child);
    std::string line;
    char c;
    while (read(child->stdout_fd().get(), &c, 1) == 1 && c != '\n')
        line += c;
    pid_t grandchild = std::stoi(line);
    child->kill_and_reap();
    EXPECT_TRUE(gone_within(grandchild, 10s));
}

TEST(Spawn, AStartThatFailsSaysWhyAndLeaksNothing)
{
    base::testing::TempDir dir;
    auto not_executable = dir.write("plain.txt", "text");
    std::size_t before = open_descriptors();
    struct Case {
        std::filesystem::path program;
        std::filesystem::path cwd;
        std::string message;
    } cases[] = {
        { dir / "missing", {}, "Could not start " + (dir / "missing").string() },
        { not_executable, {}, "Could not start " + not_executable.string() },
        { "ostrel-no-such-program", {}, "Could not start ostrel-no-such-program" },
        { "/bin/true", dir / "no-folder", "Could not start /bin/true" },
    };
    for (const auto& c : cases) {
        base::SpawnOptions options;
        options.program = c.program;
        options.cwd = c.cwd;
        auto child = base::spawn(options);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().message(), c.message);
        EXPECT_EQ(child.error().messages().size(), 2u) << "the system's reason follows";
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a failed start left a child";
}

TEST(Spawn, ACapturedRunIsKilledAtItsDeadline)
{
    auto started = std::chrono::steady_clock::now();
    auto run = base::run_captured(shell("echo begun; exec sleep 30"), {}, 200ms);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->status.signal, SIGKILL);
    EXPECT_EQ(run->out, "begun\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Spawn, ACapturedRunEndsWhenAskedToStopAndANewSessionLeavesTheTerminal)
{
    // The child leads a session of its own, so it has no controlling terminal.
    base::SpawnOptions own = shell("set -- $(sed 's/.*) //' /proc/$$/stat); echo \"$4 $5\"; echo $$");
    own.group = base::ProcessGroup::NewSession;
    std::string out = captured_out(std::move(own));
    std::string pid = out.substr(out.find('\n') + 1);
    pid.pop_back();
    EXPECT_EQ(out, pid + " 0\n" + pid + "\n");

    base::testing::TempDir dir;
    auto started = dir / "started";
    base::SpawnOptions hang = shell("touch '" + started.string() + "'; exec sleep 30");
    hang.group = base::ProcessGroup::NewSession;
    auto begin = std::chrono::steady_clock::now();
    auto run = base::run_captured(std::move(hang), {}, 60s, [&] { return std::filesystem::exists(started); });
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->stopped);
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

TEST(Spawn, StandardStreamsCanBeNullOrADescriptorOfOurs)
{
    base::testing::TempDir dir;
    auto path = dir / "out.txt";
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    auto options = shell("cat; echo written; echo hidden >&2");
    options.in = base::Stdio::null();
    options.out = base::Stdio::descriptor(file);
    options.err = base::Stdio::null();
    auto child = base::spawn(options);
    ::close(file);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->stdin_fd());
    EXPECT_FALSE(child->stdout_fd());
    EXPECT_EQ(child->wait(), (base::ExitStatus { 0, 0 }));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "written\n");
}

} // namespace
