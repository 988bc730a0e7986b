// What the FTP backend says on the wire, read from the real server's protocol log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "remote/ftp/ftp_backend.hpp"
#include "remote/api/testing/canned_server.hpp"
#include "remote/api/testing/memory_source.hpp"
#include "remote/api/testing/streams.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using remote_testing::MemorySource;
using remote_testing::VsftpdOptions;
using remote_testing::VsftpdServer;

// The commands the server received, in order, without their log frame.
std::vector<std::string> commands_of(const VsftpdServer& server)
{
    std::vector<std::string> commands;
    static const std::regex command(R"re(FTP command: Client "[^"]*", "(.*)")re");
    std::string log = server.protocol_log();
    for (std::sregex_iterator it(log.begin(), log.end(), command), end; it != end; ++it)
        commands.push_back((*it)[1]);
    return commands;
}

bool sent(const std::vector<std::string>& commands, std::string_view prefix)
{
    return std::any_of(commands.begin(), commands.end(), [&](const std::string& c) { return c.starts_with(prefix); });
}

std::unique_ptr<remote_api::RemoteBackend> connect(const VsftpdServer& server, remote_ftp::FtpSettings settings = {})
{
    settings.endpoint = server.endpoint();
    if (settings.root.empty())
        settings.root = server.profile_root();
    auto backend = remote_ftp::make_ftp_backend(std::move(settings));
    EXPECT_TRUE(backend) << backend.error().message();
    return backend ? std::move(*backend) : nullptr;
}

base::Result<void> upload(const remote_api::RemoteBackend& backend, const std::string& path, MemorySource& source)
{
    remote_api::UploadRequest request;
    request.reader = &source;
    request.size = source.size();
    return backend.upload(path, std::move(request), core::CancelFlag {});
}

remote_api::CopyMoveRequest move_of(const remote_api::RemoteVersion& source, bool move = true)
{
    remote_api::CopyMoveRequest request;
    request.source = source;
    request.move = move;
    return request;
}

remote_api::RemoteVersion a_folder()
{
    remote_api::RemoteVersion version;
    version.is_dir = true;
    return version;
}

VsftpdOptions options(bool tls, std::string pasv_address = {}, bool anonymous = true)
{
    VsftpdOptions options;
    options.tls = tls;
    options.pasv_address = std::move(pasv_address);
    options.anonymous = anonymous;
    return options;
}

remote_ftp::FtpSettings login(std::string user, std::string password, std::string root = {})
{
    remote_ftp::FtpSettings settings;
    settings.user = std::move(user);
    settings.password = std::move(password);
    settings.root = std::move(root);
    return settings;
}

TEST(FtpBackend, UploadsAreBinaryAndDataGoesToTheControlHostWhateverPasvNames)
{
    // Nothing listens on 127.0.0.2: a client that follows the reply fails.
    VsftpdServer server(options(false, "127.0.0.2"));
    ASSERT_EQ(server.error(), "");
    auto backend = connect(server);
    MemorySource source(std::string("line\r\nnext\n\0\xff", 13));
    auto stored = upload(*backend, "a.bin", source);
    ASSERT_TRUE(stored) << stored.error().message();
    auto listed = backend->list("", core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->size(), 1u);

    auto commands = commands_of(server);
    auto store = std::find_if(commands.begin(), commands.end(), [](auto& c) { return c.starts_with("STOR "); });
    ASSERT_NE(store, commands.end());
    // Staged beside the destination, named by its full path.
    std::string root = server.profile_root().starts_with("/") ? server.profile_root() : "/" + server.profile_root();
    EXPECT_TRUE(store->starts_with("STOR " + root + "/.ostrel-upload-")) << *store;
    auto type = std::find_if(std::make_reverse_iterator(store), commands.rend(),
                             [](auto& c) { return c.starts_with("TYPE "); });
    ASSERT_NE(type, commands.rend());
    EXPECT_EQ(*type, "TYPE I");
    EXPECT_FALSE(sent(commands, "EPSV"));
    EXPECT_FALSE(sent(commands, "PORT"));
}

// A plain upload's pieces grow while its thread waits for a processor and shrink again when it
// does not: each size arrives byte for byte with its progress told to the end, also when every
// piece yields the processor to a thread spinning beside it on the same one.
TEST(FtpBackend, APlainUploadArrivesWholeWhateverItsPiecesAndItsProcessor)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    auto backend = connect(server);
    struct Case {
        std::size_t size;
        bool crowded;
    };
    for (auto [size, crowded] : { Case { 1, false }, Case { 16 * 1024, false }, Case { 16 * 1024 + 1, false },
                                  Case { 64 * 1024 + 3, false }, Case { (5 << 20) + 17, false },
                                  Case { (3 << 20) + 5, true } }) {
        std::string label = std::to_string(size) + (crowded ? " crowded" : "");
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 131 + i / 65521);
        // On one processor with a spinning thread, a yield is a switch the thread did not ask for.
        std::atomic<bool> stop { false };
        cpu_set_t before;
        ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        std::thread spinner;
        if (crowded) {
            ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
            spinner = std::thread([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        }
        std::vector<std::size_t> pieces;
        std::size_t read = 0;
        MemorySource source(bytes, [&](std::size_t position) {
            pieces.push_back(position - read);
            read = position;
            if (crowded)
                ::sched_yield();
        });
        remote_api::UploadRequest request;
        request.reader = &source;
        request.size = size;
        std::vector<std::uint64_t> told;
        request.progress = [&](std::uint64_t sent) { told.push_back(sent); };
        auto stored = backend->upload("u.bin", std::move(request), core::CancelFlag {});
        stop = true;
        if (spinner.joinable())
            spinner.join();
        ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
        ASSERT_TRUE(stored) << label << ": " << stored.error().chain();
        EXPECT_TRUE(base::read_file(server.files() / "u.bin").value_or("") == bytes) << label;
        ASSERT_FALSE(told.empty()) << label;
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << label;
        EXPECT_EQ(told.back(), size) << label;
        EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 64u * 1024) << label;
        if (crowded) {
            EXPECT_EQ(*std::max_element(pieces.begin(), pieces.end()), 64u * 1024) << label;
        }
        auto version = backend->stat("u.bin", core::CancelFlag {});
        ASSERT_TRUE(version && *version) << label;
        ASSERT_TRUE(backend->remove("u.bin", **version, core::CancelFlag {})) << label;
    }
}

TEST(FtpBackend, FtpsUpgradesBeforeTheLoginAndTrustsOnlyTheStore)
{
    VsftpdServer server(options(true));
    ASSERT_EQ(server.error(), "");
    auto backend = connect(server);
    MemorySource source("secret bytes");
    auto stored = upload(*backend, "s.txt", source);
    ASSERT_TRUE(stored) << stored.error().message();
    auto commands = commands_of(server);
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], "AUTH TLS");
    // The login goes inside TLS, and so does every data connection.
    EXPECT_EQ(commands[1], "USER anonymous");
    auto pasv = std::find(commands.begin(), commands.end(), "PASV");
    ASSERT_NE(pasv, commands.end());
    EXPECT_LT(std::find(commands.begin(), commands.end(), "PBSZ 0"), pasv);
    EXPECT_LT(std::find(commands.begin(), commands.end(), "PROT P"), pasv);

    // A store that does not vouch for the server's certificate stops it before any login.
    VsftpdServer other(options(true));
    ASSERT_EQ(other.error(), "");
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
    auto untrusted = connect(other);
    auto listed = untrusted->list("", core::CancelFlag {});
    ASSERT_FALSE(listed);
    EXPECT_FALSE(sent(commands_of(other), "USER"));
}

// Over TLS the control connection is kept as a plain one is: uploads, looks and reads of two
// backends on one server log in once, each data connection resuming a TLS session as the
// server demands, also after a large read streamed on a connection of its own.
TEST(FtpBackend, FtpsKeepsItsControlConnectionAcrossTransfersAndBackends)
{
    VsftpdServer server(options(true));
    ASSERT_EQ(server.error(), "");
    std::string big(9'500'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + i / 4096);
    server.put("big.bin", big);
    core::CancelFlag cancel;
    auto copy_round = [&](const remote_api::RemoteBackend& backend, const std::string& name) {
        MemorySource source("bytes of " + name);
        auto stored = upload(backend, name, source);
        ASSERT_TRUE(stored) << name << ": " << stored.error().chain();
        auto version = backend.stat(name, cancel);
        ASSERT_TRUE(version && *version);
        auto read = backend.read_for_transfer(name, **version, cancel);
        ASSERT_TRUE(read) << read.error().chain();
        EXPECT_EQ(remote_testing::read_to_end(*read->reader), "bytes of " + name);
    };
    auto first = connect(server);
    copy_round(*first, "a");
    copy_round(*first, "b");
    auto version = first->stat("big.bin", cancel);
    ASSERT_TRUE(version && *version);
    auto streamed = first->read_for_transfer("big.bin", **version, cancel);
    ASSERT_TRUE(streamed) << streamed.error().chain();
    EXPECT_TRUE(remote_testing::read_to_end(*streamed->reader) == big);
    streamed = base::fail("done");
    copy_round(*first, "c");
    auto second = connect(server);
    copy_round(*second, "d");
    auto listed = second->list("", cancel);
    ASSERT_TRUE(listed) << listed.error().chain();
    EXPECT_EQ(listed->size(), 5u);

    // The kept connection and the stream's own.
    auto commands = commands_of(server);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("USER"); }), 2);
}

TEST(FtpBackend, AnExpiredCertificateStopsTheConnectionBeforeTheLoginAndPublishesNothing)
{
    VsftpdOptions expired = options(true);
    expired.expired_certificate = true;
    VsftpdServer server(expired);
    ASSERT_EQ(server.error(), "");
    auto backend = connect(server);
    auto listed = backend->list("", core::CancelFlag {});
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().chain().find("expired"), std::string::npos) << listed.error().chain();
    MemorySource source("secret bytes");
    auto stored = upload(*backend, "s.txt", source);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().chain().find("expired"), std::string::npos) << stored.error().chain();
    EXPECT_FALSE(sent(commands_of(server), "USER"));
    EXPECT_FALSE(sent(commands_of(server), "STOR"));
    EXPECT_TRUE(std::filesystem::is_empty(server.files()));
}

TEST(FtpBackend, AServerThatFallsSilentTimesOutAndPublishesNothing)
{
    VsftpdServer server(options(false));
    ASSERT_EQ(server.error(), "");
    remote_ftp::FtpSettings settings;
    // Long enough for the steps that must go through beside a full test run, far below the default.
    settings.stall = std::chrono::seconds(5);
    auto backend = connect(server, settings);
    server.put("there.txt", "there");

    // Silent while listing: the step's deadline ends it.
    server.pause();
    auto started = std::chrono::steady_clock::now();
    auto listed = backend->list("", core::CancelFlag {});
    auto waited = std::chrono::steady_clock::now() - started;
    server.resume();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "Remote server timed out");
    EXPECT_LT(waited, remote_api::remote_step_deadline);

    // Silent in the middle of an upload: no byte moves for the stall time, the upload ends
    // with the same error and the destination never appears.
    std::string bytes(8 << 20, 'x');
    MemorySource source(bytes);
    remote_api::UploadRequest request;
    request.reader = &source;
    request.size = source.size();
    bool paused = false;
    request.progress = [&](std::uint64_t sent) {
        if (sent > 1'000'000 && !paused) {
            paused = true;
            server.pause();
        }
    };
    auto stored = backend->upload("big.bin", std::move(request), core::CancelFlag {});
    server.resume();
    ASSERT_TRUE(paused);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), "Remote server timed out");
    EXPECT_FALSE(std::filesystem::exists(server.files() / "big.bin"));
    // The server speaks again: the next step works.
    EXPECT_TRUE(backend->list("", core::CancelFlag {}));
}

TEST(FtpBackend, AFullServerDiskIsAnErrorAndPublishesNothing)
{
    VsftpdOptions small = options(false);
    small.disk_kib = 256;
    VsftpdServer server(small);
    ASSERT_EQ(server.error(), "");
    auto backend = connect(server);
    server.put("kept.txt", "kept");
    MemorySource source(std::string(2 << 20, 'x'));
    auto stored = upload(*backend, "big.bin", source);
    ASSERT_FALSE(stored);
    // The server's reply when it came before the connection closed, else the closed connection
    // (a reset, or a broken pipe when the send met it first).
    EXPECT_TRUE(stored.error().message().starts_with("The server refused the upload: 451 ")
                || stored.error().message().find("reset") != std::string::npos
                || stored.error().message().find("Broken pipe") != std::string::npos)
        << stored.error().chain();
    // Neither the file nor its staging copy stays behind.
    EXPECT_FALSE(std::filesystem::exists(server.files() / "big.bin"));
    for (const auto& entry : std::filesystem::directory_iterator(server.files()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ostrel-upload-")) << entry.path();
    // What fits still goes up, and what was there stays.
    MemorySource fits("small enough");
    EXPECT_TRUE(upload(*backend, "small.txt", fits));
    EXPECT_TRUE(std::filesystem::exists(server.files() / "kept.txt"));
}

TEST(FtpBackend, LoginAndRootAreSentAsTheProfileSaysThem)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("sub/in.txt", "x");
    // Slashes around the root are the user's; the server sees one path from its "/".
    auto backend = connect(server, login("", "", "/" + server.profile_root() + "/sub/"));
    auto listed = backend->list("", core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "in.txt");
    auto commands = commands_of(server);
    EXPECT_TRUE(sent(commands, "USER anonymous"));
    // The server let anonymous in on USER: no password goes out.
    EXPECT_FALSE(sent(commands, "PASS"));
    std::string root = server.profile_root().starts_with("/") ? server.profile_root() : "/" + server.profile_root();
    EXPECT_TRUE(sent(commands, "CWD " + root + "/sub")) << root;

    VsftpdServer closed(options(false, {}, false));
    ASSERT_EQ(closed.error(), "");
    auto refused = connect(closed, login("ostrel", "wrong"))->list("", core::CancelFlag {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("530"), std::string::npos) << refused.error().message();
}

TEST(FtpBackend, ChangeChecksSendNothingThatChanges)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("f.txt", "one");
    server.make_folder("full");
    server.put("full/x", "x");
    auto backend = connect(server);
    core::CancelFlag cancel;
    auto seen = backend->stat("f.txt", cancel);
    ASSERT_TRUE(seen && *seen);
    server.put("f.txt", "longer");

    auto removal = backend->remove("f.txt", **seen, cancel);
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.error().message(), "FTP source changed before removal");
    auto move = backend->copy_or_move("f.txt", "g.txt", move_of(**seen), cancel);
    ASSERT_FALSE(move);
    EXPECT_EQ(move.error().message(), "FTP source changed before moving");
    auto current = backend->stat("f.txt", cancel);
    ASSERT_TRUE(current && *current);
    server.put("g.txt", "appeared");
    auto onto = backend->copy_or_move("f.txt", "g.txt", move_of(**current), cancel);
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().message(), "FTP destination changed before moving");
    // A folder goes with RMD and no look first; the server refuses one that holds anything.
    auto folder = backend->remove("full", a_folder(), cancel);
    ASSERT_FALSE(folder);

    auto commands = commands_of(server);
    EXPECT_FALSE(sent(commands, "DELE"));
    EXPECT_FALSE(sent(commands, "RNFR"));
    EXPECT_TRUE(sent(commands, "RMD "));
    // Copies and folder moves are the caller's, without a word to the server.
    std::size_t before = commands.size();
    EXPECT_EQ(backend->copy_or_move("f.txt", "h.txt", move_of(**current, false), cancel), false);
    EXPECT_EQ(backend->copy_or_move("full", "h", move_of(a_folder()), cancel), false);
    EXPECT_EQ(commands_of(server).size(), before);
}

TEST(FtpBackend, AnUploadWhoseDestinationAppearedMeanwhileIsNotPublished)
{
    // Someone else's file or folder appears at the name while the bytes go up.
    for (bool folder : { false, true }) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        VsftpdServer server;
        ASSERT_EQ(server.error(), "");
        auto backend = connect(server);
        std::string bytes(1'000'000, 'u');
        bool done = false;
        MemorySource source(bytes, [&](std::size_t) {
            if (!done)
                server.put(folder ? "d.txt/theirs" : "d.txt", "someone else's");
            done = true;
        });
        auto stored = upload(*backend, "d.txt", source);
        ASSERT_FALSE(stored);
        if (!folder) {
            EXPECT_EQ(stored.error().message(), "FTP destination changed before publishing");
        }
        auto listed = backend->list(folder ? "d.txt" : "", core::CancelFlag {});
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ((*listed)[0].name, folder ? "theirs" : "d.txt");
        EXPECT_EQ((*listed)[0].size, 14u);
        auto top = backend->list("", core::CancelFlag {});
        ASSERT_TRUE(top);
        EXPECT_EQ(top->size(), 1u) << "the staging file stayed";
    }
}

// Between the client and a server: passes the control connections through and points each
// passive reply at a data port of its own, which hands the server only the first `keep` bytes
// of what the client sends there, and the rest to no one. So a server is left by a data
// connection that someone else reached first (a passive port is open to whoever finds it): it
// holds other bytes than were sent and still calls the transfer complete.
class CuttingDataProxy {
public:
    CuttingDataProxy(int server_port, std::size_t keep)
        : m_server_port(server_port)
        , m_keep(keep)
    {
        m_listener = remote_testing::listen_on_loopback(m_port);
        m_threads.emplace_back([this] {
            for (;;) {
                int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                int server = connect_to(m_server_port);
                remember({ client, server });
                spawn([this, client, server] { copy(client, server, SIZE_MAX); });
                spawn([this, client, server] { pass_replies(server, client); });
            }
        });
    }
    // Every connection ends here (the client keeps its own open); a thread that was taking one
    // meanwhile has its end in the next round.
    ~CuttingDataProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(m_mutex);
                for (int fd : m_fds)
                    ::shutdown(fd, SHUT_RDWR);
                threads.swap(m_threads);
            }
            if (threads.empty())
                break;
            for (auto& thread : threads)
                thread.join();
        }
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_listener);
    }
    std::string endpoint() const { return "ftp://127.0.0.1:" + std::to_string(m_port); }

private:
    static int connect_to(int port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    void remember(std::initializer_list<int> fds)
    {
        std::lock_guard lock(m_mutex);
        m_fds.insert(m_fds.end(), fds);
    }
    void spawn(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back(std::move(work));
    }
    // Passes `keep` bytes on and reads the rest to its end, then ends what `to` reads.
    static void copy(int from, int to, std::size_t keep)
    {
        char buffer[65536];
        for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) > 0;) {
            std::size_t passed = std::min(keep, std::size_t(got));
            if (passed && ::write(to, buffer, passed) != ssize_t(passed))
                break;
            keep -= passed;
        }
        ::shutdown(to, SHUT_WR);
    }
    // The server's replies line by line, a passive reply naming a data port of the proxy.
    void pass_replies(int server, int client)
    {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = ::read(server, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, std::size_t(got));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                std::string line = pending.substr(0, end);
                int h1, h2, h3, h4, p1, p2;
                if (std::sscanf(line.c_str(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) == 6)
                    line = "227 Entering Passive Mode (127,0,0,1," + data_port(p1 * 256 + p2) + ")";
                line += "\r\n";
                if (::write(client, line.data(), line.size()) != ssize_t(line.size()))
                    return;
            }
        }
        ::shutdown(client, SHUT_WR);
    }
    // A listener for one data connection to the server's `server_port`, as "p1,p2".
    std::string data_port(int server_port)
    {
        int port = 0;
        int listener = remote_testing::listen_on_loopback(port);
        remember({ listener });
        spawn([this, listener, server_port] {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            int server = connect_to(server_port);
            remember({ client, server });
            std::thread down([client, server] { copy(server, client, SIZE_MAX); });
            copy(client, server, m_keep);
            down.join();
        });
        return std::to_string(port / 256) + "," + std::to_string(port % 256);
    }

    int m_server_port;
    std::size_t m_keep;
    int m_port { 0 };
    int m_listener { -1 };
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

TEST(FtpBackend, AnUploadTheServerDidNotReceiveWholeIsNotPublished)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    std::string port = server.endpoint().substr(server.endpoint().rfind(':') + 1);
    std::string bytes(20'000, 'c');
    for (std::size_t keep : { std::size_t(0), std::size_t(12'000) }) {
        SCOPED_TRACE(keep);
        CuttingDataProxy proxy(std::stoi(port), keep);
        remote_ftp::FtpSettings settings;
        settings.endpoint = proxy.endpoint();
        settings.root = server.profile_root();
        auto backend = remote_ftp::make_ftp_backend(std::move(settings));
        ASSERT_TRUE(backend) << backend.error().message();
        MemorySource source(bytes);
        auto stored = upload(**backend, "cut.bin", source);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().message(), "The upload did not arrive whole on the server");
        EXPECT_FALSE(std::filesystem::exists(server.files() / "cut.bin"));
        EXPECT_TRUE(std::filesystem::is_empty(server.files())) << "the staging file stayed";
    }
}

TEST(FtpBackend, UploadsIntoOneFolderEnterItOnceAndLookOnceBeforeEachRename)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.make_folder("many");
    auto backend = connect(server);
    std::string bytes = "small";
    MemorySource first(bytes);
    ASSERT_TRUE(upload(*backend, "many/a", first));
    std::size_t before = commands_of(server).size();
    for (std::string name : { "b", "c" }) {
        MemorySource source(bytes);
        auto stored = upload(*backend, "many/" + name, source);
        ASSERT_TRUE(stored) << stored.error().message();
    }
    auto commands = commands_of(server);
    std::vector<std::string> verbs;
    for (std::size_t i = before; i < commands.size(); ++i)
        verbs.push_back(commands[i].substr(0, commands[i].find(' ')));
    // The staged file sized right after it is stored, then one look at the destination.
    std::vector<std::string> each { "PASV", "STOR", "SIZE", "SIZE", "RNFR", "RNTO" };
    std::vector<std::string> expected = each;
    expected.insert(expected.end(), each.begin(), each.end());
    EXPECT_EQ(verbs, expected);
    auto listed = backend->list("many", core::CancelFlag {});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 3u);
}

// Files come down on the connection kept from the lookups: a small file in one RETR whose MDTM
// checks its version (no lookup of its own, no range that ends in ABOR and a new login), a
// large one streamed in one RETR however small the reads.
TEST(FtpBackend, ReadsComeInOneRetrEachOnTheKeptConnection)
{
    VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    std::vector<std::string> names { "a", "b", "c" };
    for (const auto& name : names)
        server.put("many/" + name, "bytes of " + name);
    std::string big(9'500'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + i / 4096);
    server.put("big.bin", big);
    auto backend = connect(server);
    core::CancelFlag cancel;
    std::vector<remote_api::RemoteVersion> versions;
    for (const auto& name : names) {
        auto version = backend->stat("many/" + name, cancel);
        ASSERT_TRUE(version && *version);
        versions.push_back(**version);
    }
    auto read_all = [](remote_api::RemoteReader& reader, std::size_t piece) {
        std::string out;
        std::vector<unsigned char> buffer(piece);
        while (true) {
            auto got = reader.read(buffer);
            EXPECT_TRUE(got) << got.error().message();
            if (!got || *got == 0)
                return out;
            out.append(reinterpret_cast<const char*>(buffer.data()), *got);
        }
    };
    std::size_t before = commands_of(server).size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto read = backend->read_for_transfer("many/" + names[i], versions[i], cancel);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read_all(*read->reader, 4096), "bytes of " + names[i]);
    }
    auto commands = commands_of(server);
    std::vector<std::string> verbs;
    for (std::size_t i = before; i < commands.size(); ++i)
        if (!commands[i].starts_with("TYPE"))
            verbs.push_back(commands[i].substr(0, commands[i].find(' ')));
    std::vector<std::string> each { "MDTM", "PASV", "RETR" };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i)
        expected.insert(expected.end(), each.begin(), each.end());
    EXPECT_EQ(verbs, expected);

    // Another version than the one asked for is refused before any byte is read.
    auto stale = versions[0];
    stale.modified += 60'000;
    auto refused = backend->read_for_transfer("many/a", stale, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Remote source changed: many/a");

    auto version = backend->stat("big.bin", cancel);
    ASSERT_TRUE(version && *version);
    before = commands_of(server).size();
    auto read = backend->read_for_transfer("big.bin", **version, cancel);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read_all(*read->reader, 65536) == big);
    commands = commands_of(server);
    EXPECT_EQ(std::count_if(commands.begin() + std::ptrdiff_t(before), commands.end(),
                            [](const std::string& c) { return c.starts_with("RETR"); }),
              1);
    EXPECT_FALSE(sent(std::vector<std::string>(commands.begin() + std::ptrdiff_t(before), commands.end()), "ABOR"));
    // A seek back streams from there.
    ASSERT_TRUE(read->reader->seek(1'000'000));
    auto again = read_all(*read->reader, 100'000);
    EXPECT_EQ(again.size(), big.size() - 1'000'000);
    EXPECT_TRUE(again == big.substr(1'000'000));
}

} // namespace
