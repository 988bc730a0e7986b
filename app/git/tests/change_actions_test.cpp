/*
 * Runs stage, unstage, discard and hunk actions on real repositories and checks the outcome with
 * the system git. Each test builds a sandbox repository, edits files, and describes one change by
 * path, group and kind, as a status list would. That description goes to apply_hunk_action
 * together with an action value; the result is either a list of hunks or an error whose message is
 * compared word for word. Order matters within a test, because each action starts from the index
 * and working tree the previous one left behind.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/git/change_actions.hpp"
#include "app/git/libgit2_handles.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::ChangeGroup;
using app::git::ChangeKind;
using app::git::GitChange;
using app::git::testing::GitSandbox;

// Builds the description of a change by hand instead of reading it from a status. A test can
// therefore claim a group or kind that no longer matches the repository, which is how the refusals
// are provoked.
GitChange change(std::string path, ChangeGroup group, ChangeKind kind, std::optional<std::string> old_path = {})
{
    return GitChange { std::move(path), std::move(old_path), group, kind, 0 };
}

std::string numbered_lines(int from, int to, const std::string& tag = {})
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + (tag.empty() ? "" : " " + tag) + "\n";
    return text;
}

// Turns success into the text "no error", so an action that should have been refused shows up as a
// plain string mismatch.
std::string error_of(const base::Result<std::vector<app::git::GitHunk>>& result)
{
    return result ? std::string("no error") : result.error().message();
}

// Leaves a clean repository with one commit. The thirty lines of long.txt leave room for two edits
// whose three-line contexts do not touch.
fs::path repo_with_files(const GitSandbox& box)
{
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.write(repo / "gone.txt", "gone\n");
    box.write(repo / "long.txt", numbered_lines(1, 30));
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    return repo;
}

TEST(GitFileActions, StageAddsNewFilesRemovesDeletedOnesAndUnstageRestoresHead)
{
    GitSandbox box;
    fs::path repo = repo_with_files(box);
    box.write(repo / "new.txt", "new\n");
    fs::remove(repo / "gone.txt");
    using app::git::apply_hunk_action;

    // The claimed group has to agree with the real state: new.txt is not in the index yet, so it
    // is passed as Untracked.
    ASSERT_TRUE(apply_hunk_action(repo, change("new.txt", ChangeGroup::Untracked, ChangeKind::Untracked),
        app::git::StageFile {}));
    // The file is already gone from disk, so staging it means removing its index entry rather than
    // adding content.
    ASSERT_TRUE(apply_hunk_action(repo, change("gone.txt", ChangeGroup::WorkingTree, ChangeKind::Deleted),
        app::git::StageFile {}));
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-status" }), "D\tgone.txt\nA\tnew.txt\n");
    // Two different refusals follow. Here the description is accurate, since new.txt is now in the
    // index, but staging does not apply to a change that is already staged.
    EXPECT_EQ(error_of(apply_hunk_action(
                  repo, change("new.txt", ChangeGroup::Index, ChangeKind::Added), app::git::StageFile {})),
        "This action is unavailable for the current Git status");
    // Here the description is out of date: it still calls new.txt untracked after it was staged,
    // so the caller is told to look again.
    EXPECT_EQ(error_of(apply_hunk_action(
                  repo, change("new.txt", ChangeGroup::Untracked, ChangeKind::Untracked), app::git::StageFile {})),
        "Git status changed. Review the file again.");

    // Unstaging gone.txt puts its HEAD entry back in the index, while unstaging new.txt drops the
    // entry because HEAD has none.
    ASSERT_TRUE(apply_hunk_action(
        repo, change("gone.txt", ChangeGroup::Index, ChangeKind::Deleted), app::git::UnstageFile {}));
    ASSERT_TRUE(
        apply_hunk_action(repo, change("new.txt", ChangeGroup::Index, ChangeKind::Added), app::git::UnstageFile {}));
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-status" }), "");
    // Only the index moved. The first status column is blank for gone.txt, the D in the second
    // says it is still missing on disk, and new.txt is untracked again.
    EXPECT_EQ(box.git(repo, { "status", "--porcelain" }), " D gone.txt\n?? new.txt\n");

    // A staged rename goes back to HEAD on both of its paths.
    box.git(repo, { "mv", "a.txt", "b.txt" });
    // The old path must be passed along with the new one: b.txt has to leave the index and a.txt
    // has to return to it.
    ASSERT_TRUE(apply_hunk_action(
        repo, change("b.txt", ChangeGroup::Index, ChangeKind::Renamed, "a.txt"), app::git::UnstageFile {}));
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-status" }), "");
    // Asking for both names shows that a.txt is back and also that no entry for b.txt remains.
    EXPECT_EQ(box.git(repo, { "ls-files", "a.txt", "b.txt" }), "a.txt\n");
}

TEST(GitFileActions, UnstagingOnAnUnbornBranchLeavesTheFileUntracked)
{
    GitSandbox box;
    fs::path repo = box.init("fresh");
    box.write(repo / "first.txt", "x\n");
    box.git(repo, { "add", "first.txt" });
    ASSERT_TRUE(app::git::apply_hunk_action(
        repo, change("first.txt", ChangeGroup::Index, ChangeKind::Added), app::git::UnstageFile {}));
    EXPECT_EQ(box.git(repo, { "status", "--porcelain" }), "?? first.txt\n");
}

TEST(GitFileActions, DiscardRestoresTheIndexedContentAndTrashesUntrackedFiles)
{
    // The same path is given two different contents, "one" in HEAD and "staged" in the index, so
    // the test can tell which of them a discard brings back.
    GitSandbox box;
    // GIO reads the data folder once per process; the home trash lands in the sandbox.
    static base::testing::TempDir data_home;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    fs::path repo = repo_with_files(box);
    box.write(repo / "a.txt", "staged\n");
    box.git(repo, { "add", "a.txt" });
    fs::remove(repo / "a.txt"); // even a deleted working file comes back from the index
    box.write(repo / "scratch.txt", "keep me somewhere\n");

    ASSERT_TRUE(app::git::apply_hunk_action(
        repo, change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Deleted), app::git::DiscardFile {}));
    EXPECT_EQ(box.read(repo / "a.txt"), "staged\n");
    // An untracked file has no indexed copy to return to, so discarding it moves it to the trash,
    // where its content can still be read.
    ASSERT_TRUE(app::git::apply_hunk_action(
        repo, change("scratch.txt", ChangeGroup::Untracked, ChangeKind::Untracked), app::git::DiscardFile {}));
    EXPECT_FALSE(fs::exists(repo / "scratch.txt"));
    EXPECT_EQ(box.read(data_home / "Trash/files/scratch.txt"), "keep me somewhere\n");
    // M in the first column and a blank in the second mean the staged edit survived and the
    // working file equals the index.
    EXPECT_EQ(box.git(repo, { "status", "--porcelain" }), "M  a.txt\n");
    // Discard concerns the working tree only; a change described as staged is refused.
    EXPECT_EQ(error_of(app::git::apply_hunk_action(
                  repo, change("a.txt", ChangeGroup::Index, ChangeKind::Modified), app::git::DiscardFile {})),
        "This action is unavailable for the current Git status");
}

TEST(GitHunkActions, StageOneHunkOfTwoAndUnstageItAgain)
{
    GitSandbox box;
    fs::path repo = repo_with_files(box);
    // Rows 3 and 25 are replaced and the total stays at 30. With three lines of context the hunks
    // cover rows 1 to 6 and 22 to 28, so they stay apart.
    std::string edited = numbered_lines(1, 2) + "line 3 edited\n" + numbered_lines(4, 24) + "line 25 edited\n"
        + numbered_lines(26, 30);
    box.write(repo / "long.txt", edited);
    GitChange unstaged = change("long.txt", ChangeGroup::WorkingTree, ChangeKind::Modified);

    auto hunks = app::git::apply_hunk_action(repo, unstaged, app::git::ListHunks {});
    ASSERT_TRUE(hunks) << hunks.error().chain();
    ASSERT_EQ(hunks->size(), 2u) << "three lines of context, nearby hunks kept apart";
    EXPECT_EQ((*hunks)[0].text, "@@ -1,6 +1,6 @@\n line 1\n line 2\n-line 3\n+line 3 edited\n line 4\n line 5\n line 6\n");
    EXPECT_EQ((*hunks)[1].index, 1u);
    // The patch_id is shared because it stands for the whole listed patch; the index is what tells
    // the two hunks apart.
    EXPECT_EQ((*hunks)[0].patch_id, (*hunks)[1].patch_id);

    // Applying the second hunk rather than the first proves that the index is honoured.
    ASSERT_TRUE(app::git::apply_hunk_action(repo, unstaged, app::git::ApplyHunk { (*hunks)[1] }));
    // Without context lines the diff holds only changed rows, so the searches below cannot match
    // an unchanged neighbour.
    std::string cached = box.git(repo, { "diff", "--cached", "-U0" });
    EXPECT_NE(cached.find("+line 25 edited"), std::string::npos) << cached;
    EXPECT_EQ(cached.find("line 3 edited"), std::string::npos) << cached;
    // The hunk that was not chosen must still be waiting as an unstaged change.
    EXPECT_NE(box.git(repo, { "diff", "-U0" }).find("+line 3 edited"), std::string::npos);

    // The staged side lists its own hunks, reversed, and applying one takes it out again.
    GitChange staged = change("long.txt", ChangeGroup::Index, ChangeKind::Modified);
    // Hunks have to be listed again for the staged side, since that is a different patch, from
    // HEAD to index, with a single hunk at this point.
    auto staged_hunks = app::git::apply_hunk_action(repo, staged, app::git::ListHunks {});
    ASSERT_TRUE(staged_hunks) << staged_hunks.error().chain();
    ASSERT_EQ(staged_hunks->size(), 1u);
    ASSERT_TRUE(app::git::apply_hunk_action(repo, staged, app::git::ApplyHunk { (*staged_hunks)[0] }));
    EXPECT_EQ(box.git(repo, { "diff", "--cached" }), "");
    EXPECT_EQ(box.read(repo / "long.txt"), edited) << "the working file is never touched";
}

TEST(GitHunkActions, RefuseStalePatchesAndFilesThatAreNotPlainModifications)
{
    GitSandbox box;
    fs::path repo = repo_with_files(box);
    // Only row 1 differs, so the listing gives a single hunk with index 0.
    box.write(repo / "long.txt", "line 1 edited\n" + numbered_lines(2, 30));
    GitChange unstaged = change("long.txt", ChangeGroup::WorkingTree, ChangeKind::Modified);
    auto hunks = app::git::apply_hunk_action(repo, unstaged, app::git::ListHunks {});
    ASSERT_TRUE(hunks);
    // Rewriting the file between listing and applying changes the patch, so the hunk held in
    // memory no longer describes what is on disk.
    box.write(repo / "long.txt", "line 1 edited again\n" + numbered_lines(2, 30));
    EXPECT_EQ(error_of(app::git::apply_hunk_action(repo, unstaged, app::git::ApplyHunk { (*hunks)[0] })),
        "The patch changed. Review the hunks again.");
    app::git::GitHunk beyond = (*hunks)[0];
    // Only one hunk was listed, so index 5 lies past the end of the patch. It must give the same
    // refusal, not an out-of-range access.
    beyond.index = 5;
    EXPECT_EQ(error_of(app::git::apply_hunk_action(repo, unstaged, app::git::ApplyHunk { beyond })),
        "The patch changed. Review the hunks again.");
    EXPECT_EQ(box.git(repo, { "diff", "--cached" }), "") << "nothing was staged";

    // An untracked file has no indexed version to compare with, so there is nothing to split into
    // hunks.
    box.write(repo / "new.txt", "x\n");
    EXPECT_EQ(error_of(app::git::apply_hunk_action(
                  repo, change("new.txt", ChangeGroup::Untracked, ChangeKind::Untracked), app::git::ListHunks {})),
        "Only tracked text modifications support individual hunks");
    // The explicit length of 8 keeps the zero byte and what follows it; built from the literal
    // alone, the string would end after "bin". The zero byte is what makes git treat the file as
    // binary.
    box.write(repo / "a.txt", std::string("bin\0ary\n", 8));
    EXPECT_EQ(error_of(app::git::apply_hunk_action(
                  repo, change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::ListHunks {})),
        "No text hunks for this file");
}

TEST(GitFileActions, RefuseConvertedFilesAndPathsThatLeaveTheWorkTree)
{
    GitSandbox box;
    fs::path repo = repo_with_files(box);
    // The attributes take effect from the working tree, without being added or committed. Both
    // files then match a rule that would convert their content on the way into the index.
    box.write(repo / ".gitattributes", "*.utf16 working-tree-encoding=UTF-16\n*.lfs filter=lfs\n");
    box.write(repo / "text.utf16", "x");
    box.write(repo / "big.lfs", "x");
    // Each case pairs a change and an action with the exact message expected. The last four paths
    // are refused for their form alone: a parent step, an absolute path, an empty path and a
    // leading dot.
    struct Case {
        GitChange change;
        app::git::ChangeAction action;
        std::string error;
    } cases[] = {
        { change("text.utf16", ChangeGroup::Untracked, ChangeKind::Untracked), app::git::StageFile {},
            "This file uses a Git working-tree-encoding attribute. Use system Git to preserve its conversion rules." },
        { change("big.lfs", ChangeGroup::Untracked, ChangeKind::Untracked), app::git::StageFile {},
            "This file uses a Git filter attribute. Use system Git to preserve its conversion rules." },
        { change("a/../b", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::StageFile {},
            "Invalid repository path" },
        { change("/etc/passwd", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::StageFile {},
            "Invalid repository path" },
        { change("", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::StageFile {},
            "Invalid repository path" },
        { change("./a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::StageFile {},
            "Invalid repository path" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(app::git::apply_hunk_action(repo, c.change, c.action)), c.error) << c.change.path;
    // One check after the loop is enough, because a single wrongly accepted case would leave an
    // entry in the index.
    EXPECT_EQ(box.git(repo, { "diff", "--cached" }), "");

    // A parent folder that became a link is refused before anything is read through it.
    fs::create_directories(box / "elsewhere");
    // The link target exists and is a folder, so the refusal comes from the link itself and not
    // from a missing parent.
    fs::create_directory_symlink(box / "elsewhere", repo / "linked");
    auto linked = app::git::check_repository_path(repo, "linked/file.txt");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "Parent folder changed. Refresh and try again.");
    // Parents that do not exist are accepted, as with a file whose whole folder was deleted.
    EXPECT_TRUE(app::git::check_repository_path(repo, "missing/deeper/file.txt"));
}

} // namespace
