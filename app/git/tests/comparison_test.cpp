/*
 * Runs comparisons on real repositories and checks the rows, titles and stops that a view would
 * show. A target (saved changes, staged changes or a pair of revisions) goes to
 * run_git_comparison, whose outcome is ready, unchanged or failed; the helpers unwrap a ready one
 * and flatten its rows to text. Passing an earlier comparison back in is what makes the unchanged
 * outcome possible. The last test needs no repository and covers stepping between changes and the
 * history of entered revision pairs.
 */
#include <gtest/gtest.h>

#include "app/git/comparison.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::git;
using app::git::testing::GitSandbox;

// Unwraps a finished comparison. A failed one is reported with its error text, while an unchanged
// one gives null without a report, so callers assert on the pointer before using it.
std::shared_ptr<const Comparison> ready(const ComparisonOutcome& outcome)
{
    if (auto* r = std::get_if<ComparisonReady>(&outcome.result))
        return r->comparison;
    if (auto* f = std::get_if<ComparisonFailed>(&outcome.result))
        ADD_FAILURE() << f->error;
    return nullptr;
}

// Renders each row to a single string, so a whole comparison can be checked as one list, spacing
// and number columns included.
std::vector<std::string> texts(const Comparison& comparison)
{
    std::vector<std::string> out;
    for (const auto& row : comparison.rows)
        out.push_back(comparison_row_text(row));
    return out;
}

std::string numbered(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// The single commit has no parent, which the revision test relies on for its comparison with the
// empty tree.
fs::path repo_with_history(const GitSandbox& box)
{
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", numbered(1, 20));
    box.write(repo / "run.sh", "echo\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "root commit" });
    return repo;
}

TEST(GitComparison, SavedChangesShowLinesWithNumbersAndUntrackedFilesAsAdded)
{
    GitSandbox box;
    fs::path repo = repo_with_history(box);
    // Row 1 differs from the commit only by a carriage return, and row 2 begins with a tab. Both
    // must count as changes although neither character appears as such in the rows.
    box.write(repo / "a.txt", "line 1\r\n\tline 2 edited\n" + numbered(3, 20));
    auto outcome = run_git_comparison(SavedChanges { "a.txt" }, repo, {});
    auto comparison = ready(outcome);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->title, "Index → Working tree (saved)");
    // The first number column counts old rows and the second new ones, so a removed row leaves the
    // second blank and an added row the first. The carriage return is not shown and the tab
    // becomes four spaces.
    std::vector<std::string> expected { "Modified   a.txt", "@@ -1,5 +1,5 @@", "     1         - line 1",
        "     2         - line 2", "            1  + line 1", "            2  +     line 2 edited",
        "     3      3    line 3", "     4      4    line 4", "     5      5    line 5" };
    EXPECT_EQ(texts(*comparison), expected);
    // The first hunk gets no stop of its own: the file header at row 0 already stands for it.
    EXPECT_EQ(comparison->change_starts, (std::vector<std::size_t> { 0 }));

    // Re-running an unchanged comparison says so, so the view keeps its place.
    EXPECT_TRUE(std::holds_alternative<ComparisonUnchanged>(run_git_comparison(SavedChanges { "a.txt" }, repo, comparison).result));

    // The file was never added, yet it is compared as if its old side were empty, hence the -0,0
    // range.
    box.write(repo / "new.txt", "first\nsecond\n");
    auto untracked = ready(run_git_comparison(SavedChanges { "new.txt" }, repo, {}));
    ASSERT_TRUE(untracked);
    EXPECT_EQ(texts(*untracked), (std::vector<std::string> { "Added   new.txt", "@@ -0,0 +1,2 @@",
                                     "            1  + first", "            2  + second" }));
}

TEST(GitComparison, StagedChangesShowRenamesModeChangesAndLargeFilesAsExplanations)
{
    GitSandbox box;
    fs::path repo = repo_with_history(box);
    box.git(repo, { "mv", "a.txt", "b.txt" });
    // A staged rename needs both names, the new one first and then the old one.
    auto renamed = ready(run_git_comparison(StagedChanges { "b.txt", "a.txt" }, repo, {}));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, "HEAD → Index");
    // The content is identical, so a sentence takes the place of the hunks.
    EXPECT_EQ(texts(*renamed), (std::vector<std::string> { "Renamed   a.txt → b.txt", "No text changes." }));

    // Only the executable bit changes. It has to be staged, because this target compares HEAD with
    // the index.
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    box.git(repo, { "add", "run.sh" });
    auto mode = ready(run_git_comparison(StagedChanges { "run.sh", std::nullopt }, repo, {}));
    ASSERT_TRUE(mode);
    EXPECT_EQ(texts(*mode), (std::vector<std::string> { "Modified · Blob → BlobExecutable   run.sh", "No text changes." }));

    // Nine MiB of plain letters contain no zero byte, so it is the size that rules out a preview
    // here.
    box.write(repo / "big.txt", std::string(9 * 1024 * 1024, 'x'));
    auto big = ready(run_git_comparison(SavedChanges { "big.txt" }, repo, {}));
    ASSERT_TRUE(big);
    EXPECT_EQ(texts(*big), (std::vector<std::string> { "Added   big.txt", "Binary or oversized file. No text preview." }));

    // A fresh repository compares its index with the empty tree.
    fs::path fresh = box.init("fresh");
    box.write(fresh / "x.txt", "x\n");
    box.git(fresh, { "add", "x.txt" });
    auto first = ready(run_git_comparison(StagedChanges { "x.txt", std::nullopt }, fresh, {}));
    ASSERT_TRUE(first);
    EXPECT_EQ(texts(*first)[0], "Added   x.txt");
}

TEST(GitComparison, RevisionsCompareWithTheirParentOrTheEmptyTreeAndStopAtEachChange)
{
    GitSandbox box;
    fs::path repo = repo_with_history(box);
    // The output of rev-parse ends with a newline; keeping 40 characters leaves just the hash.
    std::string root = box.git(repo, { "rev-parse", "HEAD" }).substr(0, 40);
    // Rows 1 and 19 change in a file of 20, far enough apart for two hunks, and c.txt adds a
    // second file to the same commit.
    box.write(repo / "a.txt", "line 1 changed\n" + numbered(2, 18) + "line 19 changed\nline 20\n");
    box.write(repo / "c.txt", "c\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "second commit" });
    std::string head = box.git(repo, { "rev-parse", "HEAD" }).substr(0, 40);

    // An empty first field means the parent of the second revision, so this compares HEAD with the
    // root commit.
    auto history = ready(run_git_comparison(RevisionTarget { "", "HEAD" }, repo, {}));
    ASSERT_TRUE(history);
    EXPECT_EQ(history->title, root.substr(0, 8) + " → " + head.substr(0, 8) + "   second commit");
    EXPECT_EQ(history->parent, root);
    // The file header, a's second hunk, then c's header.
    ASSERT_EQ(history->change_starts.size(), 3u);
    EXPECT_EQ(comparison_row_text(history->rows[history->change_starts[2]]), "Added   c.txt");
    // Row 19 with three rows of context before it and only row 20 after it gives old rows 16 to
    // 20, which is the range 16,5.
    EXPECT_EQ(std::get<HunkHeaderRow>(history->rows[history->change_starts[1]]).text.substr(0, 9), "@@ -16,5 ");

    auto first = ready(run_git_comparison(RevisionTarget { "", root }, repo, {}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "Empty tree → " + root.substr(0, 8) + "   root commit");
    // The root commit has no parent, so the field stays empty instead of holding a made-up hash.
    EXPECT_FALSE(first->parent);

    auto missing = run_git_comparison(RevisionTarget { "", "nope" }, repo, {});
    ASSERT_TRUE(std::holds_alternative<ComparisonFailed>(missing.result));
    // Only the first 19 characters are compared; whatever detail follows the name is left open.
    EXPECT_EQ(std::get<ComparisonFailed>(missing.result).error.substr(0, 19), "Cannot resolve nope");
    // The .git folder is not the root of a work tree, so the path is refused before the revision
    // matters.
    auto moved = run_git_comparison(RevisionTarget { "", "HEAD" }, repo / ".git", {});
    EXPECT_EQ(std::get<ComparisonFailed>(moved.result).error, "Git work tree changed");

    // A full hash is cut to eight characters, while a name such as main is kept whole.
    EXPECT_EQ(git_comparison_title(RevisionTarget { "", head }), "History · " + head.substr(0, 8));
    EXPECT_EQ(git_comparison_title(RevisionTarget { "", "main" }), "History · main");
    // The control byte is replaced by its visible symbol, so a file name cannot put raw control
    // characters into a title.
    EXPECT_EQ(git_comparison_title(SavedChanges { "src/a\x01.txt" }), "src/a\u2401.txt · Changes");
    EXPECT_EQ(source_control_title(repo), "Source Control · repo");
}

TEST(GitComparison, NavigationWrapsAndTheBackStackKeepsEarlierPairs)
{
    EXPECT_EQ(next_change(2, 3), 0u);
    EXPECT_EQ(previous_change(0, 3), 2u);
    // With no changes at all the answer is 0 rather than a remainder of a division by zero.
    EXPECT_EQ(next_change(0, 0), 0u);

    RevisionInputs inputs { SavedChanges { "a.txt" }, {} };
    // The spaces around HEAD are dropped: the pair comes back without them when the stack is
    // unwound below.
    inputs.apply(" HEAD ", "");
    EXPECT_TRUE(inputs.back_stack.empty()) << "a file comparison becomes a revision one without an entry";
    inputs.apply("", "HEAD");
    inputs.apply("", "HEAD");
    EXPECT_EQ(inputs.back_stack.size(), 1u) << "the same pair again re-runs without growing the stack";
    // Applying a new pair pushes the one it replaces. The stack now holds (HEAD, empty) and then
    // (empty, HEAD), and v1 is the current pair.
    inputs.apply("v1", "HEAD");
    EXPECT_EQ(inputs.back(), (std::pair<std::string, std::string>("", "HEAD")));
    // Going back also restores the target, not just the text of the two fields.
    EXPECT_EQ(inputs.target, ComparisonTarget(RevisionTarget { "", "HEAD" }));
    EXPECT_EQ(inputs.back(), (std::pair<std::string, std::string>("HEAD", "")));
    // Both entries are used up, so a further step back reports that there is nothing left.
    EXPECT_EQ(inputs.back(), std::nullopt);
}

} // namespace
