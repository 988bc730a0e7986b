#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "base/content_hash.hpp"
#include "base/io.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

struct Pipe {
    base::Fd read;
    base::Fd write;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = base::Fd(fds[0]);
        write = base::Fd(fds[1]);
    }
};

// A timer that interrupts blocking calls of this thread every millisecond while it lives.
struct Interruptions {
    struct sigaction previous {};
    Interruptions()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        action.sa_flags = 0; // no SA_RESTART: blocked reads and writes return EINTR
        ::sigaction(SIGALRM, &action, &previous);
        itimerval every { { 0, 1000 }, { 0, 1000 } };
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions()
    {
        itimerval off {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &previous, nullptr);
    }
};

// Runs `body` on a thread that never takes the timer's signal.
std::thread quiet_thread(std::function<void()> body)
{
    sigset_t alarm, old;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, &old);
    std::thread thread(std::move(body));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

TEST(Io, LoopsCarryOnAfterSignalsAndShortTransfers)
{
    std::string payload(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 % 251);

    // The reader is slow to start, so the writer blocks on a full pipe and is interrupted.
    Pipe pipe;
    std::string received;
    auto reader = quiet_thread([&] {
        std::this_thread::sleep_for(30ms);
        received = base::read_all(pipe.read.get()).value();
    });
    {
        Interruptions interruptions;
        auto written = base::write_all(pipe.write.get(), payload);
        EXPECT_TRUE(written) << written.error().code;
        pipe.write.reset();
    }
    reader.join();
    EXPECT_EQ(received, payload);

    // The other way round: the reader waits on an empty pipe and is interrupted.
    Pipe back;
    auto writer = quiet_thread([&] {
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(base::write_all(back.write.get(), "late bytes"));
        back.write.reset();
    });
    std::string got(64, '\0');
    std::size_t n = 0;
    {
        Interruptions interruptions;
        n = base::read_full(back.read.get(), got.data(), got.size()).value();
    }
    writer.join();
    EXPECT_EQ(got.substr(0, n), "late bytes"); // short: the data ended first

    // A write call that takes a few bytes at a time, then one that takes nothing.
    static std::string sink;
    sink.clear();
    base::WriteCall trickle = [](int, const void* data, std::size_t count) -> ssize_t {
        std::size_t n = std::min<std::size_t>(count, 3);
        sink.append(static_cast<const char*>(data), n);
        return ssize_t(n);
    };
    EXPECT_TRUE(base::write_all(-1, "in small pieces", trickle));
    EXPECT_EQ(sink, "in small pieces");
    base::WriteCall stuck = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    EXPECT_EQ(base::write_all(-1, "x", stuck).error().code, EIO);
}

TEST(Io, FailuresKeepTheirErrnoAndReadAsOsErrors)
{
    auto bad = base::read_all(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EBADF);
    EXPECT_EQ(base::Error(bad.error()).message(), "Bad file descriptor (os error 9)");

    // A peer that went away is an error, not a SIGPIPE that ends the program.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    base::Fd mine(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(base::send_all(mine.get(), "anyone there?").error().code, EPIPE);
}

TEST(Io, FdClosesOnceThroughItsOwnCall)
{
    static std::vector<int> closed;
    closed.clear();
    base::CloseCall record = [](int fd) {
        closed.push_back(fd);
        errno = EIO;
        return fd == 41 ? -1 : 0;
    };
    {
        base::Fd a(40, record);
        base::Fd b(std::move(a));
        EXPECT_FALSE(a);
        base::Fd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), 40);
        base::Fd kept(42, record);
        EXPECT_EQ(kept.release(), 42);
        base::Fd failing(41, record);
        auto result = failing.close_checked();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, EIO);
        EXPECT_FALSE(failing);
    }
    EXPECT_EQ(closed, (std::vector<int> { 41, 40 }));
}

TEST(ContentHash, OfBytesAndOfTheRestOfAnOpenFile)
{
    auto hash = base::content_hash("hello");
    EXPECT_EQ(hash.len, 5u);
    EXPECT_EQ(hash.digest, base::sha256("hello"));
    EXPECT_NE(base::content_hash("hellp"), hash);

    base::testing::TempDir dir;
    std::string big(200000, 'q');
    auto path = dir.write("f", "skip" + big);
    base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(fd.get(), 4, SEEK_SET), 4);
    EXPECT_EQ(base::content_hash_of_fd(fd.get()).value(), base::content_hash(big));
    EXPECT_EQ(base::content_hash_of_fd(-1).error().message(), "Bad file descriptor (os error 9)");
}

} // namespace
