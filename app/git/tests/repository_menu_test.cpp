#include <cstdlib>

#include <gtest/gtest.h>

#include "app/git/repository_menu.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::MenuRow;
using app::git::testing::GitSandbox;

// The menu as lines of text: buttons follow their line's label in brackets.
std::vector<std::string> lines_of(const std::vector<MenuRow>& rows)
{
    std::vector<std::string> out;
    std::size_t line = SIZE_MAX;
    for (const MenuRow& row : rows) {
        std::string piece = row.kind == MenuRow::Kind::Button ? "[" + row.text + "]"
            : row.kind == MenuRow::Kind::BranchInput || row.kind == MenuRow::Kind::StashInput ? "<" + row.text + ">"
                                                                                              : row.text;
        if (row.line != line || out.empty())
            out.push_back(piece);
        else
            out.back() += " " + piece;
        line = row.line;
    }
    return out;
}

TEST(RepositoryMenu, ShowsRemotesStashesAndBranchesWithTheActionsEachOffers)
{
    GitSandbox box;
    for (auto& [name, value] : box.environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::path remote = box / "remote.git";
    box.git(box.path(), { "init", "-q", "--bare", "-b", "main", remote.string() });
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.git(repo, { "branch", "topic" });
    box.git(repo, { "remote", "add", "origin", remote.string() });
    box.write(repo / "a.txt", "parked\n");
    box.git(repo, { "stash", "push", "-q", "-m", "parked" });

    auto overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview) << overview.error().message();
    // No upstream yet: the remote offers to publish.
    EXPECT_EQ(lines_of(app::git::repository_menu_rows(*overview, true)),
        (std::vector<std::string> { "Remotes", "origin/main [Fetch] [Pull (fast-forward)] [Publish\u2026]", "Stashes",
            "<Stash message (optional)> [Stash] [Stash with untracked]", "#0  On main: parked [Apply] [Pop] [Drop\u2026]",
            "Branches", "<New branch name> [Create and switch]", "main \u2713 Current", "topic [Switch]" }));

    // Published: the upstream's branch shows among the remote branches, push is a push.
    auto published = app::git::repository_action_job(repo, app::git::Push { overview->remotes[0] }, "main");
    ASSERT_TRUE(published.action && *published.action) << published.action->error().message();
    ASSERT_TRUE(published.overview);
    auto lines = lines_of(app::git::repository_menu_rows(*published.overview, false));
    EXPECT_EQ(lines.front(), "Repository actions require workspace trust because Git can run hooks and helpers.");
    EXPECT_EQ(lines[2], "origin/main [Fetch] [Pull (fast-forward)] [Push\u2026]");
    EXPECT_EQ(lines.back(), "origin/main [Track and switch]");
    EXPECT_EQ(box.git(repo, { "rev-parse", "--abbrev-ref", "main@{upstream}" }), "origin/main\n");

    // Detached HEAD: remotes offer only Fetch, and no branch is current.
    box.git(repo, { "checkout", "-q", "--detach" });
    auto detached = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(detached);
    lines = lines_of(app::git::repository_menu_rows(*detached, true));
    EXPECT_EQ(lines[1], "origin [Fetch]");
    EXPECT_EQ(lines[7], "main [Switch]");
}

TEST(RepositoryMenu, AFailedActionStillReadsTheOverviewAgain)
{
    GitSandbox box;
    for (auto& [name, value] : box.environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    auto outcome = app::git::repository_action_job(repo, app::git::SwitchBranch { "gone" }, "main");
    ASSERT_TRUE(outcome.action);
    EXPECT_FALSE(*outcome.action);
    ASSERT_TRUE(outcome.overview);
    EXPECT_EQ(outcome.overview->local_branches, std::vector<std::string> { "main" });
    EXPECT_FALSE(app::git::repository_action_job(repo, std::nullopt, "main").action.has_value());
}

TEST(RepositoryMenu, LabelsAndQuestionsNameWhatTheActionTouches)
{
    app::git::RepositoryRemote origin { "origin", "main", false };
    app::git::StashEntry stash { "On main: parked", 2, {} };
    using app::git::RepositoryAction;
    struct Case {
        RepositoryAction action;
        std::string_view progress;
        bool changes_tree;
    };
    std::vector<Case> cases {
        { app::git::CreateBranch { "x" }, "Creating branch\u2026", true },
        { app::git::SwitchBranch { "x" }, "Switching branch\u2026", true },
        { app::git::TrackBranch { "origin/x" }, "Switching branch\u2026", true },
        { app::git::Fetch { origin }, "Fetching\u2026", false },
        { app::git::Pull { origin }, "Pulling\u2026", true },
        { app::git::Push { origin }, "Pushing\u2026", false },
        { app::git::Stash { "", false }, "Stashing changes\u2026", true },
        { app::git::StashEntryAction { stash, app::git::StashOperation::Pop }, "Restoring stash\u2026", true },
        { app::git::StashEntryAction { stash, app::git::StashOperation::Drop }, "Dropping stash\u2026", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::git::repository_progress_label(c.action), c.progress);
        EXPECT_EQ(app::git::changes_working_tree(c.action), c.changes_tree) << c.progress;
    }
    EXPECT_EQ(app::git::repository_progress_label(std::nullopt), "Reading repository\u2026");
    EXPECT_EQ(app::git::confirmation_question(app::git::Push { origin }, std::nullopt), "Push HEAD to origin/main?");
    EXPECT_EQ(app::git::confirmation_question(app::git::Push { origin }, "topic"), "Push topic to origin/main?");
    EXPECT_EQ(app::git::confirmation_label(app::git::Push { origin }), "Push");
    RepositoryAction drop = app::git::StashEntryAction { stash, app::git::StashOperation::Drop };
    EXPECT_EQ(app::git::confirmation_question(drop, "main"), "Permanently drop stash #2 (On main: parked)?");
    EXPECT_EQ(app::git::confirmation_label(drop), "Drop stash");
}

} // namespace
