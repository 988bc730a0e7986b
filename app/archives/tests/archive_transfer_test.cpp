/*
 * Drives transfers with an archive at one end or both through run_archive_transfer and
 * transfer_into_archive, then reads the archives back from disk to check them. A test writes its
 * archives into a temporary folder, describes the work in an ArchiveTransfer, and compares the set
 * built by members() or the raw bytes from file_bytes() with what it expects. Conflict questions
 * are answered from a prepared list by answering(), which records them in an Asked that must
 * outlive the calls. Comparing raw bytes is the stricter check: it shows that a refused or
 * cancelled transfer changed nothing in the archive file, not even its layout.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/archives/bounded.hpp"
#include "app/archives/transfer.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "app/archives/tests/archive_fixtures.hpp"

using namespace app::archives;
using namespace archive_api::testing;
using app::panels::PanelLocation;
using base::testing::TempDir;
namespace fs = std::filesystem;

namespace {

using app::archives::testing::plain_context;
using app::archives::testing::tar;
using app::archives::testing::zip;

// Makes a new handle at each call, so two locations in one archive come from separate make_handle
// calls. The tests rely on this: a move within a.zip must see that source and destination are one
// archive although their handles were made apart.
PanelLocation in_archive(const fs::path& file, const std::string& member, const archive_api::ArchiveBackend& backend = zip())
{
    return PanelLocation::archive(make_handle(PanelLocation::local(file), backend), member);
}

// Every member of the archive: folders as "name/", files as "name=content".
std::set<std::string> members(const fs::path& file, const archive_api::ArchiveBackend& backend = zip())
{
    auto handle = make_handle(PanelLocation::local(file), backend);
    auto listing = open_archive_and_list(handle, plain_context());
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value. A failed listing marks the test as failed and the empty set is
    // returned below.
    EXPECT_TRUE(listing) << listing.error().message();
    std::set<std::string> out;
    if (!listing)
        return out;
    for (const auto& [path, node] : (*listing)->nodes) {
        // The "=" is written for an empty file too, so an empty file "d/e" gives "d/e=" and cannot
        // be mistaken for a folder, which gives "d/e/".
        if (node.is_dir)
            out.insert(path + "/");
        else
            out.insert(path + "=" + read_file_bounded_16mib(PanelLocation::archive(handle, path), plain_context()).value());
    }
    return out;
}

std::string file_bytes(const fs::path& path) { return base::read_file(path).value(); }

// Holds source and destination as strings, in the order the questions came.
struct Asked {
    std::vector<std::pair<std::string, std::string>> questions;
};

// The callback keeps a reference to asked but its own copy of answers, with next as its position
// in them. The first question takes answers[0], the second answers[1], and so on.
TransferCalls answering(Asked& asked, std::vector<core::ConflictAnswer> answers)
{
    TransferCalls calls;
    calls.cancel = core::new_cancel_flag();
    calls.ask = [&asked, answers, next = std::size_t(0)](const fs::path& source, const fs::path& destination) mutable {
        asked.questions.emplace_back(source.string(), destination.string());
        // Once the list is used up the answer is cancel, which raises the cancel flag. A question
        // the test did not plan for therefore shows up as a cancelled transfer instead of passing
        // unseen.
        return next < answers.size() ? answers[next++] : core::ConflictAnswer::cancel();
    };
    return calls;
}

} // namespace

TEST(ArchiveTransfer, CopyIntoAFolderMemberMergesAndSettlesEachConflict)
{
    using A = core::ConflictAnswer;
    struct Case {
        const char* name;
        std::vector<A> answers;
        core::ConflictPolicy policy;
        std::set<std::string> expected;
        bool cancelled;
    };
    const std::set<std::string> before { "docs/", "docs/a.txt=old a", "docs/b.txt=old b", "docs/sub/", "docs/sub/keep=k" };
    // The answers depend on a.txt being asked about before b.txt: in "rename answered" the first
    // answer makes a2.txt and the second skips b.txt. "skip all" has one answer for two conflicts,
    // so a second question would run out of answers and cancel. The policy case has none, so a
    // question there would cancel too.
    std::vector<Case> cases {
        { "overwrite each", { A::overwrite(), A::overwrite() }, core::ConflictPolicy::Ask,
          { "docs/", "docs/a.txt=new a", "docs/b.txt=new b", "docs/c.txt=new c", "docs/sub/", "docs/sub/keep=k" }, false },
        { "skip all", { A::skip_all() }, core::ConflictPolicy::Ask,
          { "docs/", "docs/a.txt=old a", "docs/b.txt=old b", "docs/c.txt=new c", "docs/sub/", "docs/sub/keep=k" }, false },
        { "rename answered", { A::rename("a2.txt"), A::skip() }, core::ConflictPolicy::Ask,
          { "docs/", "docs/a.txt=old a", "docs/a2.txt=new a", "docs/b.txt=old b", "docs/c.txt=new c", "docs/sub/",
            "docs/sub/keep=k" },
          false },
        { "numbered by the policy", {}, core::ConflictPolicy::Rename,
          { "docs/", "docs/a.txt=old a", "docs/a (1).txt=new a", "docs/b.txt=old b", "docs/b (1).txt=new b",
            "docs/c.txt=new c", "docs/sub/", "docs/sub/keep=k" },
          false },
        { "cancel at the first question writes nothing", { A::cancel() }, core::ConflictPolicy::Ask, before, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto archive = dir.write("a.zip", create_bytes(zip(), { folder_entry("docs"), file_entry("docs/a.txt", "old a"),
                                                              file_entry("docs/b.txt", "old b"), folder_entry("docs/sub"),
                                                              file_entry("docs/sub/keep", "k") })
                                              .value());
        std::string original = file_bytes(archive);
        dir.write("src/docs/a.txt", "new a");
        dir.write("src/docs/b.txt", "new b");
        dir.write("src/docs/c.txt", "new c");
        // Empty at the source but holding "keep" in the archive: merging must not replace the
        // member folder with the empty one.
        fs::create_directories(dir / "src/docs/sub");
        Asked asked;
        auto calls = answering(asked, c.answers);
        ArchiveTransfer transfer;
        transfer.sources = { PanelLocation::local(dir / "src/docs") };
        transfer.destination = in_archive(archive, "");
        transfer.options.conflict = c.policy;
        transfer.context = plain_context();
        auto result = run_archive_transfer(transfer, calls);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(members(archive), c.expected);
        // A cancel answer still gives a successful result, as asserted above. The raised flag is
        // what tells a caller that the transfer was cancelled.
        EXPECT_EQ(calls.cancel.is_set(), c.cancelled);
        if (c.cancelled) {
            EXPECT_EQ(file_bytes(archive), original);
        }
        if (c.policy == core::ConflictPolicy::Ask) {
            ASSERT_FALSE(asked.questions.empty());
            EXPECT_EQ(asked.questions.front().first, (dir / "src/docs/a.txt").string());
            // The member is shown as the archive's path, then "!/", then the path inside the
            // archive.
            EXPECT_EQ(asked.questions.front().second, archive.string() + "!/docs/a.txt");
        }
    }
}

// One archive serves the whole table, so its bytes must be unchanged after each case for the next
// one to start from the same state.
TEST(ArchiveTransfer, RefusalsLeaveTheArchiveUntouched)
{
    TempDir dir;
    auto archive = dir.write("a.zip", create_bytes(zip(), { folder_entry("f"), file_entry("f/x", "x"), file_entry("file", "1") }).value());
    auto tarball = dir.write("t.tar", create_bytes(tar(), { file_entry("t", "t") }).value());
    dir.write("src/f", "a file onto a folder");
    std::string original = file_bytes(archive);
    struct Case {
        const char* name;
        std::vector<PanelLocation> sources;
        PanelLocation destination;
        core::ConflictPolicy policy;
        bool move;
        std::string error;
    };
    // Overwrite does not lift the refusals: it can replace neither a folder with a file nor a
    // member with itself. The case with "f/x" uses Resume to show that the check for a transfer
    // into itself comes before the refusal of Resume, since copying f/x into f would land on f/x
    // again.
    std::vector<Case> cases {
        { "the archive into itself", { PanelLocation::local(archive) }, in_archive(archive, ""), core::ConflictPolicy::Ask,
          false, "An entry cannot be transferred into itself" },
        { "the folder holding the archive", { PanelLocation::local(dir.path()) }, in_archive(archive, ""),
          core::ConflictPolicy::Ask, false, "An entry cannot be transferred into itself" },
        { "a member onto itself", { in_archive(archive, "file") }, in_archive(archive, ""), core::ConflictPolicy::Overwrite,
          false, "An entry cannot be transferred into itself" },
        { "a file onto a folder member", { PanelLocation::local(dir / "src/f") }, in_archive(archive, ""),
          core::ConflictPolicy::Overwrite, false, "Conflicting archive entry type: f" },
        { "below a file member", { PanelLocation::local(dir / "src/f") }, in_archive(archive, "file/sub"),
          core::ConflictPolicy::Ask, false, "Archive destination folder does not exist" },
        { "a member into its own folder", { in_archive(archive, "f/x") }, in_archive(archive, "f"), core::ConflictPolicy::Resume, false,
          "An entry cannot be transferred into itself" },
        { "into a format that cannot write", { PanelLocation::local(dir / "src/f") }, in_archive(tarball, "", tar()),
          core::ConflictPolicy::Ask, false, "Destination archive is read-only" },
        { "moving out of a format that cannot write", { in_archive(tarball, "t", tar()) }, in_archive(archive, ""),
          core::ConflictPolicy::Ask, true, "Source archive is read-only" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveTransfer transfer;
        transfer.sources = c.sources;
        transfer.destination = c.destination;
        transfer.options.conflict = c.policy;
        transfer.is_move = c.move;
        transfer.context = plain_context();
        TransferCalls calls;
        auto result = run_archive_transfer(transfer, calls);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(file_bytes(archive), original);
    }
    // Resume is refused where a file meets a file.
    dir.write("src2/file", "2");
    ArchiveTransfer transfer;
    transfer.sources = { PanelLocation::local(dir / "src2/file") };
    transfer.destination = in_archive(archive, "");
    // Here source and destination are different files, unlike the Resume case in the table, so the
    // policy itself is what gets refused.
    transfer.options.conflict = core::ConflictPolicy::Resume;
    transfer.context = plain_context();
    auto result = run_archive_transfer(transfer, TransferCalls {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Resume is available for local copies only");
}

// The steps share a.zip and b.zip and build on each other: "top" goes into d, d/1 goes to b.zip,
// the rest of d is extracted, and "1" in b.zip is then renamed. Changing their order changes what
// later steps find.
TEST(ArchiveTransfer, MovesRemoveTheirSourcesOnlyFromWhatWasWritten)
{
    TempDir dir;
    auto a = dir.write("a.zip", create_bytes(zip(), { folder_entry("d"), file_entry("d/1", "one"), file_entry("d/2", "two"),
                                                    file_entry("top", "t") })
                                    .value());
    auto b = dir.write("b.zip", create_bytes(zip(), { file_entry("2", "other two") }).value());

    // Within one archive: one rewrite with the old paths removed.
    ArchiveTransfer within;
    within.sources = { in_archive(a, "top") };
    within.destination = in_archive(a, "d");
    within.is_move = true;
    within.context = plain_context();
    TransferCalls calls;
    calls.cancel = core::new_cancel_flag();
    // Called directly because its result carries the location of the moved entry, which the test
    // compares below.
    auto moved = transfer_into_archive(within, calls);
    ASSERT_TRUE(moved) << moved.error().message();
    ASSERT_TRUE(moved->has_value());
    // The first star opens the Result, the second the optional inside it.
    EXPECT_EQ(**moved, in_archive(a, "d/top"));
    EXPECT_EQ(members(a), (std::set<std::string> { "d/", "d/1=one", "d/2=two", "d/top=t" }));

    // Into another archive, a skipped file keeps its folder at the source.
    Asked asked;
    // One answer is enough: d/1 finds no "1" in b.zip, while d/2 meets the "2" already there. The
    // skipped d/2 must stay in a.zip, since removing it would lose the one copy of "two".
    auto skipping = answering(asked, { core::ConflictAnswer::skip() });
    ArchiveTransfer across;
    across.sources = { in_archive(a, "d/1"), in_archive(a, "d/2") };
    across.destination = in_archive(b, "");
    across.is_move = true;
    across.context = plain_context();
    ASSERT_TRUE(run_archive_transfer(across, skipping));
    EXPECT_EQ(asked.questions.size(), 1u);
    EXPECT_EQ(members(b), (std::set<std::string> { "1=one", "2=other two" }));
    EXPECT_EQ(members(a), (std::set<std::string> { "d/", "d/2=two", "d/top=t" }));

    // Out of an archive under a typed new name: extracted, then the members leave it.
    ArchiveTransfer out;
    out.sources = { in_archive(a, "d") };
    // Neither "out" nor "out/new" exists yet, so "new" is taken as the new name of d and d/2
    // arrives as out/new/2.
    out.destination = PanelLocation::local(dir / "out/new");
    out.is_move = true;
    out.context = plain_context();
    ASSERT_TRUE(run_archive_transfer(out, calls));
    EXPECT_EQ(file_bytes(dir / "out/new/2"), "two");
    EXPECT_EQ(file_bytes(dir / "out/new/top"), "t");
    // The archive file remains and can still be listed; it just has no members left.
    EXPECT_TRUE(members(a).empty());

    // A member renamed within its archive by naming the new member.
    ArchiveTransfer rename;
    rename.sources = { in_archive(b, "1") };
    // No member has this name, so it is read as the new name for the source and not as a folder to
    // move into.
    rename.destination = in_archive(b, "one.txt");
    rename.is_move = true;
    rename.context = plain_context();
    ASSERT_TRUE(run_archive_transfer(rename, calls));
    EXPECT_EQ(members(b), (std::set<std::string> { "2=other two", "one.txt=one" }));
    ArchiveTransfer two = rename;
    two.sources = { in_archive(b, "2"), in_archive(b, "one.txt") };
    // Two sources cannot share the one new name "x", so the transfer is refused before either is
    // moved.
    two.destination = in_archive(b, "x");
    EXPECT_EQ(run_archive_transfer(two, calls).error().message(), "Choose one entry for a named destination");

    // A copy out leaves the archive as it was.
    ArchiveTransfer copy;
    // This folder exists by now, made by the extraction above, so the member goes inside it as
    // out/2 and does not take the name "out".
    copy.destination = PanelLocation::local(dir / "out");
    copy.context = plain_context();
    copy.sources = { in_archive(b, "2") };
    std::string before = file_bytes(b);
    ASSERT_TRUE(run_archive_transfer(copy, calls));
    EXPECT_EQ(file_bytes(dir / "out/2"), "other two");
    EXPECT_EQ(file_bytes(b), before);
}

TEST(ArchiveTransfer, NumberedNamesAndLocationsWithin)
{
    // Builds a test for taken names: taken_up_to(2) reports "a (1).txt" and "a (2).txt" as taken.
    // The set is held by a shared pointer, so copies of the returned function use the same one.
    auto taken_up_to = [](int last) {
        auto taken = std::make_shared<std::set<std::string>>();
        for (int n = 1; n <= last; ++n)
            taken->insert("a (" + std::to_string(n) + ").txt");
        return [taken](const std::string& name) { return taken->count(name) > 0; };
    };
    EXPECT_EQ(numbered_entry_name("a.txt", taken_up_to(0)).value(), "a (1).txt");
    // The last number tried is 10000. With 9999 names taken it is still free; with 10000 taken
    // there is nothing left and the call fails.
    EXPECT_EQ(numbered_entry_name("a.txt", taken_up_to(9'999)).value(), "a (10000).txt");
    EXPECT_EQ(numbered_entry_name("a.txt", taken_up_to(10'000)).error().message(), "No available archive entry name");
    // The leading dot does not start an extension, so the number goes at the end.
    EXPECT_EQ(numbered_entry_name(".profile", taken_up_to(0)).value(), ".profile (1)");
    EXPECT_EQ(numbered_entry_name("", taken_up_to(0)).error().message(), "Missing entry name");

    TempDir dir;
    // No file is written here: whether one location lies within another is decided from the
    // locations alone.
    auto archive = dir / "x.zip";
    auto handle = make_handle(PanelLocation::local(archive), zip());
    auto nested = make_handle(PanelLocation::archive(handle, "in/n.zip"), zip());
    struct Case {
        PanelLocation a, b;
        bool within;
    };
    // Paths are compared by whole components, so "ab" is not in "a" and "inner" is not in "in". A
    // member counts as lying in the folder that holds its archive, through nesting as well: "z" in
    // in/n.zip lies within "in" of the outer archive. The reverse does not hold.
    for (const auto& c : std::vector<Case> {
             { PanelLocation::local(dir / "a/b"), PanelLocation::local(dir / "a"), true },
             { PanelLocation::local(dir / "ab"), PanelLocation::local(dir / "a"), false },
             { PanelLocation::archive(handle, "in/f"), PanelLocation::local(dir.path()), true },
             { PanelLocation::archive(handle, "in/f"), PanelLocation::archive(handle, "in"), true },
             { PanelLocation::archive(handle, "inner"), PanelLocation::archive(handle, "in"), false },
             { PanelLocation::archive(nested, "z"), PanelLocation::archive(handle, "in"), true },
             { PanelLocation::local(dir.path()), PanelLocation::archive(handle, ""), false },
         }) {
        SCOPED_TRACE(c.a.to_display_string() + " in " + c.b.to_display_string());
        EXPECT_EQ(location_lies_within(c.a, c.b), c.within);
    }
}

TEST(ArchiveTransfer, CreatingFoldersAndFilesInsideAnArchive)
{
    TempDir dir;
    auto archive = dir.write("a.zip", create_bytes(zip(), { folder_entry("d"), file_entry("d/f", "data"), folder_entry("d/g") }).value());
    auto folder = in_archive(archive, "d");
    auto inside = [&](const std::string& member) { return in_archive(archive, member); };
    auto cancel = core::new_cancel_flag();

    // The missing parent d/x is made along with d/x/y.
    ASSERT_TRUE(create_archive_entries({ inside("d/new"), inside("d/x/y") }, folder, true, plain_context(), cancel));
    EXPECT_EQ(members(archive),
              (std::set<std::string> { "d/", "d/f=data", "d/g/", "d/new/", "d/x/", "d/x/y/" }));

    std::string before = file_bytes(archive);
    ASSERT_TRUE(create_archive_entries({ inside("d/f") }, folder, false, plain_context(), cancel));
    EXPECT_EQ(file_bytes(archive), before) << "an existing file stays as it is";

    struct Refusal {
        std::vector<PanelLocation> entries;
        PanelLocation destination;
        bool folders;
        std::string error;
    };
    // An entry may be neither of the other kind than a member already there, nor outside the
    // destination folder (e/z is not below d), nor below a file (d/f/z).
    for (const auto& r : std::vector<Refusal> {
             { { inside("d/g") }, folder, false, "An entry already exists with this name" },
             { { inside("d/f") }, folder, true, "An entry already exists with this name" },
             { { inside("e/z") }, folder, true, "Invalid archive entry name" },
             { { inside("d/f/z") }, folder, true, "Archive destination folder does not exist" },
             { { inside("missing/z") }, inside("missing"), true, "Archive destination folder does not exist" },
             { { PanelLocation::local(dir / "z") }, folder, true, "Invalid creation path" },
         }) {
        SCOPED_TRACE(r.error);
        auto result = create_archive_entries(r.entries, r.destination, r.folders, plain_context(), cancel);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), r.error);
        EXPECT_EQ(file_bytes(archive), before);
    }

    ASSERT_TRUE(create_archive_entries({ inside("d/empty.txt") }, folder, false, plain_context(), cancel));
    // Nothing follows the "=", so the new file is empty.
    EXPECT_TRUE(members(archive).count("d/empty.txt="));
}
