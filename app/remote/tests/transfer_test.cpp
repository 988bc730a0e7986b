// Copies and moves between local folders and a real FTP server.
#include <gtest/gtest.h>

#include <fstream>

#include "app/remote/transfer.hpp"
#include "base/testing/temp_dir.hpp"
#include "remote/api/testing/vsftpd_server.hpp"
#include "remote/ftp/ftp_backend.hpp"

namespace {

namespace fs = std::filesystem;
using app::remote::ConflictAnswer;
using app::remote::ConflictPolicy;
using app::remote::RemotePlace;
using app::remote::RemoteTransfer;
using app::remote::TransferCallbacks;
using app::remote::TransferProgress;

// A missing file gives nullopt and an empty one gives "", so a comparison with "" also proves that
// the file exists. Binary mode keeps line endings as they are on disk.
std::optional<std::string> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level, files and folders alike. Sorting is needed because directory iteration has no
// fixed order. A folder that does not exist throws, which fails the test.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own server, local folder and cancel flag, so nothing carries over between
// tests. Results are checked on disk through server.files() rather than through the backend being
// tested.
class RemoteTransfers : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a backend.
        ASSERT_EQ(server.error(), "");
        remote_ftp::FtpSettings settings;
        settings.endpoint = server.endpoint();
        settings.root = server.profile_root();
        auto made = remote_ftp::make_ftp_backend(std::move(settings));
        ASSERT_TRUE(made);
        backend = std::move(*made);
    }
    // The path is relative to the profile's root, and "" means that root. The label "FTP" is what
    // shows up in messages and display texts such as "FTP:/src".
    RemotePlace remote(std::string path) const { return RemotePlace { backend, std::move(path), "FTP" }; }
    // Runs the transfer to its end, keeping the latest progress report in last while still passing
    // each one on to the test's own callback.
    base::Result<app::remote::TransferOutcome> run(RemoteTransfer transfer, TransferCallbacks callbacks = {})
    {
        // Copied before progress is replaced; calling callbacks.progress from inside the new
        // function would call itself without end.
        auto sink = callbacks.progress;
        callbacks.progress = [&, sink](const TransferProgress& progress) {
            last = progress;
            if (sink)
                sink(progress);
        };
        return app::remote::run_remote_transfer(std::move(transfer), callbacks, cancel);
    }
    // The default policy is Ask, but run passes no ask_conflict unless the test gives one, so
    // tests that rely on the default should not meet an existing destination.
    static RemoteTransfer transfer(std::vector<app::remote::TreePlace> sources, app::remote::TreePlace destination,
                                   bool move = false, ConflictPolicy policy = ConflictPolicy::Ask)
    {
        RemoteTransfer transfer;
        transfer.sources = std::move(sources);
        transfer.destination = std::move(destination);
        transfer.is_move = move;
        transfer.policy = policy;
        return transfer;
    }

    remote_testing::VsftpdServer server;
    std::shared_ptr<const remote_api::RemoteBackend> backend;
    base::testing::TempDir local;
    core::CancelFlag cancel;
    TransferProgress last;
};

// Goes up into folders that do not exist yet and comes back into a new local folder, so both
// directions also have to create their destination.
TEST_F(RemoteTransfers, AFolderTreeGoesUpAndComesBackByteForByte)
{
    // Multiplying by 7 runs through all 256 byte values, line endings included, so a text-mode
    // transfer would show. The i / 1000 term shifts the pattern every 1000 bytes: byte 1000 is 89
    // where the plain pattern would give 88. A lost or swapped block therefore does not blend in.
    std::string big(900'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 1000);
    local.write("tree/a.bin", big);
    local.write("tree/sub/b.txt", "line\r\n");
    fs::create_directories(local / "tree/empty");

    auto up = run(transfer({ local / "tree" }, remote("in/deeper")));
    ASSERT_TRUE(up) << up.error().message();
    // Compared inside EXPECT_TRUE so that a mismatch does not print 900,000 bytes.
    EXPECT_TRUE(read_file(server.files() / "in/deeper/tree/a.bin") == big);
    EXPECT_EQ(read_file(server.files() / "in/deeper/tree/sub/b.txt"), "line\r\n");
    EXPECT_TRUE(fs::is_directory(server.files() / "in/deeper/tree/empty"));
    // The 6 extra bytes are "line\r\n". Folders count as entries but add no bytes: tree, a.bin,
    // sub, b.txt and empty make 5.
    EXPECT_EQ(last.bytes_done, big.size() + 6);
    EXPECT_EQ(last.bytes_total, big.size() + 6);
    EXPECT_EQ(last.entries_done, 5u);

    auto down = run(transfer({ remote("in/deeper/tree") }, local / "back"));
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_TRUE(read_file(local / "back/tree/a.bin") == big);
    EXPECT_EQ(read_file(local / "back/tree/sub/b.txt"), "line\r\n");
    EXPECT_EQ(names_in(local / "back/tree"), (std::vector<std::string> { "a.bin", "empty", "sub" }));
}

// Covers the three routes of a move: upload, within the server, and download. Each checks that the
// bytes arrived as well as that the source is gone.
TEST_F(RemoteTransfers, AMoveTakesTheSourceAwayOnlyOnceTheCopyIsThere)
{
    local.write("moved/one.txt", "one");
    auto up = run(transfer({ local / "moved" }, remote(""), true));
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_FALSE(fs::exists(local / "moved"));
    EXPECT_EQ(read_file(server.files() / "moved/one.txt"), "one");

    // On one server a file moves by a rename there.
    server.make_folder("elsewhere");
    auto across = run(transfer({ remote("moved/one.txt") }, remote("elsewhere"), true));
    ASSERT_TRUE(across) << across.error().message();
    EXPECT_EQ(read_file(server.files() / "elsewhere/one.txt"), "one");
    EXPECT_FALSE(fs::exists(server.files() / "moved/one.txt"));
    // RNFR is the FTP command that begins a rename; finding it in the log shows that the file was
    // not moved by downloading and uploading it.
    EXPECT_NE(server.protocol_log().find("RNFR /"), std::string::npos);

    // Moves a whole folder, so the emptied folder on the server has to go too, not just the file
    // in it.
    auto down = run(transfer({ remote("elsewhere") }, local.path(), true));
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(read_file(local / "elsewhere/one.txt"), "one");
    EXPECT_FALSE(fs::exists(server.files() / "elsewhere"));
}

// The place a transfer names as made, as text: a local path, or the server path after "FTP:/".
std::string made_text(const base::Result<app::remote::TransferOutcome>& outcome)
{
    // Folds failure, no created entry and a named entry into one string, so a table row needs a
    // single comparison and a failed run shows its message there.
    if (!outcome)
        return "error: " + outcome.error().message();
    return outcome->created ? app::remote::display_text(*outcome->created) : "none";
}

TEST_F(RemoteTransfers, AMoveNamesTheFirstEntryItMadeWhereTheUserLooksAndACopyNamesNone)
{
    // The local destination is reached through a link: the entry is named under the link.
    fs::create_directories(local / "real");
    fs::create_symlink(local / "real", local / "linked");
    server.put("down.txt", "down");
    server.put("taken/f.txt", "theirs");
    server.put("copied.txt", "c");
    local.write("up/f.txt", "mine");
    local.write("tree/inner/x.txt", "x");
    struct Case {
        const char* what;
        RemoteTransfer transfer;
        std::string made;
    };
    // The rows share one server and run in order. In the second, taken/f.txt already exists, so
    // the name reported has to be the one really written, "f (1).txt", and not the one asked for.
    const Case cases[] = {
        { "a download", transfer({ remote("down.txt") }, local / "linked", true), (local / "linked/down.txt").string() },
        { "an upload renamed at a conflict", transfer({ local / "up/f.txt" }, remote("taken"), true, ConflictPolicy::Rename),
          "FTP:/taken/f (1).txt" },
        { "a folder, named once its source went", transfer({ local / "tree" }, remote(""), true), "FTP:/tree" },
        { "a copy", transfer({ remote("copied.txt") }, local / "linked"), "none" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(made_text(run(c.transfer)), c.made) << c.what;
    // Read through the real folder: the link changes the name that is reported, not where the
    // bytes land.
    EXPECT_EQ(read_file(local / "real/down.txt"), "down");
    EXPECT_EQ(read_file(server.files() / "taken/f (1).txt"), "mine");
    EXPECT_EQ(read_file(server.files() / "tree/inner/x.txt"), "x");

    // Of several, the first the move completed; one that was skipped made nothing.
    server.put("one.txt", "1");
    server.put("two.txt", "2");
    // This is the conflict that makes the first source skipped, leaving two.txt as the first
    // completed.
    local.write("real/one.txt", "kept");
    auto both = run(transfer({ remote("one.txt"), remote("two.txt") }, local / "linked", true, ConflictPolicy::Skip));
    EXPECT_EQ(made_text(both), (local / "linked/two.txt").string());
}

// When the created path lies below the resolved destination, that leading part is replaced by the
// path the user gave: /real/dir/sub/a.txt becomes /link/sub/a.txt. A path outside it, or equal to
// it, is told unchanged, and so is a server place.
TEST(RemoteTransferReports, AMovedEntryIsToldUnderTheDestinationTheUserGave)
{
    using app::remote::TreePlace;
    struct Case {
        TreePlace created, given, resolved;
        std::string told;
    };
    auto server_place = [](std::string path) { return TreePlace(RemotePlace { nullptr, std::move(path), "S" }); };
    const Case cases[] = {
        { fs::path("/real/dir/a.txt"), fs::path("/link"), fs::path("/real/dir"), "/link/a.txt" },
        { fs::path("/real/dir/sub/a.txt"), fs::path("/link"), fs::path("/real/dir"), "/link/sub/a.txt" },
        { fs::path("/elsewhere/a.txt"), fs::path("/link"), fs::path("/real/dir"), "/elsewhere/a.txt" },
        { fs::path("/real/dir"), fs::path("/link"), fs::path("/real/dir"), "/real/dir" },
        { server_place("d/a.txt"), server_place("d"), server_place("d"), "S:/d/a.txt" },
    };
    for (const auto& c : cases) {
        // Collected in lists so that a hook called twice, or not at all, fails as well as one
        // called with the wrong place.
        std::vector<std::string> changed, told;
        app::remote::TransferHooks hooks;
        hooks.notify_location_changed = [&](const TreePlace& place) { changed.push_back(app::remote::display_text(place)); };
        hooks.remember_first_location = [&](const TreePlace& place) { told.push_back(app::remote::display_text(place)); };
        app::remote::report_created_entry(hooks, fs::path("/from/a.txt"), c.created, c.given, c.resolved);
        EXPECT_EQ(changed, std::vector<std::string> { "/from/a.txt" });
        EXPECT_EQ(told, std::vector<std::string> { c.told });
    }
}

// Every case uploads the same file over one that exists, into a folder of its own named after the
// case, so no outcome affects the next.
TEST_F(RemoteTransfers, AnExistingDestinationGoesByThePolicyOrTheAnswer)
{
    struct Case {
        const char* name;
        ConflictPolicy policy;
        ConflictAnswer answer;
        const char* kept;     // what the destination holds afterwards
        const char* renamed;  // the other name written, if any
    };
    // The answer matters only under Ask; the other rows leave it empty, and the count of questions
    // below proves that it was not requested.
    const Case cases[] = {
        { "skip", ConflictPolicy::Skip, {}, "theirs", nullptr },
        { "overwrite", ConflictPolicy::Overwrite, {}, "mine", nullptr },
        { "rename", ConflictPolicy::Rename, {}, "theirs", "f (1).txt" },
        { "asked to rename", ConflictPolicy::Ask, { ConflictAnswer::Choice::Rename, "other.txt" }, "theirs", "other.txt" },
        { "asked to overwrite all", ConflictPolicy::Ask, { ConflictAnswer::Choice::OverwriteAll, "" }, "mine", nullptr },
        { "asked to cancel", ConflictPolicy::Ask, { ConflictAnswer::Choice::Cancel, "" }, "theirs", nullptr },
    };
    local.write("f.txt", "mine");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = server.make_folder(c.name);
        server.put(std::string(c.name) + "/f.txt", "theirs");
        std::vector<std::string> asked;
        TransferCallbacks callbacks;
        callbacks.ask_conflict = [&](const std::string& source, const std::string& destination) {
            asked.push_back(source + " -> " + destination);
            return c.answer;
        };
        // Starts each case with a flag that is not set, so a cancelled run cannot stop a later
        // one.
        core::CancelFlag fresh;
        cancel = fresh;
        auto ran = run(transfer({ local / "f.txt" }, remote(c.name), false, c.policy), callbacks);
        // Holds for the cancelled case too: cancelling is a normal outcome, not an error.
        ASSERT_TRUE(ran) << ran.error().message();
        EXPECT_EQ(read_file(folder / "f.txt"), c.kept);
        if (c.renamed) {
            EXPECT_EQ(read_file(folder / c.renamed), "mine");
        }
        // Counting the names also catches a temporary file left behind, which the content checks
        // would miss.
        EXPECT_EQ(names_in(folder).size(), c.renamed ? 2u : 1u);
        EXPECT_EQ(asked.size(), c.policy == ConflictPolicy::Ask ? 1u : 0u);
        EXPECT_EQ(read_file(local / "f.txt"), "mine");
    }
    // Downloads decide the same way, in the local folder.
    cancel = core::CancelFlag {};
    local.write("down/f.txt", "local");
    server.put("f.txt", "remote");
    auto renamed = run(transfer({ remote("f.txt") }, local / "down", false, ConflictPolicy::Rename));
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(read_file(local / "down/f.txt"), "local");
    EXPECT_EQ(read_file(local / "down/f (1).txt"), "remote");
}

// The file is large so that progress is reported while bytes are still outstanding, and the flag
// is set from within that report.
TEST_F(RemoteTransfers, ACancelledDownloadLeavesNoPartialFile)
{
    server.put("big.bin", std::string(20'000'000, 'x'));
    TransferCallbacks callbacks;
    callbacks.progress = [&](const TransferProgress& progress) {
        // Cancels strictly in the middle: before the first byte there might be nothing to clean
        // up, and at the total the file could already be complete.
        if (progress.bytes_done > 0 && progress.bytes_done < progress.bytes_total)
            cancel.set();
    };
    fs::create_directories(local / "down");
    auto ran = run(transfer({ remote("big.bin") }, local / "down"), callbacks);
    ASSERT_TRUE(ran) << ran.error().message();
    // Makes sure that the cancel really happened midway, so the empty folder below is the result
    // of cleaning up.
    EXPECT_TRUE(cancel.is_set());
    EXPECT_TRUE(names_in(local / "down").empty());
}

// Each row breaks one precondition: an unsupported policy, a folder copied into its own subfolder,
// a symbolic link as source, and several sources onto an existing file. The checks after the loop
// show that none of them left a trace.
TEST_F(RemoteTransfers, RefusalsComeBeforeAnythingIsWritten)
{
    server.make_folder("src/inner");
    local.write("f.txt", "x");
    fs::create_symlink(local / "f.txt", local / "link");
    struct Case {
        RemoteTransfer transfer;
        std::string error;
    };
    const Case cases[] = {
        { transfer({ local / "f.txt" }, remote(""), false, ConflictPolicy::Resume),
          "Append and Resume are unavailable for remote transfers" },
        { transfer({ remote("src") }, remote("src/inner")), "Source and destination overlap: FTP:/src" },
        { transfer({ local / "link" }, remote("")), "Remote transfers require regular files: " + (local / "link").string() },
        { transfer({ remote("src"), remote("src/inner") }, local / "f.txt"), "Choose a destination folder" },
    };
    for (const auto& c : cases) {
        auto ran = run(c.transfer);
        ASSERT_FALSE(ran) << c.error;
        EXPECT_EQ(ran.error().message(), c.error);
    }
    // Looks at the server once after all refusals; src is the folder made in the setup.
    EXPECT_EQ(names_in(server.files()), (std::vector<std::string> { "src" }));
    EXPECT_TRUE(names_in(server.files() / "src/inner").empty());
    EXPECT_EQ(read_file(local / "f.txt"), "x");
    // A missing local destination is made, with its parents.
    server.put("src/inner/deep.txt", "deep");
    // Without name_single_copy, a destination that does not exist is taken as a folder to create,
    // so src lands inside made/here under its own name.
    ASSERT_TRUE(run(transfer({ remote("src") }, local / "made" / "here")));
    EXPECT_EQ(read_file(local / "made/here/src/inner/deep.txt"), "deep");
}

} // namespace

namespace {

// The boolean chooses what is made: true a folder, false an empty file. Creating a folder that
// already exists is refused instead of being accepted quietly.
TEST_F(RemoteTransfers, FoldersAndFilesAreMadeAndDeletedWithWhatTheyHold)
{
    ASSERT_TRUE(app::remote::create_remote_entries({ remote("made") }, true, cancel));
    ASSERT_TRUE(app::remote::create_remote_entries({ remote("made/empty.txt") }, false, cancel));
    EXPECT_EQ(read_file(server.files() / "made/empty.txt"), "");
    auto again = app::remote::create_remote_entries({ remote("made") }, true, cancel);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "An entry with this name already exists: FTP:/made");

    server.put("made/sub/deep.txt", "x");
    server.put("kept.txt", "k");
    // The folder holds a nested file by now, so removal has to empty it from the inside out;
    // kept.txt beside it must survive.
    auto removed = app::remote::remove_remote_entries({ remote("made") }, cancel);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(names_in(server.files()), (std::vector<std::string> { "kept.txt" }));
}

} // namespace

namespace {

// name_single_copy looks at the destination and changes the transfer in place, so it has to come
// before the run. An existing folder keeps the source's name; otherwise the last part of the
// destination becomes the new name.
TEST_F(RemoteTransfers, OneSourceOntoANameThatIsNoFolderTakesThatName)
{
    server.put("report.txt", "first");
    server.make_folder("kept");
    struct Case {
        std::string what;
        RemoteTransfer transfer;
        std::vector<std::pair<fs::path, std::string>> present; // path and bytes afterwards
        std::vector<fs::path> gone;
    };
    auto moved = [&](std::string from, std::string to) {
        return transfer({ remote(std::move(from)) }, remote(std::move(to)), true);
    };
    // The cases form a chain on one file and must stay in this order: report.txt becomes
    // renamed.txt, then kept/inside.txt, then inside.txt, which the last case downloads. That one
    // is a copy, so its source is listed as present and nothing as gone.
    std::vector<Case> cases;
    cases.push_back({ "a rename at the root", moved("report.txt", "renamed.txt"),
                      { { server.files() / "renamed.txt", "first" } }, { server.files() / "report.txt" } });
    cases.push_back({ "a rename into a folder", moved("renamed.txt", "kept/inside.txt"),
                      { { server.files() / "kept/inside.txt", "first" } }, { server.files() / "renamed.txt" } });
    cases.push_back({ "a folder destination keeps the name", moved("kept/inside.txt", ""),
                      { { server.files() / "inside.txt", "first" } }, { server.files() / "kept/inside.txt" } });
    cases.push_back({ "a download under a new name", transfer({ remote("inside.txt") }, local / "local copy.txt"),
                      { { local / "local copy.txt", "first" }, { server.files() / "inside.txt", "first" } }, {} });
    // Not const, because naming changes the transfer and the run then takes it by move.
    for (auto& c : cases) {
        ASSERT_TRUE(app::remote::name_single_copy(c.transfer, cancel)) << c.what;
        auto done = run(std::move(c.transfer));
        ASSERT_TRUE(done) << c.what << ": " << done.error().message();
        for (const auto& [path, bytes] : c.present)
            EXPECT_EQ(read_file(path), bytes) << c.what << ": " << path;
        for (const auto& path : c.gone)
            EXPECT_FALSE(fs::exists(path)) << c.what << ": " << path;
    }
    // Several sources always go into the destination as a folder.
    RemoteTransfer many = transfer({ remote("inside.txt"), remote("kept") }, local / "nowhere");
    ASSERT_TRUE(app::remote::name_single_copy(many, cancel));
    EXPECT_FALSE(many.new_name);
}

} // namespace

// The sum is capped at the largest 64-bit value. From top - 2, adding 2 reaches top exactly, while
// adding 3 would wrap to 0 in plain unsigned arithmetic and make a nearly finished transfer look
// as if it had just begun. The last row adds top to itself and still expects top.
TEST(TransferProgress, BytesDoneStopAtTheLargestCountInsteadOfWrapping)
{
    const std::uint64_t top = UINT64_MAX;
    struct Case {
        std::uint64_t before, item, done;
    };
    for (const Case& c : { Case { 0, 5, 5 }, Case { 7, 0, 7 }, Case { top - 2, 2, top }, Case { top - 2, 3, top },
                           Case { top, top, top } })
        EXPECT_EQ(app::remote::transfer_bytes_done(c.before, c.item), c.done) << c.before << " + " << c.item;
}
