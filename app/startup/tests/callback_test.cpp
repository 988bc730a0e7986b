#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/startup/callback.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::run_process;
using base::testing::TempDir;

const fs::path ostrel_exe = OSTREL_EXE;
using Outcome = app::startup::ForwardOutcome;

TEST(CallbackUrl, Validation)
{
    struct Case {
        std::string text;
        bool valid;
        std::string extension = {};
        std::string url = {};
        std::optional<std::string> route = {};
    } cases[] = {
        { "ostrel://publisher.name/path?a=1&_ostrelRoute=auth/done&b=2#frag", true, "publisher.name",
          "ostrel://publisher.name/path?a=1&b=2#frag", "auth/done" },
        { "ostrel://pub.name/x?_ostrelRoute=r", true, "pub.name", "ostrel://pub.name/x", "r" },
        { "ostrel://pub.name/x#frag?_ostrelRoute=r", true, "pub.name", "ostrel://pub.name/x#frag?_ostrelRoute=r" },
        { "ostrel://pub.name/x?&&a", true, "pub.name", "ostrel://pub.name/x?&&a" },
        { "OSTREL://Pub.Name/x", true, "pub.name", "OSTREL://Pub.Name/x" },
        { "ostrel://pub_1.na-me", true, "pub_1.na-me", "ostrel://pub_1.na-me" },
        { "ostrel://pub.name:/x", true, "pub.name", "ostrel://pub.name:/x" },
        { "ostrel://pub.name/x?_ostrelRoute=", false },
        { "ostrel://pub.name/x?_ostrelRoute=a&_ostrelRoute=b", false },
        { "ostrel://extension/x", false },
        { "ostrel://pub.name:8080/x", false },
        { "ostrel://user@pub.name/x", false },
        { "ostrel://:secret@pub.name/x", false },
        { "ostrel://pub+x.name/x", false },
        { "ostrel://pub%41.name/x", false },
        { "ostrel:plainword", false },
        { "ostrel:/pub.name/x", false },
        { "other://pub.name/x", false },
        { "ostrel://pub.name/a\tb", false },
        { "ostrel://pub.name/\xC2\x85", false }, // C1 control
        { "ostrel://pub.name:99999/", false },
        { "ostrel://pub.name/\xff", false },
    };
    for (const auto& c : cases) {
        auto r = app::startup::validate_callback_url(c.text);
        ASSERT_EQ(r.has_value(), c.valid) << c.text;
        if (!r)
            continue;
        EXPECT_EQ(r->extension, c.extension) << c.text;
        EXPECT_EQ(r->url, c.url) << c.text;
        EXPECT_EQ(r->route, c.route) << c.text;
    }

    std::string prefix = "ostrel://pub.name/";
    std::string longest = prefix + std::string(app::startup::max_callback_url_bytes - prefix.size(), 'a');
    EXPECT_TRUE(app::startup::validate_callback_url(longest));
    EXPECT_FALSE(app::startup::validate_callback_url(longest + "a"));
}

void clear_pending() { app::startup::lock_pending_urls()->entries.clear(); }

TEST(CallbackUrl, QueueHoldsAtMost32)
{
    clear_pending();
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(app::startup::queue_callback_url("ostrel://pub.name/" + std::to_string(i)));
    EXPECT_FALSE(app::startup::queue_callback_url("ostrel://pub.name/33"));
    EXPECT_FALSE(app::startup::queue_callback_url("ostrel://invalid"));
    auto queue = app::startup::lock_pending_urls();
    ASSERT_EQ(queue->entries.size(), 32u);
    EXPECT_EQ(queue->entries.front().url, "ostrel://pub.name/0");
    EXPECT_EQ(queue->entries.back().url, "ostrel://pub.name/31");
}

// A raw client of the endpoint, for the listener's side of the protocol.
class Client {
public:
    explicit Client(std::uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval tv { 5, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    void send(std::string_view bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void send_length(std::uint32_t n)
    {
        unsigned char b[4] = { (unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n };
        send(std::string_view(reinterpret_cast<char*>(b), 4));
    }
    // Everything until the peer closes (or 5 s pass).
    std::string read_to_end()
    {
        std::string out;
        char buf[256];
        for (;;) {
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, std::size_t(n));
        }
    }

private:
    int m_fd;
    bool m_connected { false };
};

struct Endpoint {
    std::uint16_t port;
    std::string token_a;
    std::string token_b;
};

Endpoint read_endpoint(const fs::path& config)
{
    auto text = base::read_file(config / "callback.endpoint").value();
    Endpoint e;
    auto first = text.find('\n');
    e.port = std::uint16_t(std::stoi(text.substr(0, first)));
    e.token_a = text.substr(first + 1, 64);
    e.token_b = text.substr(first + 66, 64);
    return e;
}

class CallbackEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_pending();
        ASSERT_TRUE(app::startup::start_callback_endpoint(m_dir / "config").get());
        ASSERT_TRUE(fs::exists(config() / "callback.endpoint"));
        m_endpoint = read_endpoint(config());
    }
    fs::path config() const { return m_dir / "config"; }

    // A second, real ostrel process that forwards `url` through the endpoint file.
    base::testing::ProcessResult forward(const std::string& url)
    {
        base::testing::ProcessOptions options;
        options.env["OSTREL_CONFIG_DIR"] = config().string();
        // Without a display a process that becomes the primary instance stops where its window would open.
        options.env["DISPLAY"] = "";
        options.env["WAYLAND_DISPLAY"] = "";
        return run_process(ostrel_exe, { url }, options);
    }

    std::size_t pending() { return app::startup::lock_pending_urls()->entries.size(); }

    TempDir m_dir;
    Endpoint m_endpoint;
};

TEST_F(CallbackEndpoint, ForwardedUrlIsAcknowledgedAndQueued)
{
    std::string before = base::read_file(config() / "callback.endpoint").value();
    auto r = forward("ostrel://Pub.Name/cb?code=1&_ostrelRoute=auth");
    EXPECT_EQ(r.exit_code, 0);
    {
        auto queue = app::startup::lock_pending_urls();
        ASSERT_EQ(queue->entries.size(), 1u);
        EXPECT_EQ(queue->entries[0].extension, "pub.name");
        EXPECT_EQ(queue->entries[0].url, "ostrel://Pub.Name/cb?code=1");
        EXPECT_EQ(queue->entries[0].route, "auth");
    }
    // An acknowledged forward never becomes a primary instance of its own.
    EXPECT_EQ(base::read_file(config() / "callback.endpoint").value(), before);
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/again", config() / "callback.endpoint"), Outcome::Delivered);
    EXPECT_EQ(pending(), 2u);
}

TEST_F(CallbackEndpoint, WrongOrShortTokenGetsNoAnswer)
{
    {
        Client wrong(m_endpoint.port);
        ASSERT_TRUE(wrong.connected());
        wrong.send(std::string(64, 'a'));
        EXPECT_EQ(wrong.read_to_end(), "");
    }
    Client silent(m_endpoint.port);
    silent.send(m_endpoint.token_a.substr(0, 63));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.read_to_end(), "");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1500ms);
    EXPECT_LE(waited, 4500ms);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(CallbackEndpoint, OverlongLengthIsClosedWithoutReading)
{
    Client c(m_endpoint.port);
    c.send(m_endpoint.token_a);
    c.send_length(app::startup::max_callback_url_bytes + 1);
    EXPECT_EQ(c.read_to_end(), m_endpoint.token_b);
    // The listener still serves the next connection.
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/ok", config() / "callback.endpoint"), Outcome::Delivered);
}

// A second instance would start its own window and take the endpoint file over.
TEST_F(CallbackEndpoint, AFullQueueStillAnswersAndTheSenderStartsNoInstance)
{
    for (int i = 0; i < 32; ++i)
        app::startup::queue_callback_url("ostrel://pub.name/" + std::to_string(i));
    {
        Client c(m_endpoint.port);
        std::string url = "ostrel://pub.name/full";
        c.send(m_endpoint.token_a);
        c.send_length(std::uint32_t(url.size()));
        c.send(url);
        EXPECT_EQ(c.read_to_end(), m_endpoint.token_b + std::string(1, char(app::startup::callback_delivered)));
    }
    std::string before = base::read_file(config() / "callback.endpoint").value();
    for (const char* url : { "ostrel://pub.name/34", "ostrel://pub.name/35", "ostrel://pub.name/36" }) {
        auto r = forward(url);
        EXPECT_EQ(r.exit_code, 0) << url << ": " << r.err;
    }
    EXPECT_EQ(base::read_file(config() / "callback.endpoint").value(), before);
    EXPECT_EQ(pending(), 32u);
}

// Another local user holds connections open (no token is needed to connect): links still go
// through, and no second instance starts.
TEST_F(CallbackEndpoint, IdleConnectionsOfAnotherUserHoldNoLinkBack)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // Only system calls after the fork: the test process has other threads.
        int held[40];
        for (int& kept : held) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(m_endpoint.port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(3);
            kept = fd;
        }
        [[maybe_unused]] auto w = ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not connect";
    ::close(ready[0]);

    std::string before = base::read_file(config() / "callback.endpoint").value();
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/direct", config() / "callback.endpoint"), Outcome::Delivered);
    auto r = forward("ostrel://pub.name/process");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(base::read_file(config() / "callback.endpoint").value(), before);
    EXPECT_EQ(pending(), 2u);
}

// Clients that send the token and the longest URL length, then the URL one byte at a time,
// each byte well inside the 2 s a single read may wait: `closed` counts those the listener
// ended while they still sent.
struct Dribblers {
    std::vector<int> sockets;
    std::thread thread;
    std::atomic<int> closed { 0 };
    std::atomic<bool> stop { false };

    Dribblers(std::uint16_t port, const std::string& token, int count)
    {
        std::string start = token;
        const std::uint32_t n = app::startup::max_callback_url_bytes;
        start += { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
        for (int i = 0; i < count; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            EXPECT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
            sockets.push_back(fd);
        }
        thread = std::thread([this] {
            std::vector<bool> open(sockets.size(), true);
            int left = int(sockets.size());
            // Bounded only so that a listener that never cuts them off fails the test.
            auto give_up = std::chrono::steady_clock::now() + 60s;
            while (left > 0 && !stop && std::chrono::steady_clock::now() < give_up) {
                for (std::size_t i = 0; i < sockets.size(); ++i) {
                    if (!open[i])
                        continue;
                    char buffer[256];
                    ssize_t got = 0;
                    while ((got = ::recv(sockets[i], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                    }
                    bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        || ::send(sockets[i], "u", 1, MSG_NOSIGNAL) < 0;
                    if (ended) {
                        open[i] = false;
                        --left;
                        ++closed;
                    }
                }
                std::this_thread::sleep_for(250ms);
            }
        });
    }
    void wait() { if (thread.joinable()) thread.join(); }
    ~Dribblers()
    {
        stop = true;
        wait();
        for (int fd : sockets)
            ::close(fd);
    }
};

// 128 slow clients once filled every slot of the listener, and the next link started a second
// instance that took the endpoint file over.
TEST_F(CallbackEndpoint, ClientsThatDribbleAreCutOffAndLinksStartNoSecondInstance)
{
    std::string before = base::read_file(config() / "callback.endpoint").value();
    Dribblers slow(m_endpoint.port, m_endpoint.token_a, 128);
    // While they hold every slot: answered, or refused as busy, never taken for no instance.
    EXPECT_NE(app::startup::forward_callback_url("ostrel://pub.name/direct", config() / "callback.endpoint"),
              Outcome::NoInstance);
    auto r = forward("ostrel://pub.name/process");
    EXPECT_TRUE(r.exit_code == 0 || r.err.find("the running Ostrel did not take the link") != std::string::npos) << r.err;
    slow.wait();
    EXPECT_EQ(slow.closed.load(), 128);
    EXPECT_EQ(base::read_file(config() / "callback.endpoint").value(), before);
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/after", config() / "callback.endpoint"),
              Outcome::Delivered);
}

// An endpoint file that cannot be put in place leaves no endpoint and nothing of its own in
// the folder: neither the file nor its temporary file.
TEST(CallbackEndpointFailure, AFileThatCannotBeRenamedIntoPlaceLeavesNothing)
{
    TempDir dir;
    dir.write("config/callback.endpoint/kept", "x");
    EXPECT_FALSE(app::startup::start_callback_endpoint(dir / "config").get());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "config"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "callback.endpoint" });
    EXPECT_TRUE(fs::is_directory(dir / "config" / "callback.endpoint"));
    // Where the folder itself cannot be made, the answer is there at once.
    dir.write("blocked", "x");
    EXPECT_FALSE(app::startup::start_callback_endpoint(dir / "blocked" / "config").get());
}

// A full listener answers at once that it is busy; its senders start no instance of their own.
TEST(CallbackBusy, AFullListenerRefusesAsBusy)
{
    clear_pending();
    TempDir dir;
    ASSERT_TRUE(app::startup::start_callback_endpoint(dir / "config", { .connections = 2, .exchange = 120s }).get());
    auto endpoint = read_endpoint(dir / "config");
    std::string before = base::read_file(dir / "config" / "callback.endpoint").value();
    {
        Client first(endpoint.port), second(endpoint.port);
        first.send(endpoint.token_a.substr(0, 10));
        second.send(endpoint.token_a.substr(0, 10));
        Client third(endpoint.port);
        EXPECT_EQ(third.read_to_end(), std::string(1, char(app::startup::callback_busy)));
        EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/x", dir / "config" / "callback.endpoint"),
                  Outcome::NotTaken);
        base::testing::ProcessOptions options;
        options.env["OSTREL_CONFIG_DIR"] = (dir / "config").string();
        options.env["DISPLAY"] = "";
        options.env["WAYLAND_DISPLAY"] = "";
        auto r = run_process(ostrel_exe, { "ostrel://pub.name/y" }, options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("the running Ostrel did not take the link"), std::string::npos) << r.err;
    }
    EXPECT_EQ(base::read_file(dir / "config" / "callback.endpoint").value(), before);
    // The two gave up: their slots come free.
    Outcome later = Outcome::NotTaken;
    for (int attempt = 0; attempt < 100 && later != Outcome::Delivered; ++attempt) {
        later = app::startup::forward_callback_url("ostrel://pub.name/z", dir / "config" / "callback.endpoint");
        if (later != Outcome::Delivered)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(later, Outcome::Delivered);
}

// A listening socket on a free loopback port, its address in `addr`; -1 on failure.
int loopback_listener(sockaddr_in& addr)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

TEST(CallbackForward, AnInstanceThatProvedItselfButDidNotAnswerGetsNoSecondInstance)
{
    TempDir dir;
    sockaddr_in addr {};
    int s = loopback_listener(addr);
    ASSERT_GE(s, 0);
    std::string token_a(64, 'a'), token_b(64, 'b');
    // Proves itself with token B, then reads the URL and never answers.
    std::thread peer([s, &token_b] {
        int c = ::accept(s, nullptr, nullptr);
        char buffer[256];
        std::size_t got = 0;
        while (got < 64) {
            auto n = ::read(c, buffer, std::min<std::size_t>(sizeof buffer, 64 - got));
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        [[maybe_unused]] auto w = ::write(c, token_b.data(), token_b.size());
        while (::read(c, buffer, sizeof buffer) > 0) {
        }
        ::close(c);
    });
    std::string file = std::to_string(ntohs(addr.sin_port)) + "\n" + token_a + "\n" + token_b + "\n";
    dir.write("callback.endpoint", file);
    base::testing::ProcessOptions options;
    options.env["OSTREL_CONFIG_DIR"] = dir.path().string();
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    auto r = run_process(ostrel_exe, { "ostrel://pub.name/x" }, options);
    peer.join();
    ::close(s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the running Ostrel did not take the link"), std::string::npos) << r.err;
    // It did not become a primary instance: the running one's file stays.
    EXPECT_EQ(base::read_file(dir / "callback.endpoint").value(), file);
}

// An instance that holds its endpoint file lives, however long its listener takes to answer
// (here a listener whose queue is full and that never accepts): its links start no second one.
TEST(CallbackForward, AnInstanceThatHoldsItsFileGetsNoSecondInstance)
{
    TempDir dir;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(s, 0), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        queued.push_back(c);
    }
    std::string token(64, 'a');
    std::string file = std::to_string(ntohs(addr.sin_port)) + "\n" + token + "\n" + token + "\n";
    dir.write("callback.endpoint", file);
    int held = ::open((dir / "callback.endpoint").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/x", dir / "callback.endpoint"), Outcome::NotTaken);
    base::testing::ProcessOptions options;
    options.env["OSTREL_CONFIG_DIR"] = dir.path().string();
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    auto r = run_process(ostrel_exe, { "ostrel://pub.name/x" }, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the running Ostrel did not take the link"), std::string::npos) << r.err;
    EXPECT_EQ(base::read_file(dir / "callback.endpoint").value(), file);

    // Once nobody holds it, the same file is a stale one of an instance that ended.
    ::close(held);
    ::close(s);
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/x", dir / "callback.endpoint"), Outcome::NoInstance);
    for (int c : queued)
        ::close(c);
}

TEST(CallbackForward, FailuresFallBackToAnInstanceOfItsOwn)
{
    TempDir dir;
    auto endpoint = dir / "callback.endpoint";
    base::testing::ProcessOptions options;
    options.env["OSTREL_CONFIG_DIR"] = dir.path().string();
    // Without a display a process that becomes the primary instance stops where its window would open.
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";

    // A closed port: bind one, note it and close it again.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string closed_port = std::to_string(ntohs(addr.sin_port));
    ::close(s);

    std::string token(64, 'a');
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        { "stale port", closed_port + "\n" + token + "\n" + token + "\n" },
        { "port line with spaces", " " + closed_port + "\n" + token + "\n" + token + "\n" },
        { "empty file", "" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(base::write_file_atomic(endpoint, c.file));
        // The attempt gives up at once instead of waiting for a socket timeout (2 s); timed
        // in this process, so that a loaded machine starting the program slowly is no failure.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/x", endpoint), Outcome::NoInstance) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.name;
        auto r = run_process(ostrel_exe, { "ostrel://pub.name/x" }, options);
        // Not forwarded: the process became the primary instance (and found no display).
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_NE(base::read_file(endpoint).value(), c.file) << c.name;
    }

    // An endpoint file that cannot be read (a folder in its place).
    fs::remove(endpoint);
    fs::create_directory(endpoint);
    EXPECT_EQ(app::startup::forward_callback_url("ostrel://pub.name/x", endpoint), Outcome::NoInstance);
    EXPECT_EQ(run_process(ostrel_exe, { "ostrel://pub.name/x" }, options).exit_code, 1);
}

TEST(CallbackForward, SilentPeerTimesOutAfterTwoSeconds)
{
    TempDir dir;
    sockaddr_in addr {};
    int s = loopback_listener(addr);
    ASSERT_GE(s, 0);
    std::string token(64, 'b');
    // Takes the token and never answers; measures the program's own wait, from its token to
    // the moment it gives up and closes the connection, apart from how long the sanitized
    // process takes to start and end on a loaded machine.
    std::promise<std::chrono::steady_clock::duration> waited;
    std::thread peer([s, &token, &waited] {
        int c = ::accept(s, nullptr, nullptr);
        timeval limit { 60, 0 };
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string got;
        char buffer[256];
        while (got.size() < token.size()) {
            auto n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
        auto asked = std::chrono::steady_clock::now();
        while (::read(c, buffer, sizeof buffer) > 0) {
        }
        waited.set_value(std::chrono::steady_clock::now() - asked);
        ::close(c);
    });
    dir.write("callback.endpoint", std::to_string(ntohs(addr.sin_port)) + "\n" + token + "\n" + token + "\n");
    base::testing::ProcessOptions options;
    options.env["OSTREL_CONFIG_DIR"] = dir.path().string();
    // Without a display a process that becomes the primary instance stops where its window would open.
    options.env["DISPLAY"] = "";
    options.env["WAYLAND_DISPLAY"] = "";
    auto r = run_process(ostrel_exe, { "ostrel://pub.name/x" }, options);
    EXPECT_EQ(r.exit_code, 1); // not forwarded: primary instance without a display
    peer.join();
    auto own = waited.get_future().get();
    EXPECT_GE(own, 1800ms);
    EXPECT_LT(own, 3800ms);
    ::close(s);
}

} // namespace
