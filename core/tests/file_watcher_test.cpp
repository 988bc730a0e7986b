/*
 * Runs a real watcher on temporary folders and checks which owner is told what. Changes made on
 * disk come back on the watcher's thread, which puts them into an Inbox; the test thread waits
 * there for the notes it expects. A note without a name is about the folder as a whole. Since
 * notes arrive late, a test that something was not reported first waits for a later change to come
 * through.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>

#include "base/testing/temp_dir.hpp"
#include "core/file_watcher.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::ChangeKind;
using core::testing::spit;
using namespace std::chrono_literals;

using Note = std::tuple<std::string, ChangeKind, std::optional<std::string>>;

// Collects notifications from the watcher's thread.
struct Inbox {
    // Guards notes, which the watcher's thread appends to while the test thread reads.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Note> notes;

    // The returned function keeps a pointer to this Inbox, so the Inbox must outlive the watcher;
    // the tests declare it first for that reason.
    core::WatchNotifier notifier()
    {
        return [this](const std::string& owner, ChangeKind kind, const std::optional<std::string>& name) {
            std::lock_guard lock(mutex);
            notes.emplace_back(owner, kind, name);
            arrived.notify_all();
        };
    }
    // Waits until `pred` holds for the notes so far (or a generous time passes).
    bool wait(const std::function<bool(const std::vector<Note>&)>& pred)
    {
        std::unique_lock lock(mutex);
        // Returns the predicate's last answer, so false means that the five seconds ran out. The
        // predicate runs with the mutex held and must not call snapshot(), which would lock it a
        // second time.
        return arrived.wait_for(lock, 5s, [&] { return pred(notes); });
    }
    std::vector<Note> snapshot()
    {
        std::lock_guard lock(mutex);
        return notes;
    }
};

// Owner, kind and name must all match: a Modified note for a file does not count as its Created
// one.
bool has(const std::vector<Note>& notes, const Note& note)
{
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

TEST(FileWatcher, NotifiesEveryOwnerOfTheFolderAboutItsOwnEntries)
{
    TempDir dir;
    fs::create_directories(dir / "shown/sub");
    Inbox inbox;
    core::FileWatcher watcher(inbox.notifier());
    ASSERT_FALSE(watcher.creation_error());
    watcher.watch_path("left", dir / "shown");
    // The same folder spelled another way; both owners must still hear of its changes.
    watcher.watch_path("right", dir / "shown/../shown");

    // Written before new.txt, so a wrong report of it would be expected ahead of the notes waited
    // for and would show in the snapshot.
    spit(dir / "shown/sub/deeper.txt", "not reported");
    spit(dir / "shown/new.txt", "x");
    ASSERT_TRUE(inbox.wait([](auto& n) {
        return has(n, { "left", ChangeKind::Created, "new.txt" }) && has(n, { "right", ChangeKind::Created, "new.txt" });
    }));
    fs::remove(dir / "shown/new.txt");
    ASSERT_TRUE(inbox.wait([](auto& n) { return has(n, { "left", ChangeKind::Removed, "new.txt" }); }));
    for (const auto& [owner, kind, name] : inbox.snapshot())
        EXPECT_NE(name, std::optional<std::string>("deeper.txt"));
}

TEST(FileWatcher, TheSystemWatchLivesAsLongAsItsLastOwner)
{
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    Inbox inbox;
    core::FileWatcher watcher(inbox.notifier());
    auto a = fs::canonical(dir / "a");
    auto b = fs::canonical(dir / "b");
    watcher.watch_path("one", a);
    watcher.watch_path("two", a);
    watcher.unwatch("one");
    EXPECT_TRUE(watcher.has_system_watch(a));
    // A new folder for an owner releases its previous one first.
    watcher.watch_path("two", b);
    EXPECT_FALSE(watcher.has_system_watch(a));
    EXPECT_TRUE(watcher.has_system_watch(b));

    spit(b / "f", "x");
    ASSERT_TRUE(inbox.wait([](auto& n) { return has(n, { "two", ChangeKind::Created, "f" }); }));
    watcher.unwatch("two");
    EXPECT_FALSE(watcher.has_system_watch(b));
    // A folder the system refuses is simply not watched.
    watcher.watch_path("three", dir / "missing");
    EXPECT_FALSE(watcher.has_system_watch(dir / "missing"));
}

TEST(FileWatcher, AFolderDeletedAndMadeAgainIsWatchedAfresh)
{
    TempDir dir;
    fs::create_directories(dir / "shown");
    auto shown = fs::canonical(dir / "shown");
    Inbox inbox;
    core::FileWatcher watcher(inbox.notifier());
    watcher.watch_path("left", shown);
    watcher.watch_path("right", shown);

    fs::remove(shown);
    ASSERT_TRUE(inbox.wait([](auto& n) {
        return has(n, { "left", ChangeKind::Removed, std::nullopt }) && has(n, { "right", ChangeKind::Removed, std::nullopt });
    }));
    EXPECT_FALSE(watcher.has_system_watch(shown));

    fs::create_directories(shown);
    // Only "left" asks again. "right" was never unwatched, and the notes below expect it to be
    // served by the new watch too.
    watcher.watch_path("left", shown);
    EXPECT_TRUE(watcher.has_system_watch(shown));
    spit(shown / "back.txt", "x");
    ASSERT_TRUE(inbox.wait([](auto& n) {
        return has(n, { "left", ChangeKind::Created, "back.txt" }) && has(n, { "right", ChangeKind::Created, "back.txt" });
    }));
    watcher.unwatch("left");
    watcher.unwatch("right");
    EXPECT_FALSE(watcher.has_system_watch(shown));
}

TEST(FileWatcher, AChangeToAWatchedSubfolderReachesTheParentsOwnersOnce)
{
    TempDir dir;
    fs::create_directories(dir / "parent/child");
    auto parent = fs::canonical(dir / "parent");
    Inbox inbox;
    core::FileWatcher watcher(inbox.notifier());
    watcher.watch_path("upper", parent);
    watcher.watch_path("lower", parent / "child");
    // Counts the notes to "upper" with this name, whatever their kind, so that a doubled notice
    // shows. An entry without a name equals no name and adds 0.
    auto told_upper = [&](const std::string& name) {
        int count = 0;
        for (const auto& [owner, kind, entry] : inbox.snapshot())
            count += owner == "upper" && entry == name;
        return count;
    };
    // Events of one inotify queue arrive in order: a file made afterwards marks that every
    // notice about the earlier change is in.
    auto settle = [&](const std::string& marker) {
        spit(parent / marker, "x");
        ASSERT_TRUE(inbox.wait([&](auto& n) { return has(n, { "upper", ChangeKind::Created, marker }); }));
    };

    // The child is watched itself and is also an entry of the watched parent, so the system
    // reports this one change twice; "upper" must hear of it once.
    fs::permissions(parent / "child", fs::perms::owner_all);
    settle("after-chmod");
    EXPECT_EQ(told_upper("child"), 1);
    EXPECT_TRUE(has(inbox.snapshot(), { "upper", ChangeKind::Modified, "child" }));

    fs::remove(parent / "child");
    ASSERT_TRUE(inbox.wait([](auto& n) { return has(n, { "lower", ChangeKind::Removed, std::nullopt }); }));
    settle("after-removal");
    // The count runs on from before: one Modified from the permissions and one Removed.
    EXPECT_EQ(told_upper("child"), 2);
    EXPECT_TRUE(has(inbox.snapshot(), { "upper", ChangeKind::Removed, "child" }));
    int lower = 0;
    for (const auto& [owner, kind, entry] : inbox.snapshot())
        lower += owner == "lower";
    // That one is the removal waited for above, so the change of permissions told "lower" nothing.
    EXPECT_EQ(lower, 1);
}

TEST(FileWatcher, LostEventsMakeEveryOwnerRefresh)
{
    TempDir dir;
    fs::create_directories(dir / "busy");
    fs::create_directories(dir / "quiet");
    std::mutex gate;
    // Held before the watcher exists, so its first notification has to wait. It must be released
    // before the watcher is destroyed, and no ASSERT stands in between that could leave the test
    // early.
    std::unique_lock hold(gate);
    Inbox inbox;
    auto record = inbox.notifier();
    // The first notification blocks the watcher's thread until the queue has overflowed.
    core::FileWatcher watcher([&](const std::string& o, ChangeKind k, const std::optional<std::string>& n) {
        std::lock_guard wait(gate);
        record(o, k, n);
    });
    watcher.watch_path("busy-owner", dir / "busy");
    watcher.watch_path("quiet-owner", dir / "quiet");
    // Each new file queues at least one event. Linux holds 16384 by default, so with the reader
    // blocked 17000 files overflow the queue.
    for (int i = 0; i < 17000; ++i)
        spit(dir / "busy" / std::to_string(i), "");
    hold.unlock();
    // An overflow does not say which folder lost events, so the owner of the untouched folder must
    // be told to refresh as well.
    EXPECT_TRUE(inbox.wait([](auto& n) {
        return has(n, { "busy-owner", ChangeKind::Other, std::nullopt })
            && has(n, { "quiet-owner", ChangeKind::Other, std::nullopt });
    }));
}

} // namespace
