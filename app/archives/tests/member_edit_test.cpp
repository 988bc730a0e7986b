// Writing an edited file back into its archive: real ZIP files in a temporary folder, changed
// behind the editor's back the way another program would.
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "app/archives/bounded.hpp"
#include "app/archives/member_edit.hpp"
#include "app/archives/tests/archive_fixtures.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::archives;
using namespace archive_api::testing;
using app::panels::PanelLocation;
using base::testing::TempDir;
namespace fs = std::filesystem;

namespace {

using app::archives::testing::plain_context;
using app::archives::testing::PromptAnswerer;
using app::archives::testing::zip;

// Two steps sit behind one location: a handle that names the zip file on disk, then a member path
// inside it. An empty member stands for the archive's root, which is the form passed to members().
PanelLocation in_archive(const fs::path& file, const std::string& member)
{
    return PanelLocation::archive(make_handle(PanelLocation::local(file), zip()), member);
}

// Flattens an archive into a set of strings so that one comparison covers both names and contents.
// A folder becomes "docs/" and a file becomes "docs/a.txt=new a\n". Because the result is a set,
// the order of entries in the archive plays no part in the comparisons.
std::set<std::string> members(const PanelLocation& root)
{
    // Only the handle is taken from the location; a member path in it would be ignored, and the
    // whole archive is listed.
    auto handle = root.as_archive()->source;
    auto listing = open_archive_and_list(handle, plain_context());
    // ASSERT_TRUE needs a function returning void, so a failed listing is recorded with
    // EXPECT_TRUE and the early return below keeps the bad result from being dereferenced. The
    // caller then compares against an empty set.
    EXPECT_TRUE(listing) << listing.error().message();
    std::set<std::string> out;
    if (!listing)
        return out;
    for (const auto& [path, node] : (*listing)->nodes)
        out.insert(node.is_dir ? path + "/"
                               : path + "=" + read_file_bounded_16mib(PanelLocation::archive(handle, path), plain_context()).value());
    return out;
}

// Builds the archive in memory and returns its bytes, so the result can be written to disk or
// stored as a member of another zip, as the nested test does.
std::string zip_of(const std::vector<archive_api::ArchiveInputEntry>& entries) { return create_bytes(zip(), entries).value(); }

TEST(ArchiveMemberEdit, TheNewBytesReplaceTheMemberAndEverythingElseStays)
{
    TempDir dir;
    // The mode 0100600 is octal: 0100000 marks a regular file and 0600 gives read and write to the
    // owner alone. It shows up as "-rw-------" in the permission check at the end, so the two must
    // be changed together.
    auto file = dir.write("a.zip", zip_of({ folder_entry("docs"), file_entry("docs/a.txt", "old a", 0100600),
                                            file_entry("b.txt", "b") }));
    auto member = in_archive(file, "docs/a.txt");
    auto read = read_member_for_editing(member, plain_context());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, "old a");

    // The hash is of the text the editor read, which lets the write detect that the member has
    // changed since. The false that follows means the write is not forced.
    auto written = write_archive_member(member, "new a\n", base::content_hash(*read), false, plain_context(),
                                        core::new_cancel_flag());
    ASSERT_TRUE(written) << written.error().error.message();
    EXPECT_EQ(members(in_archive(file, "")), (std::set<std::string> { "docs/", "docs/a.txt=new a\n", "b.txt=b" }));
    // The folder keeps no temporary file, and a second save compares with what the first wrote.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // The expected hash is now that of "new a\n", the content the first write left behind. The
    // hash of "old a" would no longer match and would count as a conflict. The same location
    // object is reused, so it has to stay usable after the archive was rewritten.
    ASSERT_TRUE(write_archive_member(member, "third", base::content_hash("new a\n"), false, plain_context(),
                                     core::new_cancel_flag()));
    // An independent reader checks the result when it is installed; without it the test still
    // passes on the checks above.
    if (have_tool("unzip")) {
        EXPECT_EQ(run_peer("unzip", { "-p", file.string(), "docs/a.txt" }), "third");
        // The member keeps its permissions.
        EXPECT_NE(run_peer("unzip", { "-Z", file.string(), "docs/a.txt" }).find("-rw-------"), std::string::npos);
    }
}

TEST(ArchiveMemberEdit, AMemberChangedOutsideStopsTheWriteUntilTheUserForcesIt)
{
    // One row per way the archive can differ by the time of the save. The conflict depends on the
    // edited member alone, not on the archive file as a whole.
    struct Case {
        std::string name;
        std::vector<archive_api::ArchiveInputEntry> outside; // the archive as another program left it
        bool conflict;
        bool member_exists;
        std::set<std::string> after; // after a write that was not stopped, or a forced one
    };
    const std::vector<Case> cases {
        { "the edited member changed", { file_entry("a.txt", "theirs"), file_entry("b.txt", "b") }, true, true,
          { "a.txt=mine", "b.txt=b" } },
        { "the edited member is gone", { file_entry("b.txt", "b") }, true, false, { "a.txt=mine", "b.txt=b" } },
        // Another member's change is no conflict and survives the write.
        { "only another member changed", { file_entry("a.txt", "old"), file_entry("b.txt", "theirs b") }, false, true,
          { "a.txt=mine", "b.txt=theirs b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir.write("a.zip", zip_of({ file_entry("a.txt", "old"), file_entry("b.txt", "b") }));
        auto member = in_archive(file, "a.txt");
        // The hash is taken before the outside rewrite, so it describes "old" whatever the archive
        // holds afterwards.
        auto seen = base::content_hash(read_member_for_editing(member, plain_context()).value());
        // A rewrite by another program: a new file renamed over the old one.
        dir.write("outside.zip", zip_of(c.outside));
        fs::rename(dir / "outside.zip", file);
        // Kept so that a stopped write can be shown to leave the other program's bytes exactly as
        // they were.
        std::string outside = base::read_file(file).value();

        auto written = write_archive_member(member, "mine", seen, false, plain_context(), core::new_cancel_flag());
        if (c.conflict) {
            ASSERT_FALSE(written);
            EXPECT_TRUE(written.error().conflict);
            // Tells a changed member from a vanished one: true when a.txt now reads "theirs",
            // false when only b.txt is left.
            EXPECT_EQ(written.error().member_exists, c.member_exists);
            EXPECT_EQ(written.error().error.message(), "The file changed on disk. Your edits are still open.");
            EXPECT_EQ(base::read_file(file).value(), outside) << "nothing written";
            // Same stale hash, but forced. The write now goes through, replacing "theirs" in the
            // first case and adding a.txt back in the second, while b.txt is kept in both.
            written = write_archive_member(member, "mine", seen, true, plain_context(), core::new_cancel_flag());
        }
        ASSERT_TRUE(written) << written.error().error.message();
        EXPECT_EQ(members(in_archive(file, "")), c.after);
    }
}

// A save the next open could not read back, or one that cannot be compared with what the
// editor read, is refused before anything is written.
TEST(ArchiveMemberEdit, SavesTooLargeToReopenOrWithoutTheReadVersionWriteNothing)
{
    TempDir dir;
    auto file = dir.write("a.zip", zip_of({ file_entry("a.txt", "old") }));
    auto member = in_archive(file, "a.txt");
    auto seen = base::content_hash(read_member_for_editing(member, plain_context()).value());
    const std::string before = base::read_file(file).value();
    struct Case {
        std::string name;
        std::size_t size;
        std::optional<base::ContentHash> expected;
        bool force;
        std::string message; // empty: written
    };
    // 16u << 20 is 16,777,216 bytes. The refused cases use one byte more, and the final write uses
    // exactly this size.
    const std::size_t limit = 16u << 20;
    const std::vector<Case> cases {
        { "one byte over the limit", limit + 1, seen, false, "Archive text entries are limited to 16 MiB" },
        { "over the limit, saved anyway", limit + 1, seen, true, "Archive text entries are limited to 16 MiB" },
        { "no version of the member read", 4, std::nullopt, false, "Missing archive entry version" },
        { "a new member without a version", 4, std::nullopt, false, "Missing archive entry version" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name selects the target here, so renaming that row without changing this string
        // would make it test a.txt again instead of a member that does not exist yet.
        auto target = c.name == "a new member without a version" ? in_archive(file, "new.txt") : member;
        auto refused = write_archive_member(target, std::string(c.size, 'n'), c.expected, c.force, plain_context(),
                                            core::new_cancel_flag());
        ASSERT_FALSE(refused);
        // These refusals are not conflicts, and the oversized row with force set shows that
        // forcing does not lift the limit.
        EXPECT_FALSE(refused.error().conflict);
        EXPECT_EQ(refused.error().error.message(), c.message);
        EXPECT_EQ(base::read_file(file).value(), before);
    }
    // Exactly the limit is written, and opens again.
    ASSERT_TRUE(write_archive_member(member, std::string(limit, 'n'), seen, false, plain_context(), core::new_cancel_flag()));
    auto reopened = read_member_for_editing(member, plain_context());
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->size(), limit);
}

// A member of a zip inside a zip is saved by rewriting the inner archive and then the outer one
// that contains it. The second half goes through targets that cannot be written at all.
TEST(ArchiveMemberEdit, NestedArchivesAreWrittenThroughTheirParentAndRefusalsWriteNothing)
{
    TempDir dir;
    std::string inner = zip_of({ file_entry("note.txt", "inner old") });
    auto file = dir.write("outer.zip", zip_of({ file_entry("inner.zip", inner), file_entry("top.txt", "t") }));
    // The handles form a chain: outer.zip on disk, then inner.zip within it, then note.txt. The
    // empty path is the root of the inner archive, whose handle is reused for the note.
    auto inner_root = PanelLocation::archive(make_handle(in_archive(file, "inner.zip"), zip()), "");
    auto note = PanelLocation::archive(inner_root.as_archive()->source, "note.txt");
    auto seen = read_member_for_editing(note, plain_context());
    ASSERT_TRUE(seen) << seen.error().message();
    auto written = write_archive_member(note, "inner new", base::content_hash(*seen), false, plain_context(),
                                        core::new_cancel_flag());
    ASSERT_TRUE(written) << written.error().error.message();
    // A new handle is built from the file on disk, so the check does not rest on anything the
    // earlier one may hold.
    auto reopened = PanelLocation::archive(make_handle(in_archive(file, "inner.zip"), zip()), "");
    EXPECT_EQ(members(reopened), (std::set<std::string> { "note.txt=inner new" }));
    EXPECT_EQ(members(in_archive(file, "")).count("top.txt=t"), 1u);

    struct Refusal {
        std::string name;
        PanelLocation member;
        std::string message;
    };
    auto folder_zip = dir.write("f.zip", zip_of({ folder_entry("d"), file_entry("d/x", "x") }));
    auto locked = dir.write("locked.zip", zip_of({ file_entry("x", "x") }));
    ::chmod(locked.c_str(), 0444);
    const std::vector<Refusal> refusals {
        { "a folder", in_archive(folder_zip, "d"), "Archive entry is not a regular file" },
        { "the archive root", in_archive(folder_zip, ""), "Expected an archive entry" },
        { "a read-only archive file", in_archive(locked, "x"), "The archive file is read-only" },
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // The file on disk that holds the archive, which is where any unwanted write would show.
        auto path = *r.member.root_local_path();
        std::string before = base::read_file(path).value();
        // Forced and without a hash, so neither a conflict nor a missing version can be the reason
        // for stopping. What remains is the kind of target or the read-only file, as each message
        // confirms.
        auto refused = write_archive_member(r.member, "y", std::nullopt, true, plain_context(), core::new_cancel_flag());
        ASSERT_FALSE(refused);
        EXPECT_FALSE(refused.error().conflict);
        EXPECT_EQ(refused.error().error.message(), r.message);
        EXPECT_EQ(base::read_file(path).value(), before);
    }
    EXPECT_FALSE(read_member_for_editing(in_archive(folder_zip, "d"), plain_context()));
    // One byte over the limit, this time on the reading side, which has its own message pointing
    // to the preview.
    auto big = dir.write("big.zip", zip_of({ file_entry("big.txt", std::string((16u << 20) + 1, 'a')) }));
    auto too_big = read_member_for_editing(in_archive(big, "big.txt"), plain_context());
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message(), "File exceeds the 16 MiB text editor limit. Use F3 to preview it.");
}

TEST(ArchiveMemberEdit, AnEncryptedMemberStaysEncryptedWithThePasswordAskedOnce)
{
    TempDir dir;
    auto file = dir.write("enc.zip", create_bytes(zip(), { file_entry("secret.txt", "hidden"), file_entry("other", "o") },
                                                  { { "password", "pw" } })
                                         .value());
    // A single answer is supplied, and the prompt counter below shows how often it was asked for.
    PromptAnswerer window({ "pw" });
    // Each call gets a clone of this context, so a password entered during the read has to be
    // shared between clones for the write to find it.
    FileSystemContext context { window.make_service(5), nullptr, true };
    auto member = in_archive(file, "secret.txt");
    auto seen = read_member_for_editing(member, context.clone());
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "hidden");
    auto written = write_archive_member(member, "still hidden", base::content_hash(*seen), false, context.clone(),
                                        core::new_cancel_flag());
    ASSERT_TRUE(written) << written.error().error.message();
    // Checked before the archive is opened again, so the count covers exactly one read and one
    // write.
    EXPECT_EQ(window.prompts.load(), 1) << "the remembered password serves the write";
    auto listing = open_archive_and_list(in_archive(file, "").as_archive()->source, context.clone());
    ASSERT_TRUE(listing);
    // Reading the text back would also succeed on a member stored in the clear, so the encrypted
    // flag is checked separately.
    EXPECT_TRUE((*listing)->nodes.find("secret.txt")->second.encrypted);
    EXPECT_EQ(read_member_for_editing(in_archive(file, "secret.txt"), context.clone()).value(), "still hidden");
    // The member is AES-encrypted, which 7-Zip reads and Info-ZIP does not.
    if (have_tool("7z")) {
        // The switch -so sends the extracted file to standard output, and -ppw is -p followed
        // directly by the password "pw".
        EXPECT_EQ(run_peer("7z", { "x", "-so", "-ppw", file.string(), "secret.txt" }), "still hidden");
    }
}

} // namespace
