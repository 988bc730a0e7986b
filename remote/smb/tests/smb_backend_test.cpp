/*
 * Tests the SMB backend from the outside. The first two tests need no server: they check path
 * joining and the refusal of bad settings. The others use the Smb fixture, which starts a Samba
 * server, connects a backend to it and skips the test where the server cannot run. They act
 * through the backend and then look at the server's own folder on disk, so an error in the
 * backend's reading cannot hide one in its writing. Several also check that no staging file stays
 * behind, whether the operation succeeded or failed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "remote/api/testing/memory_source.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/streams.hpp"
#include "remote/smb/smb_backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace remote_smb;
using remote_api::RemoteVersion;
using remote_testing::pattern;
using remote_testing::read_to_end;
using remote_testing::MemorySource;

// A missing or unreadable file gives a marker text instead of an error, so a comparison with the
// expected bytes fails and shows why.
std::string slurp(const fs::path& path) { return base::read_file(path).value_or("(unreadable)"); }

bool holds_staging_file(const fs::path& folder) { return remote_testing::holds_staging_file(folder.string()); }

TEST(SmbSharePath, JoinsTheRootAndThePathWithBackslashes)
{
    EXPECT_EQ(smb_share_path("projects/2024", "a/b"), "projects\\2024\\a\\b");
    // An empty side adds no separator: neither a trailing backslash here nor a leading one below.
    EXPECT_EQ(smb_share_path("projects/2024", ""), "projects\\2024");
    EXPECT_EQ(smb_share_path("", "docs/x.txt"), "docs\\x.txt");
    EXPECT_EQ(smb_share_path("", ""), "");
}

TEST(SmbSettings, MalformedAddressesAreRefusedBeforeAnyTraffic)
{
    struct Case {
        const char* endpoint;
        const char* share;
        const char* message;
    };
    // The exact message is compared, not just the failure, since a host that cannot be reached
    // would fail as well and hide a missing check.
    for (const Case& c : { Case { "smb://", "files", "Enter an SMB host" },
                           Case { "smb://host", "a/b", "Share name cannot contain slashes or backslashes" },
                           Case { "smb://host", "a\\b", "Share name cannot contain slashes or backslashes" },
                           Case { "smb://host:99999", "files", "Invalid SMB endpoint" },
                           Case { "http://host", "files", "Invalid SMB endpoint" } }) {
        auto made = connect_smb({ c.endpoint, c.share, "", "u", "p" }, core::CancelFlag());
        ASSERT_FALSE(made) << c.endpoint;
        EXPECT_EQ(made.error().message(), c.message) << c.endpoint;
    }
    // The flag is set before the call, so the answer has to be the cancellation and not the
    // connection error that port 1 would be likely to give.
    core::CancelFlag cancelled;
    cancelled.set();
    auto made = connect_smb({ "smb://127.0.0.1:1", "files", "", "u", "p" }, cancelled);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "Remote operation cancelled");
}

// Samba's smbd on a port of its own with its own smb.conf and a user made at test time.
class Smb : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can use
    // backend without checking it for null.
    void SetUp() override
    {
        if (!server.skip_reason().empty())
            GTEST_SKIP() << server.skip_reason();
        ASSERT_EQ(server.error(), "");
        backend = connect(remote_testing::SambaTestServer::password());
        ASSERT_TRUE(backend) << last_error;
    }
    // Gives null on failure and leaves the reason in last_error. A later success does not clear
    // that text, so it means something only after a null result.
    std::shared_ptr<remote_api::RemoteBackend> connect(std::string password)
    {
        auto made = connect_smb({ server.endpoint(), "files", "/top/", "alice", std::move(password),
                                  remote_api::remote_step_deadline, OSTREL_SMB_WORKER },
                                cancel);
        if (!made)
            last_error = made.error().message();
        return made ? *made : nullptr;
    }
    fs::path top() const { return server.files(); }
    // Writes a file on the server's side, below the connection's root.
    void write(const std::string& relative, const std::string& bytes) const
    {
        // Parent folders are made on the way, so a test can write "docs/Report.TXT" into an empty
        // share.
        fs::create_directories((top() / relative).parent_path());
        std::ofstream(top() / relative, std::ios::binary) << bytes;
    }
    // Uses EXPECT because gtest's ASSERT macros cannot return from a function that gives a value.
    // When the lookup fails the test is marked failed and goes on with an empty version.
    RemoteVersion version_of(const std::string& path)
    {
        auto found = backend->stat(path, cancel);
        EXPECT_TRUE(found && *found) << path << (found ? "" : found.error().message());
        return found && *found ? **found : RemoteVersion {};
    }
    // Leaving out the expected version says that the name should be free; an upload onto an
    // existing file is then refused.
    base::Result<void> put(const std::string& path, std::string bytes, std::optional<RemoteVersion> expected = {})
    {
        return remote_testing::upload_bytes(*backend, path, bytes, expected, cancel);
    }

    // Members are destroyed in reverse order: declared before backend, the server is still there
    // when the fixture lets go of its connection.
    remote_testing::SambaTestServer server;
    std::shared_ptr<remote_api::RemoteBackend> backend;
    core::CancelFlag cancel;
    std::string last_error;
};

TEST_F(Smb, ListsStatsAndReadsBelowTheRoot)
{
    // 1 MiB and 77 bytes, so that the last piece is a short one for reads of any power-of-two size
    // above 64.
    std::string big = pattern(1'048'576 + 77);
    write("docs/Report.TXT", "hello");
    write("big.bin", big);
    // Neither this file beside the root nor the link inside it may be listed, which leaves the two
    // names counted below.
    std::ofstream(top().parent_path() / "outside.txt") << "not below the root";
    fs::create_symlink("/etc/hostname", top() / "link");

    auto by_name = remote_testing::list_by_name(*backend, "");
    ASSERT_EQ(by_name.size(), 2u);
    EXPECT_TRUE(by_name["docs"].is_dir);
    EXPECT_EQ(by_name["big.bin"].size, big.size());
    EXPECT_GT(by_name["big.bin"].modified, 0);

    // Names are matched ignoring ASCII case; SMB has no entity tag.
    RemoteVersion report = version_of("DOCS/report.txt");
    EXPECT_EQ(report.size, 5u);
    EXPECT_EQ(report.etag, "");
    EXPECT_TRUE(version_of("docs").is_dir);
    // A name missing from an existing folder is a success without a version, and so is the root
    // itself. A missing parent folder, as in "nowhere/x", is an error.
    for (const char* absent : { "", "docs/none.txt" }) {
        auto missing = backend->stat(absent, cancel);
        ASSERT_TRUE(missing) << absent;
        EXPECT_FALSE(*missing) << absent;
    }
    EXPECT_FALSE(backend->stat("nowhere/x", cancel));

    auto whole = backend->read("big.bin", cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->size, big.size());
    EXPECT_TRUE(read_to_end(*whole->reader) == big);
    // The reader has already reached the end, so this also checks that it can go back and be read
    // again.
    ASSERT_TRUE(whole->reader->seek(1'000'000));
    EXPECT_TRUE(read_to_end(*whole->reader) == big.substr(1'000'000));
    // Seeking past the end succeeds, and the read after it finds nothing.
    ASSERT_TRUE(whole->reader->seek(big.size() + 10));
    EXPECT_EQ(read_to_end(*whole->reader), "");

    auto folder = backend->read("docs", cancel);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Expected a remote file");
    auto file = backend->list("big.bin", cancel);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "Expected a remote directory");
}

TEST_F(Smb, UploadsAreStagedAndPublishedOnlyOverTheVersionPlannedWith)
{
    // Two blocks of 256 KiB and 5 bytes, 524293 in all, so the content does not end on a block's
    // edge.
    std::string bytes = pattern(262'144 * 2 + 5);
    fs::create_directories(top() / "docs");
    auto done = put("docs/new.bin", bytes);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(slurp(top() / "docs" / "new.bin") == bytes);
    ASSERT_TRUE(put("empty", ""));
    EXPECT_EQ(fs::file_size(top() / "empty"), 0u);

    // The version is looked up just before the call, so the destination matches it and may be
    // replaced.
    auto replaced = put("docs/new.bin", "second", version_of("docs/new.bin"));
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(slurp(top() / "docs" / "new.bin"), "second");

    // The file appears on the server without the backend's doing, and put() names no expected
    // version: the upload has to fail and leave the other content alone.
    write("taken.txt", "someone else's");
    auto appeared = put("taken.txt", "mine");
    ASSERT_FALSE(appeared);
    EXPECT_EQ(appeared.error().message(), "SMB destination changed before publishing");
    EXPECT_EQ(slurp(top() / "taken.txt"), "someone else's");

    core::CancelFlag already;
    already.set();
    MemorySource source("abc");
    auto cancelled = backend->upload("c.txt", { &source, {}, 3, std::nullopt }, already);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "Remote operation cancelled");
    // The source holds 9 bytes but 1000 are announced. The upload must fail without publishing the
    // part it got or leaving its staging file.
    MemorySource short_source("only this");
    ASSERT_FALSE(backend->upload("short.txt", { &short_source, {}, 1000, std::nullopt }, cancel));
    EXPECT_FALSE(fs::exists(top() / "short.txt"));
    EXPECT_FALSE(holds_staging_file(top()));
}

TEST_F(Smb, MovesReplaceOnlyTheDestinationTheCallerSawAndCopiesRunOnTheServer)
{
    write("a.txt", "alpha");
    write("b.txt", "beta");
    RemoteVersion a = version_of("a.txt");

    // The braces hold the source's version, the destination's expected version and whether to
    // move. Without a destination version "b.txt" should be free, but it exists, so the move is
    // refused.
    auto onto = backend->copy_or_move("a.txt", "b.txt", { a, std::nullopt, true }, cancel);
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().message(), "SMB destination changed before moving");
    EXPECT_EQ(slurp(top() / "b.txt"), "beta");

    auto copied = backend->copy_or_move("a.txt", "copy.txt", { a, std::nullopt, false }, cancel);
    ASSERT_TRUE(copied && *copied) << (copied ? "declined" : copied.error().message());
    EXPECT_EQ(slurp(top() / "copy.txt"), "alpha");
    EXPECT_FALSE(holds_staging_file(top()));

    // One byte over 16 MiB. Declining is a success holding false, not an error. The real file has
    // 5 bytes, yet no change is reported, so the planned size decides before the source is
    // compared.
    RemoteVersion huge = a;
    huge.size = 16'777'217;
    auto declined = backend->copy_or_move("a.txt", "big copy", { huge, std::nullopt, false }, cancel);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(*declined);
    // "alpha" has 5 bytes, so a planned size of 4 no longer matches the source.
    RemoteVersion stale = a;
    stale.size = 4;
    auto changed = backend->copy_or_move("a.txt", "c.txt", { stale, std::nullopt, false }, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "SMB source changed before copying");

    // With the destination's current version given, the same move as the first one goes through
    // and the source name disappears.
    auto over = backend->copy_or_move("a.txt", "b.txt", { a, version_of("b.txt"), true }, cancel);
    ASSERT_TRUE(over && *over) << (over ? "" : over.error().message());
    EXPECT_EQ(slurp(top() / "b.txt"), "alpha");
    EXPECT_FALSE(fs::exists(top() / "a.txt"));

    // No "docs" is made in this test: the folder flag in the planned version is enough for the
    // move to be declined rather than fail.
    RemoteVersion folder { "", 0, 0, true };
    auto folder_move = backend->copy_or_move("docs", "moved", { folder, std::nullopt, true }, cancel);
    ASSERT_TRUE(folder_move);
    EXPECT_FALSE(*folder_move);
}

TEST_F(Smb, FoldersAndRemovalsAreCheckedFirst)
{
    // Creating a folder that is already there succeeds, so a repeated call does no harm; a file of
    // that name is an error.
    ASSERT_TRUE(backend->create_folder("made", cancel));
    ASSERT_TRUE(backend->create_folder("made", cancel));
    EXPECT_TRUE(fs::is_directory(top() / "made"));
    write("file", "x");
    EXPECT_FALSE(backend->create_folder("file", cancel));

    RemoteVersion file = version_of("file");
    // The file holds 1 byte and the stale version says 2, so the removal is refused and the file
    // stays.
    RemoteVersion stale = file;
    stale.size += 1;
    auto changed = backend->remove("file", stale, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "SMB source changed before removal");
    EXPECT_TRUE(fs::exists(top() / "file"));
    ASSERT_TRUE(backend->remove("file", file, cancel));
    EXPECT_FALSE(fs::exists(top() / "file"));

    // Removal does not go down into a folder: one with something inside is refused, and only an
    // empty one goes.
    write("full/inside", "x");
    EXPECT_FALSE(backend->remove("full", version_of("full"), cancel));
    EXPECT_TRUE(fs::exists(top() / "full" / "inside"));
    ASSERT_TRUE(backend->remove("made", version_of("made"), cancel));
    EXPECT_FALSE(fs::exists(top() / "made"));
}

TEST_F(Smb, AWrongPasswordOrAStoppedServerIsAClearError)
{
    // The fixture's own connection stays open beside this failed one and is used again once the
    // server is gone.
    EXPECT_FALSE(connect("wrong"));
    EXPECT_FALSE(last_error.empty());
    // The backend was connected before the server stopped, so this checks a connection lost in use
    // and not a failed login.
    server.kill();
    auto listed = backend->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_FALSE(listed.error().message().empty());
}

// The upload workers this process started.
std::vector<pid_t> upload_workers()
{
    // Looks through /proc for processes that run the worker's executable and have this process as
    // parent; workers of another test run on the same machine are left out.
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only names made wholly of digits are processes, which also means std::stoi below gets a
        // number.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end during the scan, or its link may not be readable; the error code lets
        // it be passed over instead of throwing.
        std::error_code error;
        auto exe = fs::read_symlink(entry.path() / "exe", error);
        std::ifstream status(entry.path() / "stat");
        // The stat line starts with pid, name in brackets, state and parent, as in "4242 (name) S
        // 4100". Reading by blanks works as long as the name has none, which holds for other
        // programs only by luck, so the executable is compared first.
        std::string pid, comm, state;
        pid_t parent = 0;
        if (!error && exe.filename() == smb_worker_name && status >> pid >> comm >> state >> parent && parent == ::getpid())
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// A file this large goes up in parts on several workers at once.
TEST_F(Smb, AWorkerThatDiesMidUploadReplacesNothingAndTheNextUploadKeepsEveryByte)
{
    write("kept.bin", "old");
    std::string bytes = pattern(20 << 20);
    std::size_t killed = 0;
    // The kill comes once more than 9 of the 20 MiB have been read, with the upload well under
    // way. Once a worker has been killed the count is no longer zero, so later calls leave the
    // rest alone.
    MemorySource source(bytes, [&](std::size_t read) {
        if (read > (9u << 20) && killed == 0)
            for (pid_t worker : upload_workers())
                if (::kill(worker, SIGKILL) == 0)
                    ++killed;
    });
    auto sent = backend->upload("kept.bin", { &source, {}, bytes.size(), version_of("kept.bin") }, cancel);
    // Checked first: had no worker been found, the upload would have gone through and the checks
    // below would say nothing about a lost one.
    ASSERT_GE(killed, 1u);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "SMB connection ended unexpectedly");
    EXPECT_EQ(slurp(top() / "kept.bin"), "old");
    EXPECT_FALSE(holds_staging_file(top()));

    // Goes through the same backend, which has to recover by itself; "kept.bin" is still the old
    // file, so its fresh version matches.
    auto again = put("kept.bin", bytes, version_of("kept.bin"));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(slurp(top() / "kept.bin") == bytes);
    EXPECT_FALSE(holds_staging_file(top()));
}

// Uploads going on into one folder at once share its staging folder: one that fails, or that
// finds its name taken, leaves the others whole, and the last one to end leaves nothing behind.
TEST_F(Smb, UploadsSideBySideIntoOneFolderLeaveNothingButTheirFiles)
{
    write("many/taken", "someone else's");
    // One list for each thread, so the threads add to them without a lock; they are read only
    // after the joins.
    std::vector<std::vector<std::string>> failures(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string name = "many/f" + std::to_string(t) + "-" + std::to_string(i);
                // The source ends after 9 of 1000 bytes while the other threads are uploading into
                // the same folder, so its cleanup must not take their staged files along.
                if (t == 1 && i == 4) {
                    MemorySource short_source("only this");
                    if (backend->upload(name, { &short_source, {}, 1000, std::nullopt }, cancel))
                        failures[t].push_back("a short source was published");
                    continue;
                }
                // This turn goes at the taken name instead of its own, so "many/f2-6" is never
                // made and the final check leaves it out.
                if (t == 2 && i == 6) {
                    if (put("many/taken", "mine"))
                        failures[t].push_back("someone else's file was replaced");
                    continue;
                }
                // Each file has a length of its own: the i part adds at most 333, less than the
                // 1000 between threads, so "f3-9" has 3833 bytes. Content that landed under
                // another name would show.
                if (auto sent = put(name, pattern(500 + t * 1000 + i * 37)); !sent)
                    failures[t].push_back(sent.error().message());
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    for (const auto& failed : failures)
        EXPECT_TRUE(failed.empty()) << failed.front();
    EXPECT_EQ(slurp(top() / "many" / "taken"), "someone else's");
    EXPECT_FALSE(fs::exists(top() / "many" / "f1-4"));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            if (!(t == 1 && i == 4) && !(t == 2 && i == 6)) {
                EXPECT_TRUE(slurp(top() / "many" / ("f" + std::to_string(t) + "-" + std::to_string(i)))
                            == pattern(500 + t * 1000 + i * 37)) << t << "-" << i;
            }
    EXPECT_FALSE(holds_staging_file(top()));
}

// One worker takes more pieces of a file than its shared buffer has rooms: each piece lands
// in the room it was sent in, each room used again in turn.
// A large file is read in windows that grow as they come: pieces of any size across their
// edges, and seeks back and ahead, give the file's own bytes.
TEST_F(Smb, AFileOfManyReadWindowsReadsWholeInAnyPiecesAndAfterSeeks)
{
    std::string big = pattern((9 << 20) + 5);
    write("big.bin", big);
    auto opened = backend->read("big.bin", cancel);
    ASSERT_TRUE(opened) << opened.error().message();
    std::string read;
    // An odd size that does not divide a power of two, so pieces start and end at shifting places
    // and some lie across a window's edge.
    std::vector<unsigned char> piece(100'003);
    while (true) {
        auto got = opened->reader->read(piece);
        ASSERT_TRUE(got) << got.error().message();
        // Zero bytes is the end of the file, not an error; the loop has no other normal way out.
        if (*got == 0)
            break;
        read.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    EXPECT_TRUE(read == big) << read.size();
    // Each offset is read through to the end: from 5 MiB + 1, for instance, 4 MiB and 4 bytes have
    // to come.
    for (std::uint64_t at : { std::uint64_t { 3 }, std::uint64_t { 5 << 20 } + 1, std::uint64_t { 2 << 20 } }) {
        ASSERT_TRUE(opened->reader->seek(at));
        EXPECT_TRUE(read_to_end(*opened->reader) == big.substr(at)) << at;
    }
}

// A read for a transfer checks the open file's size and time against the planned ones, for a
// file that comes whole on a worker as for one read in windows: no lookup goes before it.
TEST_F(Smb, AReadForATransferRefusesAFileNotAsPlanned)
{
    write("small.txt", "planned");
    write("big.bin", pattern((5 << 20) + 1));
    for (const char* name : { "small.txt", "big.bin" }) {
        RemoteVersion planned = version_of(name);
        auto same = backend->read_for_transfer(name, planned, cancel);
        ASSERT_TRUE(same) << name << ": " << same.error().message();
        EXPECT_EQ(same->size, planned.size) << name;
        // Size and time are made stale one at a time, so each has to be enough for a refusal by
        // itself. The time moves by 2000 ms, two whole seconds, and the size by a single byte.
        for (bool size : { true, false }) {
            RemoteVersion stale = planned;
            if (size)
                stale.size += 1;
            else
                stale.modified -= 2000;
            auto refused = backend->read_for_transfer(name, stale, cancel);
            ASSERT_FALSE(refused) << name;
            EXPECT_EQ(refused.error().message(), std::string("Remote source changed: ") + name);
        }
    }
}

TEST_F(Smb, AFileOfMorePiecesThanTheSharedBufferHoldsKeepsEveryByte)
{
    // Three bytes short of 16 MiB, so the last piece is not a full one and its length has to be
    // kept as well.
    std::string bytes = pattern((16 << 20) - 3);
    auto sent = put("pieces.bin", bytes);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_TRUE(slurp(top() / "pieces.bin") == bytes);
}

// Two connections, each on its own session thread, busy at the same time: libsmbclient keeps
// state of its own across contexts, so their calls must never overlap.
TEST_F(Smb, TwoConnectionsBusyAtOnceKeepEveryByte)
{
    auto second = connect(remote_testing::SambaTestServer::password());
    ASSERT_TRUE(second) << last_error;
    fs::create_directories(top() / "one");
    fs::create_directories(top() / "two");
    // Uploads and listings take turns, so each connection keeps changing between kinds of call
    // while the other is busy. Failures are collected and not asserted here, as one of the two
    // runs is on another thread.
    auto work = [&](remote_api::RemoteBackend& on, const std::string& folder, std::vector<std::string>& failures) {
        for (int i = 0; i < 40; ++i) {
            std::string name = folder + "/f" + std::to_string(i);
            if (auto put = remote_testing::upload_bytes(on, name, pattern(1000 + i * 37), std::nullopt, cancel); !put)
                failures.push_back(put.error().message());
            if (auto listed = on.list(folder, cancel); !listed)
                failures.push_back(listed.error().message());
        }
    };
    std::vector<std::string> first_failures;
    std::vector<std::string> second_failures;
    // The second connection works on a thread of its own and the first on this one. Its list of
    // failures may be read only after the join.
    std::thread other([&] { work(*second, "two", second_failures); });
    work(*backend, "one", first_failures);
    other.join();
    EXPECT_TRUE(first_failures.empty()) << first_failures.front();
    EXPECT_TRUE(second_failures.empty()) << second_failures.front();
    // Compares the files on disk, since bytes mixed up between the connections would not have to
    // show as a failed call.
    for (const char* folder : { "one", "two" })
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(slurp(top() / folder / ("f" + std::to_string(i))) == pattern(1000 + i * 37)) << folder << i;
}

} // namespace
