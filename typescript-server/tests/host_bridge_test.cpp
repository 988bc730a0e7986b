/*
 * Tests the path a file question takes from the checker's file system to the host and back.
 * LibraryFileSystem answers for the built-in declarations and passes the rest to
 * ArchiveFileSystem, which asks through HostBridge; the bridge writes a request, blocks the caller
 * and is woken by its reading thread when the reply with the same id comes in. Messages that are
 * not replies go on through a channel. Real pipes and threads stand between the two sides, so the
 * order in which ends are closed and threads joined matters throughout.
 */
#include "typescript-server/host_bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "base/io.hpp"
#include "base/testing/temp_dir.hpp"
#include "typescript-server/archive_file_system.hpp"

namespace typescript_server {
namespace {

// Borrows the descriptor: whoever calls this must keep it open for as long as the reader is in
// use.
FrameReader fd_reader(int fd)
{
    return FrameReader([fd](char* buffer, std::size_t size) -> base::Result<std::size_t> {
        return TRY(base::read_some(fd, buffer, size));
    });
}

// A bridge between two real pipes: the test plays the host, reading the bridge's file
// requests from one and writing its answers (and other messages) into the other.
struct BridgeRig {
    // This and the four descriptors must stay declared before `forwarded`: make() runs as that
    // member's initializer and assigns them, and members declared later would not be constructed
    // yet.
    std::optional<base::Sender<std::string>> m_sender; // filled by make(), taken by the reader
    base::Fd host_in, bridge_out; // the bridge's standard output, read by the host
    base::Fd bridge_in, host_out; // the bridge's standard input, written by the host
    std::shared_ptr<HostBridge> bridge;
    base::Receiver<std::string> forwarded;
    std::thread reader;
    // Reports end of input until the constructor's body replaces it with a reader on host_in.
    FrameReader requests { [](char*, std::size_t) -> base::Result<std::size_t> { return 0; } };

    explicit BridgeRig(std::string root = "/w", std::chrono::milliseconds wait = reply_wait)
        : forwarded(make())
    {
        bridge = std::make_shared<HostBridge>(root, std::make_shared<SharedMessageWriter>(StdoutMessageWriter(bridge_out.get())), wait);
        requests = fd_reader(host_in.get());
        // The sender moves into the thread, so the channel closes when read_host_messages is done
        // and a receiver waiting on `forwarded` is released. The thread also holds `this`, so a
        // rig must stay where it was built.
        reader = std::thread([this, sender = std::move(*m_sender)]() mutable {
            bridge->read_host_messages(fd_reader(bridge_in.get()), std::move(sender));
        });
    }
    ~BridgeRig()
    {
        // Closing first gives the reading thread its end of input; joining first would wait
        // forever.
        host_out = base::Fd();
        reader.join();
    }

    void send(const Json& message)
    {
        ASSERT_TRUE(base::write_all(host_out.get(), frame_body(message.dump())));
    }
    // Blocks until the bridge has written a request. Both dereferences rely on one arriving, so
    // call it only where a request is certain.
    Json next_request() { return **requests.next(); }
    void close_input()
    {
        host_out = base::Fd();
    }

private:
    base::Receiver<std::string> make()
    {
        // In each pair index 0 is the read end and index 1 the write end: pipe a carries the
        // bridge's requests to the host, pipe b the host's messages to the bridge.
        int a[2], b[2];
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        host_in = base::Fd(a[0]);
        bridge_out = base::Fd(a[1]);
        bridge_in = base::Fd(b[0]);
        host_out = base::Fd(b[1]);
        auto [sender, receiver] = base::channel<std::string>();
        m_sender.emplace(std::move(sender));
        return std::move(receiver);
    }
};

TEST(RelativeToRoot, MapsPathsUnderTheRootAndRefusesTheRest)
{
    struct Case {
        std::string root, path;
        std::optional<std::string> relative;
    };
    // Doubled slashes, "." and a trailing slash on the root are smoothed away, but ".." is refused
    // even where the path would stay inside, as in src/../a.ts. The root itself gives an empty
    // string, which is not the same as no answer. The root must match whole path components:
    // "-1-10" begins with the text "-1-1" and is still outside.
    const Case cases[] = {
        { "/.ostrel-archive-1-1", "/.ostrel-archive-1-1/src/a.ts", "src/a.ts" },
        { "/.ostrel-archive-1-1", "/.ostrel-archive-1-1", "" },
        { "/.ostrel-archive-1-1/", "/.ostrel-archive-1-1//src/./a.ts", "src/a.ts" },
        { "/.ostrel-archive-1-1", "/.ostrel-archive-1-10/a.ts", std::nullopt },
        { "/.ostrel-archive-1-1", "/.ostrel-archive-1-1/src/../../etc/passwd", std::nullopt },
        { "/.ostrel-archive-1-1", "/.ostrel-archive-1-1/src/../a.ts", std::nullopt },
        { "/.ostrel-archive-1-1", "/etc/passwd", std::nullopt },
        { "/w", "w/a.ts", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(relative_to_root(c.root, c.path), c.relative) << c.root << " " << c.path;
}

TEST(HostBridge, MatchesRepliesByIdInAnyOrderAndForwardsEverythingElse)
{
    BridgeRig rig;
    Json first, second;
    std::thread a([&] { first = rig.bridge->archive_file_request(op_file_exists, "/w/a.ts"); });
    // Taking this request off the pipe before the second thread starts fixes the numbering: the
    // first question is vfs/0 and the second vfs/1.
    Json request_a = rig.next_request();
    std::thread b([&] { second = rig.bridge->archive_file_request(op_read_file, "/w/lib/b.ts"); });
    Json request_b = rig.next_request();
    EXPECT_EQ(request_a.dump(), R"({"jsonrpc":"2.0","id":"vfs/0","method":"ostrel/archiveFile","params":{"path":"a.ts","operation":"fileExists"}})");
    EXPECT_EQ(request_b["id"], "vfs/1");
    EXPECT_EQ(request_b["params"]["path"], "lib/b.ts");
    // A host request with a number id, then the two answers in reverse order, then a
    // message whose string id merely looks like an answer.
    rig.send({ { "jsonrpc", "2.0" }, { "id", 7 }, { "method", "workspace/configuration" } });
    rig.send({ { "jsonrpc", "2.0" }, { "id", "vfs/1" }, { "result", "text" } });
    rig.send({ { "jsonrpc", "2.0" }, { "id", "vfs/0" }, { "result", true } });
    rig.send({ { "jsonrpc", "2.0" }, { "id", "vfs/99" }, { "method", "x" } });
    rig.send({ { "jsonrpc", "2.0" }, { "method", "initialized" }, { "params", { { "n", 1.5 } } } });
    a.join();
    b.join();
    EXPECT_EQ(first, Json(true));
    EXPECT_EQ(second, Json("text"));
    EXPECT_EQ(rig.forwarded.recv(), frame_body(R"({"jsonrpc":"2.0","id":7,"method":"workspace/configuration"})"));
    // Directly after id 7 comes "initialized": the message with id vfs/99 was dropped, although it
    // has a method and nobody waits for that id.
    EXPECT_EQ(rig.forwarded.recv(), frame_body(R"({"jsonrpc":"2.0","method":"initialized","params":{"n":1.5}})"));
    // "initialized" was sent last, so nothing can still be on its way and a look without waiting
    // is enough.
    EXPECT_FALSE(rig.forwarded.try_recv());
}

TEST(HostBridge, ReleasesWaitingRequestsAtOnceWhenTheHostCloses)
{
    BridgeRig rig;
    auto started = std::chrono::steady_clock::now();
    // Starts as true, so that the null checked below must have come from the bridge.
    Json answer = true;
    std::thread waiting([&] { answer = rig.bridge->archive_file_request(op_directory_exists, "/w/src"); });
    // Once the request can be read, the other thread has really asked, and closing the input
    // exercises the release of a pending question.
    rig.next_request();
    rig.close_input();
    waiting.join();
    EXPECT_TRUE(answer.is_null());
    // The forwarding channel ends with the bridge.
    EXPECT_FALSE(rig.forwarded.recv());
    // A request after the bridge stopped is answered with null at once, and not written.
    EXPECT_TRUE(rig.bridge->archive_file_request(op_file_exists, "/w/a.ts").is_null());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // With the write end closed the request stream is finite, and its clean end without a message
    // proves that the second question was not written.
    rig.bridge_out = base::Fd();
    EXPECT_FALSE(*rig.requests.next());
}

TEST(HostBridge, GivesUpAfterItsWaitAndDropsTheLateReply)
{
    BridgeRig rig("/w", std::chrono::milliseconds(50));
    // No second thread is needed: the call returns by itself after 50 milliseconds, with its
    // request still lying in the pipe.
    EXPECT_TRUE(rig.bridge->archive_file_request(op_file_exists, "/w/a.ts").is_null());
    rig.next_request();
    rig.send({ { "jsonrpc", "2.0" }, { "id", "vfs/0" }, { "result", true } });
    // Serves as a marker: messages are handled in order, so if "after" is the first to be
    // forwarded, the late reply before it was discarded.
    rig.send({ { "jsonrpc", "2.0" }, { "method", "after" } });
    EXPECT_EQ(rig.forwarded.recv(), frame_body(R"({"jsonrpc":"2.0","method":"after"})"));
}

TEST(HostBridge, SendsNothingForPathsOutsideTheRoot)
{
    BridgeRig rig;
    EXPECT_TRUE(rig.bridge->archive_file_request(op_read_file, "/etc/passwd").is_null());
    // Begins with the root's text but leaves it by "..", so comparing prefixes alone would let it
    // through.
    EXPECT_TRUE(rig.bridge->archive_file_request(op_read_file, "/w/../etc/passwd").is_null());
    rig.bridge_out = base::Fd();
    EXPECT_FALSE(*rig.requests.next());
}

// The host answers every question with `answer` and records what it was asked.
struct ScriptedHost {
    BridgeRig rig;
    // Filled by the host's thread and read by the test without a lock. That works because an entry
    // is added before its answer is sent, so when a question returns its entry is there; look at
    // it or clear it only while no question is pending.
    std::vector<std::string> asked;
    std::thread thread;
    explicit ScriptedHost(std::function<Json(const std::string& operation, const std::string& path)> answer)
    {
        thread = std::thread([this, answer] {
            for (;;) {
                auto next = rig.requests.next();
                if (!next || !*next)
                    return;
                const Json& request = **next;
                std::string operation = request["params"]["operation"], path = request["params"]["path"];
                asked.push_back(operation + " " + path);
                rig.send({ { "jsonrpc", "2.0" }, { "id", request["id"] }, { "result", answer(operation, path) } });
            }
        });
    }
    ~ScriptedHost()
    {
        // Ends the request stream and with it the loop above. The thread must be joined here,
        // before the members are destroyed, because it uses `rig` and `asked`.
        rig.bridge_out = base::Fd();
        thread.join();
    }
};

TEST(ArchiveFileSystem, ReadsTheHostsAnswersStrictly)
{
    // Each path stands for one shape of answer. The string "true" is not the boolean, so the file
    // does not exist. One number among the files of "mixed" empties that list but leaves its
    // directories. An array in place of an object gives no entries. An empty text is a file
    // without content, whereas a number or null means no file.
    ScriptedHost host([](const std::string& operation, const std::string& path) -> Json {
        if (path == "quoted")
            return "true";
        if (path == "both")
            return true;
        if (path == "mixed")
            return { { "files", { "a.ts", 3 } }, { "directories", { "src" } } };
        if (path == "list")
            return { "a.ts" };
        if (path == "empty" && operation == "readFile")
            return "";
        if (path == "number")
            return 5;
        return nullptr;
    });
    ArchiveFileSystem files(*host.rig.bridge);
    EXPECT_FALSE(files.file_exists("/w/quoted"));
    EXPECT_TRUE(files.file_exists("/w/both"));
    EXPECT_EQ(files.get_accessible_entries("/w/mixed"), (Entries { {}, { "src" } }));
    EXPECT_EQ(files.get_accessible_entries("/w/list"), Entries {});
    EXPECT_EQ(files.read_file("/w/empty"), std::optional<std::string>(""));
    EXPECT_EQ(files.read_file("/w/number"), std::nullopt);
    EXPECT_EQ(files.read_file("/w/missing"), std::nullopt);
    host.asked.clear();
    // The directory question comes first and a yes settles it, so "both" costs one round trip to
    // the host; only a no leads to the fileExists question, as for "missing".
    EXPECT_EQ(files.stat("/w/both"), (FileInfo { "both", 0, directory_mode }));
    EXPECT_EQ(host.asked, (std::vector<std::string> { "directoryExists both" }));
    host.asked.clear();
    EXPECT_EQ(files.stat("/w/missing"), std::nullopt);
    EXPECT_EQ(host.asked, (std::vector<std::string> { "directoryExists missing", "fileExists missing" }));
    host.asked.clear();
    // Comes back unchanged, ".." included, and without a question to the host.
    EXPECT_EQ(files.realpath("/w/a/../b"), "/w/a/../b");
    for (auto refused : { files.write_file("/w/a", "x"), files.append_file("/w/a", "x"), files.remove("/w/a"), files.change_times("/w/a") }) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Read-only workspace");
    }
    // The list was cleared before realpath, so this covers both that call and the four refused
    // writes: they are answered on this side.
    EXPECT_TRUE(host.asked.empty());
}

} // namespace
} // namespace typescript_server

namespace typescript_server {
namespace {

TEST(LibraryFileSystem, AnswersTheCheckersDeclarationsWithoutAskingTheHost)
{
    // Says yes to everything but a.ts and records each question, so a lookup in the declarations'
    // folder that slipped through to the host would show in `asked`.
    ScriptedHost host([](const std::string&, const std::string& path) -> Json { return path == "a.ts" ? Json("export {};") : Json(true); });
    ArchiveFileSystem tree(*host.rig.bridge);
    BuiltinLibrary library(TYPESCRIPT_CHECKER_DIR);
    LibraryFileSystem files(library, tree);
    std::string folder = TYPESCRIPT_CHECKER_DIR;
    auto es5 = files.read_file(folder + "/lib.es5.d.ts");
    ASSERT_TRUE(es5);
    EXPECT_NE(es5->find("interface Array<T>"), std::string::npos);
    EXPECT_TRUE(files.file_exists(folder + "/lib.dom.d.ts"));
    // Only declarations are visible in this folder; the checker's own program beside them is
    // reported as absent.
    EXPECT_FALSE(files.file_exists(folder + "/tsc"));
    EXPECT_FALSE(files.read_file(folder + "/../../../etc/passwd").has_value());
    EXPECT_TRUE(files.directory_exists(folder));
    EXPECT_EQ(files.get_accessible_entries(folder).files.size(), 116u);
    // The checker reads its declarations itself, and nothing else: not its program, not a
    // name that is not there, not a path that leaves or goes below its folder.
    EXPECT_TRUE(files.checker_reads(folder + "/lib.dom.d.ts"));
    for (std::string path : { folder + "/tsc", folder + "/lib.none.d.ts", folder + "/../lib.es5.d.ts", folder + "/x/lib.es5.d.ts",
             folder + "/../../../etc/passwd", std::string("/w/lib.es5.d.ts"), std::string("/w/a.ts") })
        EXPECT_FALSE(files.checker_reads(path)) << path;
    EXPECT_TRUE(host.asked.empty());
    // Everything else is the host's.
    EXPECT_EQ(files.read_file("/w/a.ts"), std::optional<std::string>("export {};"));
    EXPECT_EQ(host.asked, (std::vector<std::string> { "readFile a.ts" }));
}

// The declarations ship with the program: each is read once, and what was read (or found
// missing) stands while the program runs.
TEST(BuiltinLibrary, ReadsEachDeclarationOnce)
{
    base::testing::TempDir folder;
    folder.write("lib.es5.d.ts", "interface Array<T> {}\n");
    BuiltinLibrary library(folder.path());
    (void)library.read("lib.es5.d.ts");
    // The first call to has() lists the folder, and at this moment it holds only lib.es5.d.ts.
    EXPECT_TRUE(library.has("lib.es5.d.ts"));
    folder.write("lib.es5.d.ts", "changed\n");
    folder.write("lib.dom.d.ts", "came later\n");
    // Keeps two outcomes apart: a failed read fails the test, while a declaration that is not
    // there comes back as nullopt.
    auto text = [&](std::string_view name) {
        auto read = library.read(name);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    };
    EXPECT_EQ(text("lib.es5.d.ts"), std::optional<std::string>("interface Array<T> {}\n"));
    // Not in the listing, yet read() finds it: a name whose text is not held yet is looked up on
    // disk. From then on the text is kept, which is why it survives the removal below.
    EXPECT_EQ(text("lib.dom.d.ts"), std::optional<std::string>("came later\n"));
    std::filesystem::remove(folder / "lib.dom.d.ts");
    EXPECT_EQ(text("lib.dom.d.ts"), std::optional<std::string>("came later\n"));
    EXPECT_EQ(text("lib.none.d.ts"), std::nullopt);
    // The names as first listed.
    EXPECT_TRUE(library.has("lib.es5.d.ts"));
    // Still false although its text was just returned: the names and the texts are remembered
    // separately, and reading a declaration does not add its name to the listing.
    EXPECT_FALSE(library.has("lib.dom.d.ts"));
}

} // namespace
} // namespace typescript_server
