/*
 * Tests automatic fetching from its settings up to real git runs against local and HTTP remotes.
 * The scheduling test passes in its own instants, a fixed network meter and a callback that only
 * records, so it neither waits nor fetches. The tests that run git build their repositories in a
 * `GitSandbox` and first export its environment into this process, because the code under test
 * starts git from here. The HTTP test also covers push and pull through `git_action_args`.
 */
#include <gtest/gtest.h>

#include "app/git/auto_fetch.hpp"
#include "app/git/system_git.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::git::AutoFetchCandidate;
using app::git::AutoFetchSettings;
using app::git::testing::GitSandbox;
using Value = base::json::Value;

// Lets a test flip the metered state between two rounds by setting `value`.
struct FixedMeter : app::git::NetworkMeter {
    bool value { false };
    bool metered() const override { return value; }
};

TEST(GitAutoFetchSettings, ReadTheModeAndPeriodOnlyForTrustedRepositories)
{
    std::vector<fs::path> trusted { "/work" };
    // The mode `true` gives a first field of false, "all" gives true, and anything else, or
    // nothing, gives no settings. The period counts in seconds: 2.5 becomes 2500 ms, 0 and -5 are
    // raised to 1 s, and 1e300 is capped at the longest duration instead of overflowing. The
    // string "60" is not a number, so the default of 180 s applies.
    struct Case {
        std::optional<Value> autofetch;
        std::optional<Value> period;
        std::optional<AutoFetchSettings> settings;
    } cases[] = {
        { Value(true), std::nullopt, AutoFetchSettings { false, 180s } },
        { Value("all"), Value(30), AutoFetchSettings { true, 30s } },
        { Value(true), Value(2.5), AutoFetchSettings { false, 2500ms } },
        { Value(true), Value(0), AutoFetchSettings { false, 1s } },
        { Value(true), Value(-5), AutoFetchSettings { false, 1s } },
        { Value(true), Value("60"), AutoFetchSettings { false, 180s } },
        { Value(true), Value(1e300), AutoFetchSettings { false, base::Duration::max() } },
        { Value(false), std::nullopt, std::nullopt },
        { Value("some"), std::nullopt, std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        auto read = app::git::read_git_autofetch_settings(
            c.autofetch ? &*c.autofetch : nullptr, c.period ? &*c.period : nullptr, trusted, "/work/repo");
        EXPECT_EQ(read, c.settings) << (c.autofetch ? c.autofetch->dump() : "none") << " "
                                    << (c.period ? c.period->dump() : "none");
    }
    Value on(true);
    // Trust in "/work" covers the repository below it in the cases above. Here the mode is on, so
    // only the untrusted path can be the reason for no settings.
    EXPECT_EQ(app::git::read_git_autofetch_settings(&on, nullptr, trusted, "/elsewhere/repo"), std::nullopt);
}

TEST(GitAutoFetch, AuthenticationFailuresAreRecognisedByTheirMarkers)
{
    // "FAILED" in the first case shows that letter case is ignored. The last two are failures of
    // another kind: an unknown host, and a bare exit status of 128, which alone says nothing about
    // authentication.
    struct Case {
        std::string text;
        bool auth;
    } cases[] = {
        { "remote: Authentication FAILED for 'https://example.com/'", true },
        { "fatal: could not read Username for 'https://example.com': terminal prompts disabled", true },
        { "git@example.com: Permission denied (publickey).", true },
        { "The requested URL returned error: 403", true },
        { "fatal: unable to access: Could not resolve host: example.invalid", false },
        { "Git operation failed (exit status: 128)", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::git::is_authentication_failure(c.text), c.auth) << c.text;
}

TEST(GitAutoFetch, ARoundStartsDueRepositoriesAndPausesAfterAnAuthenticationFailure)
{
    app::git::FetchRecords records;
    FixedMeter meter;
    base::Instant t0 = base::Instant::steady_now();
    AutoFetchSettings every_minute { false, 60s };
    std::vector<AutoFetchCandidate> candidates { { "/a", every_minute }, { "/b", AutoFetchSettings { true, 60s } } };
    std::vector<std::pair<fs::path, bool>> started;
    // Only notes the call. Nothing ends a fetch by itself, so a record stays running until the
    // test calls `finish_auto_fetch`.
    auto start = [&](const fs::path& root, bool all) { started.emplace_back(root, all); };

    // With no records yet, both repositories are due at once. The flag in each candidate's
    // settings must reach `start` unchanged: false for "/a", true for "/b".
    app::git::auto_fetch_round(candidates, records, t0, false, meter, start);
    EXPECT_EQ(started, (std::vector<std::pair<fs::path, bool>> { { "/a", false }, { "/b", true } }));
    EXPECT_TRUE(records["/a"].running);
    app::git::auto_fetch_round(candidates, records, t0 + 1s, false, meter, start);
    EXPECT_EQ(started.size(), 2u) << "running fetches are not started again";

    // Both fetches end at t0 + 2 s, but differently: the authentication failure pauses "/a", while
    // the network failure of "/b" only makes it wait for its next turn.
    auto log = app::git::finish_auto_fetch(records, "/a", base::fail("fatal: Authentication failed for x"), t0 + 2s);
    EXPECT_EQ(log, "/a · Authentication failed. Auto-fetch paused until a successful manual remote operation or "
                   "re-enabling auto-fetch.");
    EXPECT_EQ(app::git::finish_auto_fetch(records, "/b", base::fail("Could not resolve host"), t0 + 2s),
        "/b · Auto-fetch failed. Will retry after the configured interval.");
    started.clear();
    // This is 61 s after both fetches ended, just past the period of 60 s. "/b" is due again, so
    // the absence of "/a" can only come from its pause.
    app::git::auto_fetch_round(candidates, records, t0 + 2s + 61s, false, meter, start);
    EXPECT_EQ(started, (std::vector<std::pair<fs::path, bool>> { { "/b", true } })) << "/a stays paused";

    // Switching it off and on again lifts the pause; a manual success does too.
    std::vector<AutoFetchCandidate> off { { "/a", std::nullopt } };
    // A candidate without settings stands for automatic fetching switched off. Its record is
    // removed, and the pause goes with it.
    app::git::auto_fetch_round(off, records, t0 + 70s, false, meter, start);
    EXPECT_FALSE(records.contains("/a"));
    // Indexing creates a new record, as the round above removed the old one; the pause is then set
    // by hand to try the second way out of it.
    records["/a"].auth_failed = true;
    app::git::note_manual_network_success(records, "/a", t0 + 70s);
    EXPECT_FALSE(records["/a"].auth_failed);

    // A busy window or a metered network ends the round before anything starts.
    records.clear();
    started.clear();
    // With the records cleared, both repositories would be due, so only the busy flag here and the
    // meter in the next round can hold them back. The records must stay empty too: a round that
    // ends early leaves no trace.
    app::git::auto_fetch_round(candidates, records, t0 + 200s, true, meter, start);
    meter.value = true;
    app::git::auto_fetch_round(candidates, records, t0 + 200s, false, meter, start);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(records.empty());
}

TEST(GitAutoFetch, FetchesWithoutPromptingAndSucceedsAtOnceWithoutRemotes)
{
    GitSandbox box;
    // The final 1 makes `setenv` replace existing values, so the developer's own settings do not
    // win over the sandbox's.
    for (auto& [name, value] : box.environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::path lonely = box.init("lonely");
    // A repository without remotes has nothing to fetch, which counts as success rather than as an
    // error.
    EXPECT_TRUE(app::git::git_fetch_task(lonely, false));

    fs::path remote = box / "remote.git";
    box.git(box.path(), { "init", "-q", "--bare", "-b", "main", remote.string() });
    box.git(box.path(), { "clone", "-q", remote.string(), (box / "pusher").string() });
    box.write(box / "pusher/a.txt", "one\n");
    box.git(box / "pusher", { "add", "." });
    box.git(box / "pusher", { "commit", "-q", "-m", "one" });
    box.git(box / "pusher", { "push", "-q", "origin", "main" });
    fs::path repo = box.init("repo");
    // Adding a remote fetches nothing, so `origin/main` does not exist in `repo` until the task
    // has run. That makes the comparison with the pusher's HEAD below proof of a real fetch.
    box.git(repo, { "remote", "add", "origin", remote.string() });
    ASSERT_TRUE(app::git::git_fetch_task(repo, true));
    EXPECT_EQ(box.git(repo, { "rev-parse", "origin/main" }), box.git(box / "pusher", { "rev-parse", "HEAD" }));

    // The path lies inside the repository but is not the root of its work tree, so the task must
    // refuse it instead of fetching for the repository around it.
    auto moved = app::git::git_fetch_task(repo / ".git", false);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), "Git work tree changed");
}

TEST(GitAutoFetch, TheQuestionIsAskedOncePerProfileUnlessPostponed)
{
    auto db = app::state::Database::open(":memory:");
    ASSERT_TRUE(db);
    // The CHECK on `id` allows a single row, so the question is either marked or not. The first
    // mark returns true, a repeated one false, and forgetting makes the next one true again.
    ASSERT_TRUE(db->execute_batch("CREATE TABLE git_fetch_prompt (id INTEGER PRIMARY KEY CHECK(id=1));"));
    EXPECT_EQ(app::git::mark_auto_fetch_question_asked(*db), true);
    EXPECT_EQ(app::git::mark_auto_fetch_question_asked(*db), false);
    ASSERT_TRUE(app::git::forget_auto_fetch_question(*db));
    EXPECT_EQ(app::git::mark_auto_fetch_question_asked(*db), true);
}

} // namespace

namespace {

TEST(GitOverHttp, FetchPullAndPushThroughHttpBackendAndNoPromptForAPassword)
{
    GitSandbox box;
    for (auto& [name, value] : box.environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::path served = box / "served";
    fs::create_directories(served);
    box.git(served, { "init", "-q", "--bare", "-b", "main", (served / "r.git").string() });
    // git's HTTP backend refuses pushes from clients that have not logged in unless this is
    // enabled, and the push below sends no credentials.
    box.git(served / "r.git", { "config", "http.receivepack", "true" });
    app::git::testing::LoopbackGitServer server(box, served);
    ASSERT_TRUE(server.running());

    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "one" });
    box.git(repo, { "remote", "add", "origin", server.url("r.git") });
    auto overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(overview);
    // The remote is taken from a fresh overview, because `repository_action_args` refuses one that
    // no longer matches by name, branch and publish flag.
    auto pushed = app::git::git_action_args(repo, app::git::Push { overview->remotes[0] }, "main");
    ASSERT_TRUE(pushed) << pushed.error().chain();
    EXPECT_EQ(box.git(served / "r.git", { "log", "--format=%s", "main" }), "one\n");

    // A second clone pushes the commit "two", which leaves `repo` one commit behind without
    // touching it.
    box.git(box.path(), { "clone", "-q", server.url("r.git"), (box / "other").string() });
    box.write(box / "other/a.txt", "two\n");
    box.git(box / "other", { "commit", "-q", "-am", "two" });
    box.git(box / "other", { "push", "-q" });
    ASSERT_TRUE(app::git::git_fetch_task(repo, false));
    // The pair is ahead, then behind. The fetch moves only the remote-tracking branch: `repo`
    // still stands at "one" with no commit of its own, hence 0 and 1.
    EXPECT_EQ(app::git::open_repository_status(repo)->ahead_behind, (std::pair<std::uint64_t, std::uint64_t>(0, 1)));
    // Read again, since the push may have changed what the overview says about the remote, and an
    // outdated copy would be refused. The pull can fast-forward because `repo` has made no commits
    // since its push.
    overview = app::git::branch_upstream_state(repo);
    ASSERT_TRUE(app::git::git_action_args(repo, app::git::Pull { overview->remotes[0] }, "main"));
    EXPECT_EQ(box.git(repo, { "log", "-1", "--format=%s" }), "two\n");

    // A remote that wants a password: the automatic fetch fails at once, as an authentication failure.
    box.git(repo, { "remote", "set-url", "origin", server.private_url("r.git") });
    // A git waiting for a password would hang, so the time is measured too. The limit of 20 s is
    // wide enough for a slow machine and still tells a refusal from a wait.
    auto begin = std::chrono::steady_clock::now();
    auto refused = app::git::git_fetch_task(repo, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(app::git::is_authentication_failure(refused.error().chain())) << refused.error().chain();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

} // namespace
