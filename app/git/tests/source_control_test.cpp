/*
 * Checks the logic behind the source control pane without drawing it: the selection kept for each
 * tab, the rows, buttons, labels and commands worked out from a list of changes, and the jobs that
 * stage and commit. The first groups of tests use hand-made records. The job tests need a real
 * repository in a GitSandbox, because a stage-all request carries the list the user saw and the
 * job compares it with the state on disk. Jobs report failure through a Result, which the tests
 * mostly read as plain text.
 */
#include <gtest/gtest.h>

#include "app/git/source_control.hpp"

namespace {

using app::git::ChangeRecord;
using app::operations::GitEntryStatus;

TEST(SourceControlRows, AClickSelectsACopyOfItsChangeOnlyInATabThatStillShowsThePane)
{
    app::git::SourceControlTabs tabs;
    tabs.show(3);
    tabs.show(5);
    int redraws = 0;
    // The counter is captured by reference, so it adds up the redraws of all the clicks in this
    // test.
    auto redraw = [&] { ++redraws; };
    ChangeRecord renamed { "src/new.cpp", "src/old.cpp", GitEntryStatus::Renamed, true };
    ChangeRecord modified { "README.md", std::nullopt, GitEntryStatus::Modified, false };

    {
        // The row's record is copied: a rescan that changes the list leaves the selection.
        ChangeRecord row = renamed;
        // The row is changed and then destroyed at the end of this block, before the selection is
        // checked. A stored pointer or reference to it would fail there.
        app::git::select_change_row(tabs, 3, row, redraw);
        row.path = "changed";
    }
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, renamed);
    EXPECT_EQ(tabs.state_by_tab_id(5)->selected_change, std::nullopt) << "other tabs keep their own";

    app::git::select_change_row(tabs, 3, modified, redraw);
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, modified) << "the earlier selection is dropped";

    // A click captured before its tab closed or moved on changes nothing, and still redraws.
    tabs.forget(5);
    // Tab 5 was just forgotten and tab 99 was never shown. Neither click may create a state for
    // its tab, so both lookups below give null.
    app::git::select_change_row(tabs, 5, renamed, redraw);
    app::git::select_change_row(tabs, 99, renamed, redraw);
    EXPECT_EQ(tabs.state_by_tab_id(5), nullptr);
    EXPECT_EQ(tabs.state_by_tab_id(99), nullptr);
    // Two clicks in tab 3 and one each for the missing tabs 5 and 99 make four.
    EXPECT_EQ(redraws, 4);

    // Showing the pane again in a tab that shows it keeps its selection.
    tabs.show(3);
    EXPECT_EQ(tabs.state_by_tab_id(3)->selected_change, modified);
}

} // namespace

#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::ChangeGroup;
using app::git::ChangeKind;
using app::git::GitChange;
using app::git::testing::GitSandbox;

// The unnamed namespace keeps this helper apart from others of the same name in the test program.
// The final 0 is the file count, which is used only by rows that stand for a folder.
GitChange change(std::string path, ChangeGroup group, ChangeKind kind, std::optional<std::string> old_path = {})
{
    return GitChange { std::move(path), std::move(old_path), group, kind, 0 };
}

// Turns success into a fixed text, so a test can compare with an exact message or, by expecting
// anything but "no error", ask only that the job failed.
std::string error_of(const base::Result<std::vector<app::git::GitHunk>>& result)
{
    return result ? std::string("no error") : result.error().message();
}

TEST(SourceControlList, GroupsComeInFixedOrderWithCountsAndEmptyGroupsLeaveNoHeader)
{
    std::vector<GitChange> changes { change("b.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
        change("new.txt", ChangeGroup::Untracked, ChangeKind::Untracked),
        change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
        change("s.txt", ChangeGroup::Index, ChangeKind::Added) };
    auto rows = app::git::change_list_rows(changes);
    // A header row has a text and no index; a change row has an index into the input and no text.
    // Staged s.txt is at 3, so it comes first. Within a group the input order stays: b.txt at 0
    // stands before a.txt at 2.
    std::vector<app::git::ChangeListRow> expected { { std::nullopt, "Staged changes   1" }, { 3, "" },
        { std::nullopt, "Changes   2" }, { 0, "" }, { 2, "" }, { std::nullopt, "Untracked files   1" }, { 1, "" } };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(app::git::change_list_rows({}).empty());
}

TEST(SourceControlList, RowsOfferTheButtonsOfTheirGroupAndKind)
{
    using B = app::git::RowButton;
    struct Case {
        ChangeGroup group;
        ChangeKind kind;
        std::vector<B> buttons;
    };
    // A deleted file has nothing to open, so its rows lack that button. Hunks are offered for
    // Modified rows alone, and a conflict can only be staged.
    std::vector<Case> cases {
        { ChangeGroup::Merge, ChangeKind::Conflict, { B::Stage } },
        { ChangeGroup::Index, ChangeKind::Deleted, { B::Unstage } },
        { ChangeGroup::Index, ChangeKind::Added, { B::Open, B::Unstage } },
        { ChangeGroup::Index, ChangeKind::Modified, { B::Open, B::Hunks, B::Unstage } },
        { ChangeGroup::WorkingTree, ChangeKind::Deleted, { B::Discard, B::Stage } },
        { ChangeGroup::WorkingTree, ChangeKind::Modified, { B::Open, B::Hunks, B::Discard, B::Stage } },
        { ChangeGroup::Untracked, ChangeKind::Untracked, { B::Open, B::Discard, B::Stage } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::git::change_row_buttons(change("f", c.group, c.kind)), c.buttons)
            << app::operations::git_status_label(c.kind) << " in group " << int(c.group);
}

TEST(SourceControlList, RowLabelsQuestionsAndCommitRowFollowTheChanges)
{
    using app::git::change_row_label;
    // A rename shows both full paths. Other rows put the file name first and the folder after it,
    // and a file at the root has no folder part.
    EXPECT_EQ(change_row_label(change("docs/new.md", ChangeGroup::Index, ChangeKind::Renamed, "docs/old.md")),
        "docs/old.md \u2192 docs/new.md");
    EXPECT_EQ(change_row_label(change("docs/guide/intro.md", ChangeGroup::WorkingTree, ChangeKind::Modified)),
        "intro.md   docs/guide");
    EXPECT_EQ(change_row_label(change("README", ChangeGroup::WorkingTree, ChangeKind::Modified)), "README");

    GitChange untracked = change("n.txt", ChangeGroup::Untracked, ChangeKind::Untracked);
    GitChange modified = change("m.txt", ChangeGroup::WorkingTree, ChangeKind::Modified);
    // The two questions differ because the outcomes do: an untracked file goes to the Trash, while
    // unstaged edits are overwritten from the index and lost.
    EXPECT_EQ(app::git::discard_question(untracked), "Move n.txt to Trash?");
    EXPECT_EQ(app::git::discard_confirm_label(untracked), "Move to Trash");
    EXPECT_EQ(app::git::discard_question(modified),
        "Discard unstaged changes to m.txt? This restores the index version and cannot be undone.");
    EXPECT_EQ(app::git::discard_confirm_label(modified), "Discard changes");

    using R = app::git::CommitRow;
    GitChange staged = change("s.txt", ChangeGroup::Index, ChangeKind::Added);
    GitChange conflict = change("c.txt", ChangeGroup::Merge, ChangeKind::Conflict);
    struct Case {
        std::vector<GitChange> changes;
        bool busy;
        R row;
        bool stage_all;
        bool commit;
    };
    // Earlier conditions win: a running job hides everything else, and a conflict blocks
    // committing even with a staged file present. A staged file alone leaves nothing more to
    // stage, while an untracked file alone can be staged but not committed.
    std::vector<Case> cases {
        { { staged }, true, R::Working, false, false },
        { { staged, conflict }, false, R::ResolveConflicts, false, false },
        { { staged, modified }, false, R::CommitButton, true, true },
        { { staged }, false, R::CommitButton, false, true },
        { { untracked }, false, R::StageFirst, true, false },
        { {}, false, R::Clean, false, false },
    };
    // The same list is passed to the commit row directly and to the commands inside a snapshot, so
    // the row and the commands are checked against one state.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        app::git::RepositoryStatus snapshot;
        snapshot.changes = c.changes;
        EXPECT_EQ(app::git::commit_row_state(c.changes, c.busy), c.row) << "case " << i;
        EXPECT_EQ(app::git::scm_command_available("git-stage-all", &snapshot, c.busy), c.stage_all) << "case " << i;
        EXPECT_EQ(app::git::scm_command_available("git-commit", &snapshot, c.busy), c.commit) << "case " << i;
        // Refreshing depends on the busy flag only and stays available with conflicts or an empty
        // list.
        EXPECT_EQ(app::git::scm_command_available("git-refresh", &snapshot, c.busy), !c.busy) << "case " << i;
    }
    // A null snapshot stands for having no status, and the command must then be unavailable rather
    // than read through the pointer.
    EXPECT_FALSE(app::git::scm_command_available("git-commit", nullptr, false));
}

// Two tracked files let a test change one and delete the other.
fs::path committed_repo(const GitSandbox& box)
{
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.write(repo / "gone.txt", "gone\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    return repo;
}

TEST(SourceControlJob, StageAllStagesEveryShownChangeIncludingDeletionsInOneWrite)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    box.write(repo / "a.txt", "two\n");
    box.write(repo / "new.txt", "new\n");
    // Together the three edits give a modified, a new and a deleted file. The new file's text
    // differs from the deleted one's, since git would show an equal pair as a rename.
    fs::remove(repo / "gone.txt");
    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status);
    // The request holds exactly the list just read. Any edit between that reading and this call
    // would make the job refuse it.
    auto done = app::git::source_control_job(repo, app::git::StageAllRequest { status->changes });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-status" }), "M\ta.txt\nD\tgone.txt\nA\tnew.txt\n");
    // The second column is blank in each line, so nothing was left unstaged.
    EXPECT_EQ(box.git(repo, { "status", "--porcelain=v1" }), "M  a.txt\nD  gone.txt\nA  new.txt\n");
}

TEST(SourceControlJob, StageAllRefusesAStaleViewAndFoldersWithoutStagingAnything)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    box.write(repo / "a.txt", "two\n");
    auto status = app::git::open_repository_status(repo);
    ASSERT_TRUE(status);
    // Another program changes the work tree after the user looked.
    box.write(repo / "later.txt", "later\n");
    // The request lists a.txt alone, but by now later.txt is there too, so the lists differ and
    // nothing may be staged.
    EXPECT_EQ(error_of(app::git::source_control_job(repo, app::git::StageAllRequest { status->changes })),
        "Git status changed. Review the files again.");
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-only" }), "");

    // An entry that is a folder on disk stops the whole stage, entries before it included.
    fs::remove(repo / "later.txt");
    std::vector<GitChange> seen { change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified),
        change("sub", ChangeGroup::Untracked, ChangeKind::Untracked) };
    fs::create_directory(repo / "sub");
    box.write(repo / "sub" / "inner.txt", "x\n");
    auto fresh = app::git::open_repository_status(repo);
    ASSERT_TRUE(fresh);
    // The status lists the folder's file; the view the user saw listed the folder itself.
    std::vector<GitChange> as_listed = fresh->changes;
    // rfind with position 0 tests whether the path begins with sub, which turns sub/inner.txt into
    // the folder name.
    for (GitChange& c : as_listed)
        if (c.path.rfind("sub", 0) == 0)
            c.path = "sub";
    EXPECT_NE(error_of(app::git::source_control_job(repo, app::git::StageAllRequest { as_listed })), "no error");
    // a.txt comes before sub in the list, so staging entry by entry until the first failure would
    // leave it in the index. The empty output shows that it didn't.
    EXPECT_EQ(box.git(repo, { "diff", "--cached", "--name-only" }), "");

    GitChange conflict = change("a.txt", ChangeGroup::Merge, ChangeKind::Conflict);
    EXPECT_NE(error_of(app::git::source_control_job(repo, app::git::StageAllRequest { { conflict } })), "no error");
}

TEST(SourceControlJob, CommitRecordsTheMessageAsTypedAndFileRequestsReachTheEngine)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    box.write(repo / "a.txt", "two\n");
    box.write(repo / "b.txt", "b\n");
    // Both files differ from the last commit, yet the index doesn't, and the index is what counts
    // for a commit.
    EXPECT_EQ(error_of(app::git::source_control_job(repo, app::git::CommitRequest { "nothing staged" })),
        "Stage changes before committing");
    // Only a.txt is staged, so b.txt must stay out of the commit and be untracked at the end. The
    // assertion stops the test here, as the commit below depends on this step.
    ASSERT_TRUE(app::git::source_control_job(repo,
        app::git::FileRequest { change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified), app::git::StageFile {} }));
    auto done = app::git::source_control_job(repo, app::git::CommitRequest { "Change a\n\n  body kept  " });
    ASSERT_TRUE(done) << done.error().message();
    // The two spaces that indent the body are kept, while the two after it don't reach the stored
    // message.
    EXPECT_EQ(box.git(repo, { "log", "-1", "--name-only", "--format=%B" }), "Change a\n\n  body kept\n\n\na.txt\n");
    EXPECT_EQ(box.git(repo, { "status", "--porcelain=v1" }), "?? b.txt\n");
}

TEST(SourceControlJob, ADiscardRunsOnlyAsTheAnswerToTheQuestionShown)
{
    GitChange a = change("a.txt", ChangeGroup::WorkingTree, ChangeKind::Modified);
    GitChange b = change("b.txt", ChangeGroup::WorkingTree, ChangeKind::Modified);
    EXPECT_TRUE(app::git::same_pending_change(a, a));
    EXPECT_FALSE(app::git::same_pending_change(a, b));
    // Same path and same kind, but in the other group. An answer given about the unstaged edits
    // must not be taken for the staged ones, so the group is part of the match.
    GitChange staged_a = a;
    staged_a.group = ChangeGroup::Index;
    EXPECT_FALSE(app::git::same_pending_change(a, staged_a));
}

} // namespace
