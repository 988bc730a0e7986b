#include <gtest/gtest.h>

#include "app/git/repository_state.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using app::git::testing::GitSandbox;
using Value = base::json::Value;

TEST(GitRemoteUrls, LoseTheirUserInformationExceptAnSshUserName)
{
    struct Case {
        std::string url;
        std::string shown;
    } cases[] = {
        { "https://user:secret@example.com/r.git", "https://example.com/r.git" },
        { "https://token@example.com/r.git", "https://example.com/r.git" },
        { "ssh://git@example.com/r.git", "ssh://git@example.com/r.git" },
        { "ssh://git:secret@example.com/r.git", "ssh://example.com/r.git" },
        { "https://a@b:c@example.com/r.git", "https://example.com/r.git" }, // an unencoded "@" in the user
        { "https://example.com/path@v1", "https://example.com/path@v1" },     // "@" in the path only
        { "git@example.com:owner/r.git", "git@example.com:owner/r.git" },     // scp-like form
        { "/srv/git/r.git", "/srv/git/r.git" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::git::redact_remote_url(c.url), c.shown) << c.url;
    EXPECT_EQ(app::git::redact_remote_url(std::nullopt), std::nullopt);

    // Inside git's own messages, every address is redacted in place.
    EXPECT_EQ(app::git::redact_remote_urls_in_text(
                  "fatal: unable to access 'https://me:pw@host/x.git/': error\nremote: see https://host/help"),
        "fatal: unable to access 'https://host/x.git/': error\nremote: see https://host/help");
}

TEST(GitRepositoryState, DescribesHeadRefsRemotesSubmodulesAndFilesForExtensions)
{
    GitSandbox box;
    fs::path remote = box / "remote.git";
    box.git(box.path(), { "init", "-q", "--bare", "-b", "main", remote.string() });
    fs::path lib = box.init("lib");
    box.write(lib / "l.txt", "lib\n");
    box.git(lib, { "add", "." });
    box.git(lib, { "commit", "-q", "-m", "lib" });

    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    box.git(repo, { "tag", "v1" });
    box.git(repo, { "remote", "add", "origin", remote.string() });
    box.git(repo, { "push", "-q", "-u", "origin", "main" });
    box.git(repo, { "remote", "set-url", "origin", "https://me:pw@example.com/r.git" });
    box.git(repo, { "remote", "set-url", "--push", "origin", "https://me:pw@push.example.com/r.git" });
    box.git(repo, { "remote", "set-head", "origin", "main" });
    box.git(repo, { "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "deps/lib" });
    box.git(repo, { "commit", "-q", "-m", "submodule" });
    box.git(repo, { "stash", "list" });
    box.write(repo / "a.txt", "staged\n");
    box.git(repo, { "add", "a.txt" });
    box.write(repo / "a.txt", "staged, then changed\n");
    box.write(repo / "new.txt", "x\n");

    auto states = app::git::repository_state_json({ repo });
    ASSERT_TRUE(states) << states.error().chain();
    ASSERT_EQ(states->size(), 1u);
    const Value& state = (*states)[0];
    std::string head = box.git(repo, { "rev-parse", "HEAD" }).substr(0, 40);
    std::string upstream = box.git(repo, { "rev-parse", "origin/main" }).substr(0, 40);
    EXPECT_EQ(state["root"], repo.string());
    EXPECT_EQ(state["HEAD"],
        Value::parse(R"({"type":0,"name":"main","commit":")" + head + R"(","upstream":{"remote":"origin","name":"main","commit":")"
            + upstream + R"("},"ahead":1,"behind":0})"));
    Value names = Value::array();
    for (const Value& ref : state["refs"])
        names.push_back(ref["name"]);
    EXPECT_EQ(names, Value::parse(R"(["main","origin/HEAD","origin/main","v1"])"));
    EXPECT_EQ(state["refs"][1]["commit"], nullptr) << "origin/HEAD is symbolic";
    EXPECT_EQ(state["refs"][1]["remote"], "origin");
    EXPECT_EQ(state["refs"][3]["type"], 2);
    EXPECT_EQ(state["remotes"], Value::parse(R"([{"name":"origin","fetchUrl":"https://example.com/r.git",
        "pushUrl":"https://push.example.com/r.git","isReadOnly":false}])"));
    ASSERT_EQ(state["submodules"].size(), 1u);
    EXPECT_EQ(state["submodules"][0]["path"], "deps/lib");
    EXPECT_EQ(state["submodules"][0]["url"], lib.string());
    EXPECT_EQ(state["files"], Value::parse(R"([
        {"group":"indexChanges","status":"INDEX_MODIFIED","path":"a.txt","previous":null},
        {"group":"workingTreeChanges","status":"MODIFIED","path":"a.txt","previous":null},
        {"group":"workingTreeChanges","status":"UNTRACKED","path":"new.txt","previous":null}])"));

    // A detached HEAD has a commit but no name and no upstream.
    box.git(repo, { "switch", "-q", "--detach" });
    states = app::git::repository_state_json({ repo });
    ASSERT_TRUE(states) << states.error().chain();
    EXPECT_EQ((*states)[0]["HEAD"], Value::parse(R"({"type":0,"commit":")" + head + R"("})"));
}

TEST(GitRepositoryState, AnUnbornBranchHasOnlyItsNameAndOneBadFolderFailsTheWholeCall)
{
    GitSandbox box;
    fs::path fresh = box.init("fresh");
    auto states = app::git::repository_state_json({ fresh });
    ASSERT_TRUE(states) << states.error().chain();
    EXPECT_EQ((*states)[0]["HEAD"], Value::parse(R"({"type":0,"name":"main"})"));
    EXPECT_EQ((*states)[0]["refs"], Value::array());

    fs::create_directories(fresh / "sub");
    auto mixed = app::git::repository_state_json({ fresh, fresh / "sub" });
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().message(), "Git work tree differs from requested folder");
}

} // namespace
