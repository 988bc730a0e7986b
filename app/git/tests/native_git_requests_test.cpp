#include <gtest/gtest.h>

#include "app/git/native_git_requests.hpp"
#include "app/git/tests/git_fixture.hpp"
#include "base/channel.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::answer_native_git_request;
using app::git::NativeGitScope;
using app::git::testing::GitSandbox;
using Value = base::json::Value;

// A sandbox whose git runs (the program's commits too) see only the sandbox's configuration.
struct HostGit {
    GitSandbox box;
    fs::path workspace;
    fs::path a; // a repository with one commit, "a.txt" modified and "new.txt" untracked
    fs::path b; // a second repository inside the workspace
    fs::path outside;

    HostGit()
    {
        for (auto& [name, value] : box.environment())
            ::setenv(name.c_str(), value.c_str(), 1);
        workspace = box / "ws";
        a = box.init("ws/a");
        b = box.init("ws/b");
        outside = box.init("out");
        for (const fs::path& repo : { a, b, outside }) {
            box.write(repo / "a.txt", "one\n");
            box.git(repo, { "add", "." });
            box.git(repo, { "commit", "-q", "-m", "first" });
        }
        box.git(a, { "branch", "topic" });
        fs::create_directories(a / "inner");
        box.write(a / "a.txt", "two\n");
        box.write(a / "new.txt", "new\n");
    }

    NativeGitScope scope(bool trusted = true) const { return NativeGitScope { workspace, trusted }; }
};

std::vector<std::string> roots_of(const Value& snapshots)
{
    std::vector<std::string> roots;
    for (const Value& snapshot : snapshots)
        roots.push_back(snapshot["root"].get<std::string>());
    return roots;
}

std::string groups_of(const Value& snapshot)
{
    std::string out;
    for (const Value& file : snapshot["files"])
        out += file["path"].get<std::string>() + ":" + file["group"].get<std::string>() + " ";
    return out;
}

TEST(NativeGitRequests, WithoutAWorkspaceSnapshotsAreEmptyAndChangesFail)
{
    NativeGitScope none;
    EXPECT_EQ(answer_native_git_request(Value { { "folders", { "/" } } }, none)->dump(), "[]");
    EXPECT_EQ(answer_native_git_request(Value { { "action", "commit" }, { "message", "m" } }, none).error().message(),
              "No active Git workspace");
}

TEST(NativeGitRequests, ReachOnlyRepositoriesOfFoldersInsideTheWorkspaceOnceEach)
{
    HostGit git;
    Value folders = Value::array({ git.a.string(), (git.a / "inner").string(), git.b.string(), git.outside.string(), 5,
                                   (git.workspace / "missing").string() });
    auto snapshots = answer_native_git_request(Value { { "folders", folders } }, git.scope());
    ASSERT_TRUE(snapshots) << snapshots.error().chain();
    EXPECT_EQ(roots_of(*snapshots), (std::vector<std::string> { git.a.string(), git.b.string() }));
    EXPECT_EQ(groups_of((*snapshots)[0]), "a.txt:workingTreeChanges new.txt:workingTreeChanges ");

    // A workspace inside a repository reaches it first; "folders" that is no list counts as none.
    NativeGitScope inner { git.a / "inner", true };
    snapshots = answer_native_git_request(Value { { "folders", "x" } }, inner);
    ASSERT_TRUE(snapshots);
    EXPECT_EQ(roots_of(*snapshots), std::vector<std::string> { git.a.string() });

    NativeGitScope gone { git.workspace / "missing", true };
    EXPECT_FALSE(answer_native_git_request(Value::object(), gone));
}

TEST(NativeGitRequests, RefuseChangesThatTheRequestOrTheWorkspaceDoesNotAllow)
{
    HostGit git;
    std::string a = git.a.string();
    std::string a_txt = (git.a / "a.txt").string();
    git.box.write(git.b / "a.txt", "staged\n"); // b: a staged change only
    git.box.git(git.b, { "add", "a.txt" });
    struct Case {
        Value params;
        bool trusted;
        std::string error;
    } cases[] = {
        { { { "action", "stage" } }, false, "Git changes require a trusted workspace" },
        { { { "action", "stage" }, { "paths", { a_txt } } }, true, "Missing repository" },
        { { { "action", "stage" }, { "root", git.outside.string() }, { "paths", { (git.outside / "a.txt").string() } } },
          true, "Repository outside the trusted workspace" },
        { { { "action", "stage" }, { "root", git.b.string() }, { "paths", { (git.b / "a.txt").string() } } }, true,
          "Repository outside the trusted workspace" }, // b was not asked for
        { { { "action", "stage" }, { "root", a }, { "folders", { a } }, { "paths", "a.txt" } }, true, "Expected paths" },
        { { { "action", "stage" }, { "root", a }, { "folders", { a } }, { "paths", Value::array() } }, true,
          "Specify files to change" },
        { { { "action", "stage" }, { "root", a }, { "folders", { a } }, { "paths", { 1 } } }, true, "Invalid file" },
        { { { "action", "stage" }, { "root", a }, { "folders", { a } }, { "paths", { (git.outside / "a.txt").string() } } },
          true, "Invalid file" },
        { { { "action", "unstage" }, { "root", a }, { "folders", { a } }, { "paths", { a_txt } } }, true,
          "No matching Git change" },
        { { { "action", "stage" }, { "root", git.b.string() }, { "folders", { git.b.string() } },
            { "paths", { (git.b / "a.txt").string() } } },
          true, "No matching Git change" }, // only staged, nothing left to stage
        { { { "action", "rebase" }, { "root", a }, { "folders", { a } } }, true, "Unsupported Git operation" },
        { { { "action", "checkout" }, { "root", a }, { "folders", { a } } }, true, "Missing local branch" },
        { { { "action", "checkout" }, { "root", a }, { "folders", { a } }, { "branch", "topic" }, { "current", "topic" } },
          true, "The active branch changed. Refresh and try again." },
        { { { "action", "commit" }, { "root", a }, { "folders", { a } } }, true, "Missing commit message" },
        { { { "action", "commit" }, { "root", a }, { "folders", { a } }, { "message", "m" } }, true,
          "Stage changes before committing" },
    };
    for (const Case& c : cases) {
        auto answer = answer_native_git_request(c.params, git.scope(c.trusted));
        ASSERT_FALSE(answer) << c.params.dump();
        EXPECT_EQ(answer.error().message(), c.error) << c.params.dump();
    }
    EXPECT_EQ(git.box.git(git.a, { "status", "--porcelain" }), " M a.txt\n?? new.txt\n");
}

TEST(NativeGitRequests, StageUnstageCommitAndCheckoutChangeTheRepositoryAndAnswerItsNewState)
{
    HostGit git;
    std::string a = git.a.string();
    Value stage { { "action", "stage" }, { "root", a }, { "folders", { a } },
                  { "paths", { (git.a / "a.txt").string(), (git.a / "." / "a.txt").string(), (git.a / "new.txt").string() } } };
    auto staged = answer_native_git_request(stage, git.scope());
    ASSERT_TRUE(staged) << staged.error().chain();
    EXPECT_EQ(groups_of((*staged)[0]), "a.txt:indexChanges new.txt:indexChanges ");
    EXPECT_EQ(git.box.git(git.a, { "status", "--porcelain" }), "M  a.txt\nA  new.txt\n");

    Value unstage { { "action", "unstage" }, { "root", a }, { "folders", { a } }, { "paths", { (git.a / "new.txt").string() } } };
    ASSERT_TRUE(answer_native_git_request(unstage, git.scope()));
    EXPECT_EQ(git.box.git(git.a, { "status", "--porcelain" }), "M  a.txt\n?? new.txt\n");

    Value commit { { "action", "commit" }, { "root", a }, { "folders", { a } }, { "message", "From a host" } };
    auto committed = answer_native_git_request(commit, git.scope());
    ASSERT_TRUE(committed) << committed.error().chain();
    EXPECT_EQ(git.box.git(git.a, { "log", "-1", "--format=%s" }), "From a host\n");
    EXPECT_EQ(groups_of((*committed)[0]), "new.txt:workingTreeChanges ");

    Value checkout { { "action", "checkout" }, { "root", a }, { "folders", { a } }, { "branch", "topic" }, { "current", "main" } };
    auto switched = answer_native_git_request(checkout, git.scope());
    ASSERT_TRUE(switched) << switched.error().chain();
    EXPECT_EQ((*switched)[0]["HEAD"]["name"], "topic");
    EXPECT_EQ(git.box.git(git.a, { "branch", "--show-current" }), "topic\n");
}

TEST(NativeGitWorkers, AnswerInArrivalOrderAndEndWithTheirHost)
{
    HostGit git;
    auto [sender, replies] = base::channel<Value>();
    auto reach = std::make_shared<std::optional<NativeGitScope>>(git.scope());
    auto scope_mutex = std::make_shared<std::mutex>();
    app::git::NativeGitWorker worker([sender](Value reply) { sender.send(std::move(reply)); },
                                     [reach, scope_mutex] {
                                         std::lock_guard lock(*scope_mutex);
                                         return *reach;
                                     });
    std::string a = git.a.string();
    ASSERT_TRUE(worker.forward(Value { { "op", "request" }, { "id", 1 }, { "params", { { "kind", "nativeGit" }, { "action", "stage" },
        { "root", a }, { "folders", { a } }, { "paths", { (git.a / "a.txt").string() } } } } }));
    ASSERT_TRUE(worker.forward(Value { { "op", "request" }, { "id", 2 }, { "params", { { "kind", "nativeGit" }, { "folders", { a } } } } }));
    ASSERT_TRUE(worker.forward(Value { { "op", "request" }, { "id", 3 }, { "params", { { "kind", "nativeGit" }, { "action", "x" },
        { "root", a }, { "folders", { a } } } } }));
    auto first = replies.recv_for(std::chrono::seconds(30));
    auto second = replies.recv_for(std::chrono::seconds(30));
    auto third = replies.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ((*first)["id"], 1);
    EXPECT_EQ((*second)["id"], 2);
    // The snapshot after the stage already sees it.
    EXPECT_EQ(groups_of((*second)["value"][0]), "a.txt:indexChanges new.txt:workingTreeChanges ");
    EXPECT_EQ((*third).dump(), R"({"op":"result","id":3,"error":"Unsupported Git operation"})");

    // The host went: the next request ends the worker unanswered, and later ones are refused.
    {
        std::lock_guard lock(*scope_mutex);
        reach->reset();
    }
    worker.forward(Value { { "op", "request" }, { "id", 4 }, { "params", { { "kind", "nativeGit" } } } });
    bool refused = false;
    for (int i = 0; i < 3000 && !refused; ++i) {
        refused = !worker.forward(Value { { "op", "request" }, { "id", 5 }, { "params", Value::object() } });
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(replies.try_recv());
}

} // namespace
