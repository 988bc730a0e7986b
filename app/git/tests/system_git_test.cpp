#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/git/system_git.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::RepositoryAction;
using app::git::RepositoryOverview;
using app::git::RepositoryRemote;
using app::git::testing::GitSandbox;

// Puts a folder first on PATH while it lives, for a stand-in `git` that reports how it ran.
class PathFirst {
public:
    explicit PathFirst(const fs::path& folder)
        : m_old(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", (folder.string() + ":" + m_old).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

void write_script(const fs::path& file, const std::string& body)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

std::string args_error(const RepositoryOverview& overview, const RepositoryAction& action,
    const std::optional<std::string>& expected = "main")
{
    auto args = app::git::repository_action_args(overview, action, expected);
    if (!args)
        return args.error().message();
    std::string line;
    for (const auto& a : *args)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

TEST(GitActionArguments, CheckTheActionAgainstTheRepositoryAsItIsNow)
{
    RepositoryOverview overview;
    overview.local_branches = { "main", "topic" };
    overview.remote_branches = { "origin/main", "origin/feature" };
    RepositoryRemote origin { "origin", "main", false };
    RepositoryRemote fresh { "fork", "main", true };
    overview.remotes = { fresh, origin };
    overview.current_branch = "main";
    app::git::StashEntry stash { "On main: wip", 0, {} };
    stash.oid[0] = 7;
    overview.stashes = { stash };
    app::git::StashEntry moved = stash;
    moved.message = "On main: other";

    struct Case {
        RepositoryAction action;
        std::string result;
    } cases[] = {
        { app::git::CreateBranch { "feature/x" }, "switch -c feature/x" },
        { app::git::CreateBranch { "-x" }, "Enter a valid branch name" },
        { app::git::CreateBranch { "HEAD" }, "Enter a valid branch name" },
        { app::git::CreateBranch { "a..b" }, "Enter a valid branch name" },
        { app::git::CreateBranch { "a b" }, "Enter a valid branch name" },
        { app::git::CreateBranch { "" }, "Enter a valid branch name" },
        { app::git::SwitchBranch { "topic" }, "switch --no-guess -- topic" },
        { app::git::SwitchBranch { "deleted" }, "Branch no longer exists" },
        { app::git::TrackBranch { "origin/feature" }, "switch --track -- refs/remotes/origin/feature" },
        { app::git::TrackBranch { "origin/gone" }, "Remote branch no longer exists" },
        { app::git::Fetch { origin }, "fetch -- origin" },
        { app::git::Fetch { RepositoryRemote { "origin", "other", false } },
            "Remote or upstream changed. Refresh and try again." },
        { app::git::Pull { origin }, "pull --ff-only --no-rebase --no-autostash -- origin refs/heads/main" },
        { app::git::Push { origin }, "push --no-force -- origin HEAD:refs/heads/main" },
        { app::git::Push { fresh }, "push --no-force --set-upstream -- fork HEAD:refs/heads/main" },
        { app::git::Stash { "   ", true }, "stash push --include-untracked" },
        { app::git::Stash { " wip ", false }, "stash push -m  wip " },
        { app::git::StashEntryAction { stash, app::git::StashOperation::Pop }, "stash pop stash@{0}" },
        { app::git::StashEntryAction { moved, app::git::StashOperation::Drop },
            "The stash list changed. Refresh before choosing a stash." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(args_error(overview, c.action), c.result) << c.result;

    // A view of another branch is stale whatever the action.
    EXPECT_EQ(args_error(overview, app::git::Fetch { origin }, "topic"),
        "The active branch changed. Refresh and try again.");
    // On a detached HEAD the remote rows carry no branch to pull.
    RepositoryOverview detached = overview;
    detached.current_branch.reset();
    RepositoryRemote no_branch { "origin", std::nullopt, true };
    detached.remotes = { no_branch };
    EXPECT_EQ(args_error(detached, app::git::Pull { no_branch }, std::nullopt), "Select a local branch first");
}

TEST(SystemGit, RunsInItsOwnSessionWithoutPromptsAndAWorkTreeOfItsOwn)
{
    GitSandbox box;
    fs::path bin = box / "bin";
    // The stand-in prints its arguments, the variables that matter and its session.
    write_script(bin / "git", R"SH(echo "args:$*"
echo "dir:${GIT_DIR-unset} prompt:$GIT_TERMINAL_PROMPT askpass:${GIT_ASKPASS-unset} lc:${LC_ALL-unset}"
echo "ssh:${GIT_SSH_COMMAND-unset}"
set -- $(cat /proc/$$/stat | sed 's/.*) //')
echo "session-leader:$([ "$4" = "$$" ] && echo yes || echo no) tty:$5"
echo "pwd:$(pwd)"
)SH");
    fs::path repo = box.init("repo");
    PathFirst path(bin);
    ::unsetenv("GIT_SSH_COMMAND");
    ::unsetenv("GIT_SSH");

    ::setenv("GIT_DIR", (box / "elsewhere").c_str(), 1);
    auto plain = app::git::run_system_git(repo, { "status" }, app::git::GitInteraction::Interactive);
    ::unsetenv("GIT_DIR");
    ASSERT_TRUE(plain) << plain.error().chain();
    EXPECT_EQ(*plain, "args:status\ndir:unset prompt:0 askpass:unset lc:" + std::string(std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "unset")
            + "\nssh:unset\nsession-leader:yes tty:0\npwd:" + repo.string());

    auto batch = app::git::run_system_git(repo, { "fetch", "--quiet" }, app::git::GitInteraction::NonInteractive);
    ASSERT_TRUE(batch) << batch.error().chain();
    EXPECT_NE(batch->find("args:-c credential.interactive=false fetch --quiet\n"), std::string::npos) << *batch;
    EXPECT_NE(batch->find("askpass: lc:C\nssh:ssh -o BatchMode=yes\n"), std::string::npos) << *batch;

    // The user's own way to ssh stays.
    box.git(repo, { "config", "core.sshCommand", "ssh -i key" });
    auto own = app::git::run_system_git(repo, { "fetch" }, app::git::GitInteraction::NonInteractive);
    ASSERT_TRUE(own);
    EXPECT_NE(own->find("ssh:unset\n"), std::string::npos) << *own;
}

TEST(SystemGit, ReportsFailuresWithGitsOutputWithoutCredentialsAndCanBeCancelled)
{
    GitSandbox box;
    fs::path repo = box.init("repo");
    fs::path bin = box / "bin";
    write_script(bin / "git", R"SH(case "$1" in
fail) echo "fatal: unable to access 'https://me:hunter2@example.com/r.git/': denied" >&2; exit 128;;
hang) touch "$2"; exec sleep 60;;
esac
)SH");
    PathFirst path(bin);

    auto failed = app::git::run_system_git(repo, { "fail" }, app::git::GitInteraction::Interactive);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
        "Git operation failed (exit status: 128)\nfatal: unable to access 'https://example.com/r.git/': denied\n");

    core::CancelFlag cancel;
    fs::path started = box / "started";
    std::thread canceller([&] {
        while (!fs::exists(started))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.set();
    });
    auto begin = std::chrono::steady_clock::now();
    auto hung = app::git::run_system_git(repo, { "hang", started.string() }, app::git::GitInteraction::Interactive, &cancel);
    canceller.join();
    ASSERT_FALSE(hung);
    EXPECT_TRUE(hung.error().is_cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));

    ::setenv("PATH", (box / "empty").c_str(), 1);
    auto missing = app::git::run_system_git(repo, { "status" }, app::git::GitInteraction::Interactive);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Could not start system Git");
}

TEST(GitCommit, ChecksMessageConflictsAndStagedChangesInOrderThenCommits)
{
    GitSandbox box;
    ::setenv("HOME", (box / "home").c_str(), 1); // git's own configuration comes from the sandbox
    for (auto& [name, value] : box.environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.write(repo / "b.txt", "two\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });

    EXPECT_EQ(app::git::git_commit(repo, "  \n").error().message(), "Enter a commit message");
    EXPECT_EQ(app::git::git_commit(repo, "nothing").error().message(), "Stage changes before committing");

    box.write(repo / "a.txt", "changed\n");
    box.write(repo / "b.txt", "changed too\n");
    box.git(repo, { "add", "a.txt" });
    ASSERT_TRUE(app::git::git_commit(repo, "  Leading spaces stay"));
    EXPECT_EQ(box.git(repo, { "log", "-1", "--name-only", "--format=%B" }), "  Leading spaces stay\n\n\na.txt\n");

    // A hook that refuses is git's failure, with its output.
    box.git(repo, { "add", "b.txt" });
    write_script(repo / ".git/hooks/pre-commit", "echo 'hook says no'\nexit 1\n");
    auto refused = app::git::git_commit(repo, "blocked");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Git operation failed (exit status: 1)\nhook says no\n");
    fs::remove(repo / ".git/hooks/pre-commit");

    // Conflicts come before the empty-index check.
    box.git(repo, { "commit", "-q", "-m", "b" });
    box.git(repo, { "switch", "-q", "-c", "topic", "HEAD~1" });
    box.write(repo / "b.txt", "topic\n");
    box.git(repo, { "commit", "-q", "-am", "topic" });
    box.git(repo, { "switch", "-q", "main" });
    EXPECT_NE(box.git_result(repo, { "merge", "-q", "topic" }).exit_code, 0);
    EXPECT_EQ(app::git::git_commit(repo, "merge").error().message(), "Resolve conflicts before committing");
}

TEST(GitRepositoryActions, FetchPullPushAndBranchesAgainstARemoteOnDisk)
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
    box.git(repo, { "remote", "add", "origin", remote.string() });

    // Publishing sets the upstream.
    auto overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview);
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::Push { overview->remotes[0] }, "main"));
    EXPECT_EQ(box.git(repo, { "rev-parse", "--abbrev-ref", "main@{upstream}" }), "origin/main\n");

    // Another clone pushes; we fetch and pull it.
    box.git(box.path(), { "clone", "-q", remote.string(), (box / "other").string() });
    box.write(box / "other/a.txt", "from the other clone\n");
    box.git(box / "other", { "commit", "-q", "-am", "other" });
    box.git(box / "other", { "push", "-q" });
    overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::Fetch { overview->remotes[0] }, "main"));
    EXPECT_EQ(app::git::open_repository_status(repo)->ahead_behind, (std::pair<std::uint64_t, std::uint64_t>(0, 1)));
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::Pull { overview->remotes[0] }, "main"));
    EXPECT_EQ(box.read(repo / "a.txt"), "from the other clone\n");

    ASSERT_TRUE(app::git::git_action_args(repo, app::git::CreateBranch { "feature/x" }, "main"));
    EXPECT_EQ(box.git(repo, { "branch", "--show-current" }), "feature/x\n");
    // The menu still shows main: stale.
    auto stale = app::git::git_action_args(repo, app::git::SwitchBranch { "main" }, "main");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), "The active branch changed. Refresh and try again.");
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::SwitchBranch { "main" }, "feature/x"));
    EXPECT_EQ(box.git(repo, { "branch", "--show-current" }), "main\n");

    box.write(repo / "a.txt", "stash me\n");
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::Stash { "parked", false }, "main"));
    EXPECT_EQ(box.git(repo, { "stash", "list", "--format=%s" }), "On main: parked\n");
    overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(app::git::git_action_args(
        repo, app::git::StashEntryAction { overview->stashes[0], app::git::StashOperation::Pop }, "main"));
    EXPECT_EQ(box.read(repo / "a.txt"), "stash me\n");
    EXPECT_EQ(box.git(repo, { "stash", "list" }), "");
}

} // namespace
