// File operations of workspace edits on real files: what each operation does with its
// options, refusals that change nothing, and a later failure or a roll back that puts every
// earlier operation back.
#include <gtest/gtest.h>

#include "app/operations/workspace_file_operations.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::operations {
namespace {

namespace fs = std::filesystem;
using Kind = FileOperation::Kind;

// The folder's files and their texts ("name=text", folders as "name/"), sorted.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> out;
    // A link to a folder is listed but not entered, so a link that leads back up can't make the
    // walk endless.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        // Folders get a line of their own, so an empty folder lost or left behind shows up as a
        // difference.
        out.push_back(entry.is_directory() ? name + "/" : name + "=" + *base::read_file(entry.path()));
    }
    // The iterator promises no order; without the sort the comparisons would depend on the file
    // system.
    std::sort(out.begin(), out.end());
    return out;
}

FileOperation op(Kind kind, fs::path path, std::optional<fs::path> target = std::nullopt)
{
    FileOperation out;
    out.kind = kind;
    out.path = std::move(path);
    out.target = std::move(target);
    return out;
}

// Runs each case in a fresh folder holding a.txt, d/ and d/x.txt and compares the whole tree
// afterwards, so a stray file or a half done operation fails the case as much as a wrong text
// does.
TEST(WorkspaceFileOperations, EachOperationFollowsItsOptionsAndARefusalChangesNothing)
{
    // `operations` is a function of the root, as a case's folder doesn't exist yet when the table
    // is built. A null `error` means the batch has to succeed; otherwise the text has to occur
    // somewhere in the message.
    struct Case {
        const char* what;
        std::function<std::vector<FileOperation>(const fs::path&)> operations;
        std::vector<std::string> after; // the folder afterwards
        const char* error;               // the refusal, or none
    };
    auto with = [](FileOperation o, auto set) {
        set(o);
        return o;
    };
    const std::vector<std::string> start { "a.txt=alpha", "d/", "d/x.txt=x" };
    // The last case covers the undo: the rename to b.txt and the delete of d/x.txt can succeed,
    // then the delete of "gone" fails, and the listing has to equal `start` again, with alpha
    // under a.txt and x.txt back in d/.
    std::vector<Case> cases {
        { "create with contents", [&](auto& r) { return std::vector { with(op(Kind::Create, r / "n.txt"), [](auto& o) { o.contents = "new"; }) }; },
            { "a.txt=alpha", "d/", "d/x.txt=x", "n.txt=new" }, nullptr },
        { "create over a file", [&](auto& r) { return std::vector { op(Kind::Create, r / "a.txt") }; }, start, "a.txt already exists" },
        { "create over a file, ignored", [&](auto& r) { return std::vector { with(op(Kind::Create, r / "a.txt"), [](auto& o) { o.ignore_if_exists = true; }) }; },
            start, nullptr },
        { "create over a file, overwriting", [&](auto& r) { return std::vector { with(op(Kind::Create, r / "a.txt"), [](auto& o) { o.overwrite = true; }) }; },
            { "a.txt=", "d/", "d/x.txt=x" }, nullptr },
        { "create in a missing folder", [&](auto& r) { return std::vector { op(Kind::Create, r / "none" / "n.txt") }; }, start, "Missing parent folder" },
        { "rename", [&](auto& r) { return std::vector { op(Kind::Rename, r / "a.txt", r / "d" / "b.txt") }; },
            { "d/", "d/b.txt=alpha", "d/x.txt=x" }, nullptr },
        { "rename over a file", [&](auto& r) { return std::vector { op(Kind::Rename, r / "a.txt", r / "d" / "x.txt") }; }, start, "x.txt already exists" },
        { "rename over a file, overwriting", [&](auto& r) { return std::vector { with(op(Kind::Rename, r / "a.txt", r / "d" / "x.txt"), [](auto& o) { o.overwrite = true; }) }; },
            { "d/", "d/x.txt=alpha" }, nullptr },
        { "rename of a missing file", [&](auto& r) { return std::vector { op(Kind::Rename, r / "gone", r / "b") }; }, start, "gone does not exist" },
        { "delete", [&](auto& r) { return std::vector { op(Kind::Delete, r / "a.txt") }; }, { "d/", "d/x.txt=x" }, nullptr },
        { "delete of a folder with files", [&](auto& r) { return std::vector { op(Kind::Delete, r / "d") }; }, start, "d is a folder that is not empty" },
        { "delete of a folder, recursive", [&](auto& r) { return std::vector { with(op(Kind::Delete, r / "d"), [](auto& o) { o.recursive = true; }) }; },
            { "a.txt=alpha" }, nullptr },
        { "delete of a missing file, ignored", [&](auto& r) { return std::vector { with(op(Kind::Delete, r / "gone"), [](auto& o) { o.ignore_if_not_exists = true; }) }; },
            start, nullptr },
        { "the workspace folder itself", [&](auto& r) { return std::vector { with(op(Kind::Delete, r), [](auto& o) { o.recursive = true; }) }; }, start,
            "Workspace edit target is outside the workspace folder" },
        { "outside the folder", [&](auto& r) { return std::vector { op(Kind::Rename, r / "a.txt", r.parent_path() / "escaped.txt") }; }, start,
            "Workspace edit target is outside the workspace folder" },
        { "out through a link", [&](auto& r) { return std::vector { op(Kind::Create, r / "up" / "escaped.txt") }; }, start,
            "Workspace edit target is outside the workspace folder" },
        { "a later failure takes back the earlier ones",
            [&](auto& r) { return std::vector { op(Kind::Rename, r / "a.txt", r / "b.txt"), op(Kind::Delete, r / "d" / "x.txt"), op(Kind::Delete, r / "gone") }; },
            start, "gone does not exist" },
    };
    for (const auto& c : cases) {
        base::testing::TempDir place;
        fs::path root = fs::canonical(place.path()) / "root";
        fs::create_directories(root / "d");
        place.write("root/a.txt", "alpha");
        place.write("root/d/x.txt", "x");
        // `up` sits in the root but leads to its parent: root/up/escaped.txt looks inside by its
        // spelling and lands beside the root once the link is followed.
        fs::create_directory_symlink(place.path(), root / "up");
        auto applied = apply_file_operations(c.operations(root), { root });
        // Removes the link, not the folder it leads to. It has to go before the listing, which
        // would otherwise hold an "up/" that no case expects.
        fs::remove(root / "up");
        if (c.error) {
            ASSERT_FALSE(applied) << c.what;
            EXPECT_NE(applied.error().message().find(c.error), std::string::npos) << c.what << ": " << applied.error().message();
        } else {
            ASSERT_TRUE(applied) << c.what << ": " << applied.error().chain();
            applied->commit();
        }
        EXPECT_EQ(listing(root), c.after) << c.what;
    }
}

TEST(WorkspaceFileOperations, ARollBackPutsEveryFileBackAndACommitLeavesNothingAside)
{
    base::testing::TempDir place;
    fs::path root = fs::canonical(place.path());
    place.write("a.txt", "alpha");
    place.write("b.txt", "beta");
    place.write("d/x.txt", "x");
    auto before = listing(root);
    auto overwrite = [](FileOperation o) {
        o.overwrite = true;
        o.recursive = true;
        return o;
    };
    // The steps build on each other: alpha overwrites b.txt, a new empty a.txt takes the name the
    // rename freed, and d goes with its file. Putting back has to run against that order, since
    // alpha can't return to a.txt while the new file is there.
    std::vector<FileOperation> operations { overwrite(op(Kind::Rename, root / "a.txt", root / "b.txt")),
        overwrite(op(Kind::Create, root / "a.txt")), overwrite(op(Kind::Delete, root / "d")) };
    {
        auto applied = apply_file_operations(operations, { root });
        ASSERT_TRUE(applied) << applied.error().chain();
        EXPECT_EQ(applied->steps.size(), 3u);
        // Called while `applied` still lives; the block's end then drops it, so the next block
        // also relies on a drop after a roll back changing nothing.
        applied->roll_back();
        EXPECT_EQ(listing(root), before);
    }
    {
        // Dropped without a commit: the same.
        auto applied = apply_file_operations(operations, { root });
        ASSERT_TRUE(applied);
    }
    // Checked after the block, as it is the end of `applied` that does the putting back.
    EXPECT_EQ(listing(root), before);
    auto applied = apply_file_operations(operations, { root });
    ASSERT_TRUE(applied);
    applied->commit();
    // The listing covers the whole root, so an old b.txt or d kept there under another name would
    // show up here.
    EXPECT_EQ(listing(root), (std::vector<std::string> { "a.txt=", "b.txt=alpha" }));
}

} // namespace
} // namespace app::operations
