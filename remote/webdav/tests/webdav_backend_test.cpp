/*
 * Exercises the WebDAV backend against real and canned servers on this machine. The fixture starts
 * a webdav-server over a folder of its own and connects a backend rooted in a subfolder, so a test
 * can act through the backend and check the result on disk, or change a file on disk and see what
 * the backend makes of it. A planned version taken with a stat travels into later reads, uploads,
 * removals and moves, which must refuse when the file no longer matches it. The tests outside the
 * fixture need no webdav-server: they check the password rules for endpoints, redirects and a peer
 * that does not answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <thread>

#include "base/fs.hpp"
#include "remote/api/object_reader.hpp"
#include "remote/api/testing/canned_server.hpp"
#include "remote/api/testing/memory_source.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/streams.hpp"
#include "remote/webdav/webdav_backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace remote_webdav;
using remote_api::RemoteVersion;
using remote_testing::pattern;
using remote_testing::read_to_end;
using remote_testing::MemorySource;

// A file that cannot be read gives a marker text instead of an error, so a comparison fails with
// something readable in its output.
std::string slurp(const fs::path& path) { return base::read_file(path).value_or("(unreadable)"); }

bool holds_staging_file(const fs::path& folder) { return remote_testing::holds_staging_file(folder.string()); }

// A webdav-server over the test's own folder, with one user.
class WebDav : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies may use
    // `backend` without asking whether the server came up.
    void SetUp() override
    {
        if (!server.skip_reason().empty())
            GTEST_SKIP() << server.skip_reason();
        ASSERT_EQ(server.error(), "");
        backend = connect(remote_testing::WebDavTestServer::password());
    }
    // Connecting sends no login: a wrong secret passes here too and shows only at the first
    // request. The check is an EXPECT because an ASSERT cannot be used in a function that returns
    // a value; after a failure the caller gets a null pointer.
    std::shared_ptr<remote_api::RemoteBackend> connect(std::string secret)
    {
        auto made = connect_webdav({ server.endpoint(), "top", "alice", std::move(secret), false });
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : nullptr;
    }
    // The backend's root is a folder inside the served one: what `write` puts at "top/x" is "x" to
    // the backend and `top() / "x"` on disk.
    fs::path served() const { return server.served(); }
    fs::path top() const { return server.files(); }
    // Writes a file on the server's side, below its served folder.
    void write(const std::string& relative, const std::string& bytes) const
    {
        fs::create_directories((served() / relative).parent_path());
        std::ofstream(served() / relative, std::ios::binary) << bytes;
    }
    // The stat's answer has two layers: an error, or an optional that is empty when nothing is at
    // the path. Either one marks the test failed and yields a default version, so the test goes on
    // without reading an empty result.
    RemoteVersion version_of(const std::string& path)
    {
        auto found = backend->stat(path, cancel);
        EXPECT_TRUE(found && *found) << path;
        return found && *found ? **found : RemoteVersion {};
    }
    // Without `expected` the upload demands that nothing is at the destination; with a version it
    // may replace exactly that one. `after_piece` is called with a byte position while the upload
    // runs, which lets a test cancel or kill the server at a known point.
    base::Result<void> put(const std::string& path, std::string bytes, std::optional<RemoteVersion> expected = {},
                           std::function<void(std::size_t)> after_piece = {})
    {
        return remote_testing::upload_bytes(*backend, path, bytes, expected, cancel, std::move(after_piece));
    }

    // Declared before `backend`, so it is destroyed after it and the server outlives its client.
    remote_testing::WebDavTestServer server;
    std::shared_ptr<remote_api::RemoteBackend> backend;
    core::CancelFlag cancel;
};

TEST_F(WebDav, ListsStatsAndReadsBelowTheRootWithEncodedNames)
{
    base::testing::TempDir scratch;
    // The space and the # must be percent-encoded in the request: a bare # would start a URL
    // fragment and cut the name down to "a b".
    write("top/docs/a b#1.txt", "hello");
    write("top/docs/inner/deep.txt", "x");
    std::string big = pattern(9'000'123);
    write("top/big.bin", big);
    // A neighbour of the root folder: if the listing reached above the root, or started there, the
    // count of two below would not hold.
    write("outside.txt", "not below the root");

    auto by_name = remote_testing::list_by_name(*backend, "");
    ASSERT_EQ(by_name.size(), 2u);
    EXPECT_TRUE(by_name["docs"].is_dir);
    EXPECT_EQ(by_name["big.bin"].size, big.size());
    EXPECT_GT(by_name["big.bin"].modified, 0);

    auto docs = remote_testing::list_by_name(*backend, "docs");
    EXPECT_EQ(docs.size(), 2u);
    EXPECT_TRUE(docs.contains("a b#1.txt") && docs["inner"].is_dir);

    RemoteVersion small = version_of("docs/a b#1.txt");
    EXPECT_EQ(small.size, 5u);
    EXPECT_FALSE(small.is_dir);
    // The server's entity tag is the version's, quotes and all.
    EXPECT_TRUE(small.etag.starts_with("\"") && small.etag.ends_with("\"")) << small.etag;
    EXPECT_TRUE(version_of("docs").is_dir);
    // A missing file is a successful stat with an empty answer, not an error, so callers can tell
    // "not there" from "could not ask".
    auto missing = backend->stat("docs/none.txt", cancel);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    auto whole = backend->read("big.bin", cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->size, big.size());
    EXPECT_TRUE(read_to_end(*whole->reader) == big);
    // Back to a place in the middle, then to the end.
    ASSERT_TRUE(whole->reader->seek(8'999'000));
    // 9,000,123 bytes less 8,999,000 leaves a tail of 1,123.
    EXPECT_TRUE(read_to_end(*whole->reader) == big.substr(8'999'000));
    // The end itself is a valid position that reads as empty; one byte further is refused.
    ASSERT_TRUE(whole->reader->seek(big.size()));
    EXPECT_EQ(read_to_end(*whole->reader), "");
    EXPECT_FALSE(whole->reader->seek(big.size() + 1));

    auto folder = backend->read("docs", cancel);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Expected a remote file");

    auto planned = backend->read_for_transfer("docs/a b#1.txt", small, cancel);
    ASSERT_TRUE(planned) << planned.error().message();
    EXPECT_EQ(read_to_end(*planned->reader), "hello");
    // Keeps the entity tag and changes only the size, from 5 to 6: a check that trusted a matching
    // tag alone would let this through.
    RemoteVersion other = small;
    other.size = 6;
    auto changed = backend->read_for_transfer("docs/a b#1.txt", other, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Remote source changed: docs/a b#1.txt");
}

// A file of more than two ranges comes in ranges that stream side by side, every byte in its
// place, also after a seek back into a range already passed; a file cut short after its
// check fails where its bytes end instead of ending early.
TEST_F(WebDav, ALargeFileComesInRangesSideBySideWithEveryByteInPlace)
{
    // Taken from the reader's own constant, so the file spans two full ranges and a third of
    // 300,000 bytes even if the default changes.
    const std::size_t range = remote_api::RemoteObjectReader::default_range;
    std::string big = pattern(2 * range + 300'000);
    write("top/big.bin", big);
    RemoteVersion version = version_of("big.bin");
    auto whole = backend->read_for_transfer("big.bin", version, cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(read_to_end(*whole->reader) == big);
    // Starts 1,000 bytes before the first boundary, so the second pass crosses both boundaries
    // again and must give range + 301,000 bytes.
    ASSERT_TRUE(whole->reader->seek(range - 1000));
    EXPECT_TRUE(read_to_end(*whole->reader) == big.substr(range - 1000));

    auto cut = backend->read_for_transfer("big.bin", version, cancel);
    ASSERT_TRUE(cut) << cut.error().message();
    // The version check has already passed when the file shrinks, so only the reader itself can
    // notice. The cut falls 1,000 bytes into the second range.
    fs::resize_file(served() / "top/big.bin", range + 1000);
    std::vector<unsigned char> buffer(262'144);
    std::string got;
    base::Result<std::size_t> read;
    // The loop stops at an error or at a read of 0 bytes, and `read` keeps which it was. A 0 here
    // would mean that the cut file passed for a complete one.
    while ((read = cut->reader->read(buffer)) && *read > 0)
        got.append(reinterpret_cast<const char*>(buffer.data()), *read);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "The remote file ended before its announced size");
    // The bytes before the cut are still handed out, in order, before the error comes.
    EXPECT_TRUE(got == big.substr(0, range + 1000)) << got.size();
}

TEST_F(WebDav, UploadsAreStagedAndPublishedOnlyOverTheVersionPlannedWith)
{
    // 786,449 bytes: three times 262,144 and 17 more, so the data does not end on a round piece.
    std::string bytes = pattern(262'144 * 3 + 17);
    ASSERT_TRUE(put("new.bin", bytes)) ;
    EXPECT_TRUE(slurp(top() / "new.bin") == bytes);
    // No data flows for an empty source, yet the file must still be created.
    ASSERT_TRUE(put("empty.txt", ""));
    EXPECT_TRUE(fs::exists(top() / "empty.txt"));
    EXPECT_EQ(fs::file_size(top() / "empty.txt"), 0u);

    // Replacing the file the caller saw.
    RemoteVersion seen = version_of("new.bin");
    // The same call without `seen` would be refused, as the one for "taken.txt" below is.
    auto replaced = put("new.bin", "second", seen);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(slurp(top() / "new.bin"), "second");

    // A destination that appeared since planning is kept, and no staging file stays.
    write("top/taken.txt", "someone else's");
    auto appeared = put("taken.txt", "mine");
    ASSERT_FALSE(appeared);
    EXPECT_EQ(appeared.error().message(), "WebDAV destination changed");
    EXPECT_EQ(slurp(top() / "taken.txt"), "someone else's");
    EXPECT_FALSE(holds_staging_file(served()));
}

TEST_F(WebDav, ACancelledOrBrokenUploadPublishesNothing)
{
    core::CancelFlag already;
    already.set();
    MemorySource source("abc");
    // The flag is set before the call, so the upload must fail even though its source holds
    // exactly the 3 bytes announced.
    auto cancelled = backend->upload("c.txt", { &source, {}, 3, std::nullopt }, already);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "Remote operation cancelled");

    // Cancelled while the chunks flow.
    std::string bytes = pattern(262'144 * 6);
    // Sets the fixture's own flag, the one `put` hands to the upload, once 524,288 of 1,572,864
    // bytes are reached. With >= it does not matter whether a call comes at exactly that position.
    auto midway = put("d.bin", bytes, std::nullopt, [&](std::size_t at) {
        if (at >= 262'144 * 2)
            cancel.set();
    });
    ASSERT_FALSE(midway);
    EXPECT_EQ(midway.error().message(), "Remote operation cancelled");
    // A set flag would end the next upload at once, and that test would then pass for the wrong
    // reason.
    cancel = core::CancelFlag();

    // A source shorter than it announced.
    MemorySource short_source("only this");
    // The source holds 9 bytes against 1,000 announced; publishing what came would leave a
    // truncated file that looks complete.
    auto ended = backend->upload("e.txt", { &short_source, {}, 1000, std::nullopt }, cancel);
    ASSERT_FALSE(ended);
    EXPECT_FALSE(fs::exists(top() / "c.txt"));
    EXPECT_FALSE(fs::exists(top() / "d.bin"));
    EXPECT_FALSE(fs::exists(top() / "e.txt"));
    // The staging file's removal is not checked here: webdav-server may still create it
    // from an aborted PUT after it answered the clean-up DELETE.
}

TEST_F(WebDav, AServerKilledDuringAnUploadIsAClearErrorAndPublishesNothing)
{
    std::string bytes = pattern(262'144 * 8);
    // The equality kills the server at one position only, 524,288 of 2,097,152 bytes, with most of
    // the data still to send.
    auto killed = put("k.bin", bytes, std::nullopt, [&](std::size_t at) {
        if (at == 262'144 * 2)
            server.kill();
    });
    ASSERT_FALSE(killed);
    EXPECT_FALSE(killed.error().message().empty());
    EXPECT_FALSE(fs::exists(top() / "k.bin"));
}

TEST_F(WebDav, RemovalChecksTheVersionAndNeverTakesAFolderWithUnseenEntries)
{
    write("top/f.txt", "file");
    write("top/full/left.txt", "still here");
    fs::create_directories(top() / "empty");
    RemoteVersion file = version_of("f.txt");

    RemoteVersion stale = file;
    // One byte more than the 4 the file has, with the rest of the version left as it was.
    stale.size += 1;
    auto changed = backend->remove("f.txt", stale, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "WebDAV source changed before removal");
    EXPECT_TRUE(fs::exists(top() / "f.txt"));

    // A WebDAV DELETE on a folder takes everything below it, so the backend has to refuse a folder
    // that still has entries instead of leaving that to the server.
    auto full = backend->remove("full", version_of("full"), cancel);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "WebDAV folder holds entries that were not shown: full");
    EXPECT_TRUE(fs::exists(top() / "full" / "left.txt"));

    // The version taken before the refused removal still fits, since the refusal left the file as
    // it was.
    ASSERT_TRUE(backend->remove("f.txt", file, cancel));
    ASSERT_TRUE(backend->remove("empty", version_of("empty"), cancel));
    EXPECT_FALSE(fs::exists(top() / "f.txt"));
    EXPECT_FALSE(fs::exists(top() / "empty"));
}

TEST_F(WebDav, CopiesAndMovesRunOnTheServerAfterTheirChecks)
{
    write("top/a.txt", "alpha");
    write("top/dir/in.txt", "inside");
    write("top/b.txt", "beta");
    RemoteVersion a = version_of("a.txt");
    RemoteVersion folder = version_of("dir");

    // The braces hold the source's planned version, the version expected at the destination (none
    // means nothing may be there) and whether to move. The result is an error, or a bool that says
    // whether the server did the work.
    auto copied = backend->copy_or_move("a.txt", "copy of a.txt", { a, std::nullopt, false }, cancel);
    ASSERT_TRUE(copied && *copied) << (copied ? "" : copied.error().message());
    EXPECT_EQ(slurp(top() / "copy of a.txt"), "alpha");
    EXPECT_EQ(slurp(top() / "a.txt"), "alpha");

    // "b.txt" exists but no version was given for it, so the move is refused and both files stay.
    auto onto = backend->copy_or_move("a.txt", "b.txt", { a, std::nullopt, true }, cancel);
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().message(), "WebDAV destination changed");
    EXPECT_EQ(slurp(top() / "b.txt"), "beta");

    RemoteVersion stale = a;
    // Only the time differs, by 5,000; a matching size and entity tag do not make up for it.
    stale.modified -= 5000;
    auto changed = backend->copy_or_move("a.txt", "c.txt", { stale, std::nullopt, true }, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "WebDAV source changed");

    // The same move as the refused one, now with the destination's current version. The source's
    // version from the start still holds, because the copy and the refusals left "a.txt"
    // untouched.
    auto over = backend->copy_or_move("a.txt", "b.txt", { a, version_of("b.txt"), true }, cancel);
    ASSERT_TRUE(over && *over) << (over ? "" : over.error().message());
    EXPECT_EQ(slurp(top() / "b.txt"), "alpha");
    EXPECT_FALSE(fs::exists(top() / "a.txt"));

    // Folders: a copy is the caller's, a move to a new name the server's.
    auto folder_copy = backend->copy_or_move("dir", "dir2", { folder, std::nullopt, false }, cancel);
    ASSERT_TRUE(folder_copy);
    // False is not a failure: it tells the caller to do the copy itself.
    EXPECT_FALSE(*folder_copy);
    auto folder_move = backend->copy_or_move("dir", "moved", { folder, std::nullopt, true }, cancel);
    ASSERT_TRUE(folder_move && *folder_move) << (folder_move ? "" : folder_move.error().message());
    EXPECT_EQ(slurp(top() / "moved" / "in.txt"), "inside");
    EXPECT_FALSE(fs::exists(top() / "dir"));
}

TEST_F(WebDav, CreatesFoldersAndTellsAWrongPasswordClearly)
{
    ASSERT_TRUE(backend->create_folder("made", cancel));
    EXPECT_TRUE(fs::is_directory(top() / "made"));

    // `connect` succeeds with the wrong password; the server's refusal comes with the listing, as
    // the first request.
    auto wrong = connect("not the password");
    auto listed = wrong->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "The WebDAV server answered 401 Unauthorized");
}

TEST(WebDavSettings, APasswordOverPlainHttpToAnotherMachineNeedsTheUsersConsent)
{
    struct Case {
        const char* endpoint;
        const char* user;
        bool unencrypted;
    };
    // Plain http with a user counts as unencrypted unless the host is this machine, by name or by
    // an IPv4 or IPv6 loopback address. The last case has a password but no user and needs no
    // consent.
    for (const Case& c : { Case { "http://files.example.org/dav", "bob", true },
                           Case { "http://192.0.2.7:8080/", "bob", true },
                           Case { "https://files.example.org/dav", "bob", false },
                           Case { "http://127.0.0.1:8080/", "bob", false },
                           Case { "http://localhost/", "bob", false },
                           Case { "http://[::1]:81/", "bob", false },
                           Case { "http://files.example.org/dav", "", false } }) {
        WebDavSettings settings { c.endpoint, "", c.user, "pw", false };
        EXPECT_EQ(sends_password_unencrypted(settings), c.unencrypted) << c.endpoint;
        // Success means only that the settings were accepted: the example hosts are reserved names
        // and addresses, so no server has to be there.
        auto made = connect_webdav(settings);
        EXPECT_EQ(bool(made), !c.unencrypted) << c.endpoint;
        if (c.unencrypted) {
            EXPECT_TRUE(made.error().message().starts_with("The password would travel unencrypted to ")) << c.endpoint;
            // The same settings pass once the consent is given, so the password rule alone had
            // refused them.
            settings.allow_unencrypted_password = true;
            EXPECT_TRUE(connect_webdav(settings)) << c.endpoint;
        }
    }
    // A URL of another scheme gets the same error as text that is no URL.
    for (const char* bad : { "ftp://host/", "not a url", "" }) {
        auto made = connect_webdav({ bad, "", "", "", false });
        ASSERT_FALSE(made) << bad;
        EXPECT_EQ(made.error().message(), "Invalid WebDAV endpoint");
    }
}

} // namespace

namespace {

TEST(WebDavPeers, ARedirectIsNeverFollowedAndASilentServerEndsWithTheCancel)
{
    // Answers 200 to whatever arrives, so a client that followed the redirect would meet no
    // obstacle; the connection count at the end shows that none came.
    remote_testing::CannedServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A 307 asks the client to repeat the same method and body at the new place, so following it
    // would carry out folder creations and removals on the other host.
    remote_testing::CannedServer redirector("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url("/dav/")
                                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto backend = connect_webdav({ redirector.url("/"), "", "alice", "secret", false });
    ASSERT_TRUE(backend);
    core::CancelFlag cancel;
    auto listed = (*backend)->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "The WebDAV server answered 307 Temporary Redirect");
    EXPECT_FALSE((*backend)->create_folder("new", cancel));
    EXPECT_FALSE((*backend)->remove("old", { "", 0, 0, false }, cancel));
    // Neither the change nor the password went to the other host.
    EXPECT_EQ(elsewhere.connections(), 0);

    // Has no answer to send, so the listing can end only through the cancel.
    remote_testing::CannedServer silent;
    auto stalled = connect_webdav({ silent.url("/"), "", "", "", false });
    ASSERT_TRUE(stalled);
    // The lambda holds a copy of the flag, and copies share their state: setting this one stops
    // the listing that watches the original. The delay lets the request get under way first.
    std::thread setter([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.set();
    });
    auto waited = (*stalled)->list("", cancel);
    // Joined before the assertion, which may return early: destroying a thread that is still
    // joinable ends the whole test program.
    setter.join();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(), "Remote operation cancelled");
}

} // namespace
