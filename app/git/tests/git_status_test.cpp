/*
 * Tests the status cache by hand-driving both its time and its background work. Each call to step
 * gets an invented moment, a function that collects the folders on screen, and a spawner that
 * merely queues the read. The test runs a queued read when it chooses, and the answer becomes
 * visible at a later step, whose return value says whether to repaint. Everything therefore
 * follows one rhythm: step to start a read, run it, step again to take the result.
 */
#include <deque>

#include <gtest/gtest.h>

#include "app/git/git_status.hpp"
#include "app/git/tests/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::git::GitStatusCache;
using app::git::testing::GitSandbox;

// Background tasks held until the test runs them, so every interleaving is the test's choice.
struct HeldTasks {
    std::deque<std::function<void()>> tasks;
    // The returned function keeps a pointer to this object, so the object must outlive every use
    // of it.
    GitStatusCache::Spawn spawn()
    {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    // The task leaves the queue before it runs, so the queue is already consistent if the task
    // adds another.
    void run_next()
    {
        ASSERT_FALSE(tasks.empty());
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
};

app::git::Clock steady_clock() { return [] { return base::Instant::steady_now(); }; }

fs::path committed_repo(const GitSandbox& box)
{
    fs::path repo = box.init("repo");
    box.write(repo / "src/a.txt", "one\n");
    box.git(repo, { "add", "." });
    box.git(repo, { "commit", "-q", "-m", "first" });
    return repo;
}

TEST(GitStatusCache, FoldersOfOneRepositoryShareOneReadAndAReadForAnOldListIsDropped)
{
    GitSandbox box;
    fs::path repo = committed_repo(box);
    box.write(repo / "src/a.txt", "changed\n");
    // This repository has no commit, yet its branch name can still be read, as the last check of
    // the test shows.
    fs::path other = box.init("other");
    HeldTasks held;
    GitStatusCache cache;
    std::vector<fs::path> on_screen { repo / "src", repo, repo }; // duplicates count once
    // Captures the list by reference, so a later assignment to on_screen is what the next step
    // sees.
    auto collect = [&] { return on_screen; };
    base::Instant t0 = base::Instant::steady_now();

    // The first step only queues a read; with no result held, there is nothing to repaint.
    EXPECT_FALSE(cache.step(t0, collect, held.spawn(), steady_clock())) << "nothing to show yet";
    ASSERT_EQ(held.tasks.size(), 1u);
    held.run_next();
    // The read has finished, but 50 ms after the first step is too soon, so its answer waits for
    // the next step.
    EXPECT_TRUE(cache.step(t0 + 50ms, collect, held.spawn(), steady_clock()) == false) << "at most every 100 ms";
    EXPECT_TRUE(cache.step(t0 + 100ms, collect, held.spawn(), steady_clock())) << "a changed result repaints";
    ASSERT_EQ(cache.results().size(), 2u);
    // Compares pointers, not contents: both folders lie in one work tree and must share the same
    // object.
    EXPECT_EQ(cache.snapshot(repo), cache.snapshot(repo / "src")) << "one snapshot object for the work tree";
    EXPECT_EQ(cache.snapshot(repo)->changes.size(), 1u);
    EXPECT_TRUE(held.tasks.empty()) << "the next read waits for its refresh time";
    EXPECT_GE(*cache.refresh_at() - (t0 + 100ms), 2s);

    // A pane moves elsewhere while a read for the old list runs: its entry goes at once and
    // the old read's answer is thrown away.
    cache.invalidate();
    // Without the invalidation this step would start nothing, as the next read is at least two
    // seconds away.
    cache.step(t0 + 200ms, collect, held.spawn(), steady_clock());
    ASSERT_EQ(held.tasks.size(), 1u);
    // The folder src leaves the list and other joins it while the queued read still covers the old
    // folders.
    on_screen = { repo, other };
    EXPECT_TRUE(cache.step(t0 + 300ms, collect, held.spawn(), steady_clock())) << "an entry went";
    EXPECT_EQ(cache.results().size(), 1u);
    EXPECT_EQ(cache.status_of(repo / "src"), nullptr);
    held.run_next(); // answers for the old list
    // This step does two things: it discards the answer for the old list and queues a read for the
    // current one.
    cache.step(t0 + 400ms, collect, held.spawn(), steady_clock());
    EXPECT_EQ(cache.status_of(other), nullptr) << "the old answer was not taken";
    ASSERT_EQ(held.tasks.size(), 1u) << "a read for the new list starts";
    held.run_next();
    cache.step(t0 + 500ms, collect, held.spawn(), steady_clock());
    ASSERT_NE(cache.snapshot(other), nullptr);
    EXPECT_EQ(cache.snapshot(other)->head_label, "main");
}

TEST(GitStatusCache, RereadsAfterTenTimesTheReadAndKeepsAnUnchangedSnapshot)
{
    struct Case {
        base::Duration elapsed;
        // The wait is ten times the read, held between 2 s and 60 s: 3.5 s gives 35 s, 10 ms would
        // give 100 ms and is raised to 2 s, and 10 s would give 100 s and is cut to 60 s.
        base::Duration next;
    } cases[] = { { 3500ms, 35s }, { 10ms, 2s }, { 10s, 60s } };
    for (const Case& c : cases)
        EXPECT_EQ(app::git::refresh_interval(c.elapsed), c.next);

    GitSandbox box;
    fs::path repo = committed_repo(box);
    HeldTasks held;
    GitStatusCache cache;
    auto collect = [&] { return std::vector<fs::path> { repo }; };
    // The read's own clock: each look at it is 3.5 s later than the one before.
    base::Instant fake = base::Instant::steady_now();
    // A look before the read and one after it differ by 3.5 s, so the read seems that long without
    // any real waiting.
    app::git::Clock slow = [&] { return fake += 3500ms; };
    base::Instant t0 = base::Instant::steady_now();
    cache.step(t0, collect, held.spawn(), slow);
    held.run_next();
    cache.step(t0 + 100ms, collect, held.spawn(), slow);
    // The 35 s count from the step that took the result, not from the start of the read.
    EXPECT_EQ(*cache.refresh_at(), t0 + 100ms + 35s);
    auto first = cache.snapshot(repo);

    cache.invalidate();
    cache.step(t0 + 200ms, collect, held.spawn(), slow);
    held.run_next();
    EXPECT_FALSE(cache.step(t0 + 300ms, collect, held.spawn(), slow)) << "nothing changed: no repaint";
    // Pointer equality shows that an equal second read did not replace the first snapshot.
    EXPECT_EQ(cache.snapshot(repo), first) << "the same object stays";
}

TEST(GitStatusCache, KeepsErrorsPerFolderAndReadsNothingWhenNoFolderIsShown)
{
    GitSandbox box;
    fs::path broken = box / "broken";
    // A .git file that points to a missing folder marks a work tree that cannot be opened, which
    // is an error and not the same as having no repository.
    box.write(broken / ".git", "gitdir: /nowhere\n");
    fs::create_directories(box / "plain");
    HeldTasks held;
    GitStatusCache cache;
    std::vector<fs::path> on_screen { broken, box / "plain", box / "gone" };
    auto collect = [&] { return on_screen; };
    base::Instant t0 = base::Instant::steady_now();
    cache.step(t0, collect, held.spawn(), steady_clock());
    held.run_next();
    cache.step(t0 + 100ms, collect, held.spawn(), steady_clock());
    // Three folders were asked for and one entry remains, the broken one, which holds an error in
    // place of a snapshot.
    EXPECT_EQ(cache.results().size(), 1u) << "folders in no work tree, or gone, have no entry";
    ASSERT_TRUE(cache.error(broken));
    EXPECT_EQ(cache.snapshot(broken), nullptr);

    // Git status switched off: the collected list is empty, the results go, nothing reads.
    on_screen.clear();
    // Makes a read due at once, so the empty queue at the end is due to the empty list and not to
    // the refresh time.
    cache.invalidate();
    cache.step(t0 + 200ms, collect, held.spawn(), steady_clock());
    EXPECT_TRUE(cache.results().empty());
    EXPECT_TRUE(held.tasks.empty());
}

} // namespace
