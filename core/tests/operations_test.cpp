/*
 * Drives core's background operations against real files in temporary folders and checks both the
 * events they emit and what is left on disk. A test builds a request through Window::request,
 * which also opens the event channel, and passes it to Window::run, which starts the worker,
 * answers or drops its questions, records the events and joins. Assertions then read the returned
 * Finished, the recorded events and the file system. The trash tests share one data folder for the
 * whole process, and the last test exercises the worker threads without a Window.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "core/operations.hpp"
#include "core/tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using core::OperationEvent;
using core::OperationKind;
using core::testing::slurp;
using core::testing::spit;
using namespace std::chrono_literals;

// Plays the window: drains the channel until Finished, answering questions through
// `answer`, which sees every event first.
struct Window {
    std::function<void(OperationEvent&)> answer;
    std::vector<OperationEvent> events;
    // Handed to the request in request(), so a handler that calls cancel.set() during run() stops
    // work that is already under way.
    core::CancelFlag cancel;

    // Needs a request made by request() on this same window, because that call creates the
    // receiver read here. The request is moved into the worker, so the window keeps no sender of
    // its own and the channel can close once the work is over.
    core::Finished run(core::OperationRequest request)
    {
        core::OperationWorker worker = core::start_operation_worker(std::move(request));
        core::Finished finished;
        // The loop ends when the channel yields nothing more, not at Finished itself, so an event
        // sent after Finished would still land in `events` and show up in the counts.
        while (auto event = receiver->recv()) {
            if (answer)
                answer(*event);
            // Whatever was not answered is dropped, as a window does with a reply it is done with.
            if (auto* q = std::get_if<core::RemovalQuery>(&*event))
                auto dropped = std::move(q->reply);
            // Moving the reply into a local destroys it at the end of the if statement. The
            // recorded event then holds no live sender, and a worker waiting for the reply sees it
            // end rather than running into its time limit.
            if (auto* q = std::get_if<core::RelocationQuery>(&*event))
                auto dropped = std::move(q->reply);
            if (auto* q = std::get_if<core::ConflictQuery>(&*event))
                auto dropped = std::move(q->reply);
            if (auto* f = std::get_if<core::Finished>(&*event))
                finished = *f;
            events.push_back(std::move(*event));
        }
        worker.join();
        return finished;
    }

    // Opens a new channel each time and replaces the previous receiver, so a second call before
    // run() would leave the first request reporting to nobody. The tests therefore use a separate
    // Window for each operation.
    core::OperationRequest request(OperationKind kind, std::vector<fs::path> sources, fs::path destination = {})
    {
        auto [tx, rx] = base::channel<OperationEvent>();
        receiver.emplace(std::move(rx));
        return core::OperationRequest(std::move(tx), work(kind, std::move(sources), std::move(destination)), cancel);
    }

    // The record a window builds for `kind`; remote executors are bound by each test.
    static core::OperationWork work(OperationKind kind, std::vector<fs::path> sources, fs::path destination)
    {
        switch (kind) {
        case OperationKind::MoveToTrash:
            return core::RemovalRequest { core::RemovalMode::Trash, std::move(sources) };
        case OperationKind::DeletePermanently:
            return core::RemovalRequest { core::RemovalMode::Permanently, std::move(sources) };
        case OperationKind::Rename:
            // at(0) throws on an empty source list, and any further sources are ignored. The new
            // name stays empty here and is filled in by the test.
            return core::RenameRequest { sources.at(0), {} };
        case OperationKind::DeleteRemoteEntries:
            return core::RemoteDeletionRequest {};
        case OperationKind::Download:
        case OperationKind::Upload:
            return core::RemoteTransferRequest { kind, {} };
        default:
            // Serves copy, move and extraction alike. The last field stays empty, so an extraction
            // built here carries only its paths and is expected to be refused.
            return core::TransferRequest { kind, std::move(sources), std::move(destination), {} };
        }
    }

    // Copies the recorded events of one type in the order they arrived and leaves `events` as it
    // was, so a test can query several types after a single run.
    template <typename T>
    std::vector<T> all() const
    {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto* v = std::get_if<T>(&e))
                out.push_back(*v);
        return out;
    }

    // Empty until request() fills it; run() dereferences it without a check.
    std::optional<base::Receiver<OperationEvent>> receiver;
};

// Gives an empty string when there is no error, so one comparison covers both successful and
// failed runs.
std::string error_of(const core::Finished& f) { return f.error ? f.error->chain() : std::string(); }

TEST(Operations, RootsAndUnknownKindsFailBeforeAnything)
{
    Window window;
    auto f = window.run(window.request(OperationKind::MoveToTrash, { "/" }));
    EXPECT_EQ(f.status, core::FinishStatus::Failed);
    EXPECT_EQ(error_of(f), "Filesystem roots cannot be transferred or removed");
    // The single event is Finished itself: the root was refused before a question, a progress
    // report or a removal was sent.
    EXPECT_EQ(window.events.size(), 1u);

    TempDir dir;
    auto archive = dir.write("a.zip", "zip");
    Window other;
    auto g = other.run(other.request(OperationKind::ExtractArchive, { archive }, dir / "out"));
    EXPECT_EQ(error_of(g), "This operation needs an archive");

    // Having nothing to delete counts as success, not as an error.
    Window empty;
    EXPECT_EQ(empty.run(empty.request(OperationKind::DeletePermanently, {})).status, core::FinishStatus::Succeeded);
}

// The handler cancels on the first Removed event. Events are handled in order, so the flag is
// already set when the question about "two" is answered, and the worker has to look at it again
// after the reply and before deleting.
TEST(Operations, PermanentDeleteStopsWhenCancelledAndCountsEntries)
{
    TempDir dir;
    TempDir outside;
    spit(outside / "precious", "keep");
    spit(dir / "one/inner/x", "x");
    fs::create_directory_symlink(outside.path(), dir / "one/link-out");
    spit(dir / "two", "2");
    spit(dir / "three", "3");
    Window window;
    window.answer = [&](OperationEvent& e) {
        if (auto* q = std::get_if<core::RemovalQuery>(&e))
            q->reply.send(std::string("item for ") + q->path.filename().string());
        if (std::holds_alternative<core::Removed>(e))
            window.cancel.set();
    };
    auto f = window.run(window.request(OperationKind::DeletePermanently, { dir / "one", dir / "two", dir / "three" }));
    // Stopping between entries still ends as Succeeded; the Removed events tell how far the work
    // got.
    EXPECT_EQ(f.status, core::FinishStatus::Succeeded);
    EXPECT_FALSE(fs::exists(dir / "one"));
    EXPECT_TRUE(fs::exists(dir / "two"));
    EXPECT_TRUE(fs::exists(dir / "three"));
    EXPECT_EQ(slurp(outside / "precious"), "keep"); // the link was removed, not followed

    auto removed = window.all<core::Removed>();
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_EQ(removed[0].items.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(removed[0].items[0]), "item for one");
    auto progress = window.all<core::CopyProgress>();
    // Progress counts the requested entries, not the files inside them: "one" holds a nested file
    // and a link, yet is reported as 1 of 3.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], (core::CopyProgress { (dir / "one").string(), 0, 0, 1, 3 }));
}

TEST(Operations, RemovalWaitsForAnOpenReplyOnlyUpToTheLimit)
{
    TempDir dir;
    spit(dir / "f", "f");
    Window window;
    // A copy of the reply sender that outlives run(). Without it, the drop in run() would close
    // the reply at once and the time limit would never come into play.
    std::optional<base::Sender<core::ReplyItem>> kept;
    window.answer = [&](OperationEvent& e) {
        if (auto* q = std::get_if<core::RemovalQuery>(&e))
            kept.emplace(q->reply);
    };
    auto request = window.request(OperationKind::DeletePermanently, { dir / "f" });
    request.reply_limit = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto f = window.run(std::move(request));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(f.status, core::FinishStatus::Succeeded);
    // The deletion may not start early while the reply is still open, but it does go ahead after
    // the limit, with no items attached to the Removed event.
    EXPECT_GE(waited, 300ms);
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_TRUE(window.all<core::Removed>().at(0).items.empty());
}

// GIO reads the data folder once per process; the home trash lands in a test folder.
const fs::path& trash_data_home()
{
    // Built on the first call and kept until the process ends, so all callers see the same folder.
    // A test has to call this before it trashes a file, since a later change of the variable would
    // not be picked up.
    static TempDir data_home;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    return data_home.path();
}

// The existing file comes first and the missing one second, which shows that a failure does not
// bring back entries that are already in the trash.
TEST(Operations, TrashGoesThroughTheFreedesktopTrash)
{
    TempDir dir;
    const fs::path& data_home = trash_data_home();
    spit(dir / "gone.txt", "bye");
    Window window;
    auto f = window.run(window.request(OperationKind::MoveToTrash, { dir / "gone.txt", dir / "missing.txt" }));
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_EQ(slurp(data_home / "Trash/files/gone.txt"), "bye");
    EXPECT_EQ(f.status, core::FinishStatus::Failed);
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->message(), "Move to Trash: " + (dir / "missing.txt").string());
    // The outer message names the operation and the path; the second one is the cause beneath it.
    EXPECT_EQ(f.error->messages().size(), 2u);
}

// With and without a question before each entry: asked about while it is still there, each
// entry comes back with its own answer.
TEST(Operations, EntriesTrashedTogetherAreReportedInOrderAndAFailureStopsTheRest)
{
    for (bool asking : { false, true }) {
        SCOPED_TRACE(asking ? "asking" : "not asking");
        TempDir dir;
        const fs::path& data_home = trash_data_home();
        std::vector<fs::path> sources;
        for (int i = 0; i < 60; ++i) {
            sources.push_back(dir / ("together-" + std::to_string(i)));
            // Entry 20 is never created, so its removal must fail with 20 good entries before it
            // and 39 after it.
            if (i != 20)
                spit(sources.back(), "entry " + std::to_string(i));
        }
        Window window;
        std::vector<fs::path> asked;
        window.answer = [&](OperationEvent& e) {
            if (auto* q = std::get_if<core::RemovalQuery>(&e)) {
                // The question has to arrive before the entry is touched, so the file must still
                // exist at this point; only the missing entry 20 does not.
                EXPECT_EQ(fs::exists(q->path), q->path != sources[20]) << q->path;
                asked.push_back(q->path);
                q->reply.send(std::string("item for ") + q->path.filename().string());
            }
        };
        auto request = window.request(OperationKind::MoveToTrash, sources);
        // Tests that leave this at its default do get questions, so it has to be switched off
        // explicitly for the first round.
        request.ask_before_changes = asking;
        auto f = window.run(std::move(request));
        ASSERT_TRUE(f.error);
        EXPECT_EQ(f.error->message(), "Move to Trash: " + sources[20].string());

        // Everything before the missing entry, then perhaps a few that were already on their
        // way; nothing after those.
        auto removed = window.all<core::Removed>();
        ASSERT_GE(removed.size(), 20u);
        // Index of the source expected in the next Removed event; it steps over 20. With 23
        // removals, the events match entries 0 to 19 and 21 to 23, and `next` ends at 24.
        std::size_t next = 0;
        for (const auto& r : removed) {
            if (next == 20)
                ++next;
            ASSERT_LT(next, sources.size());
            EXPECT_EQ(r.path, sources[next]);
            EXPECT_FALSE(fs::exists(sources[next]));
            EXPECT_EQ(slurp(data_home / "Trash/files" / sources[next].filename()), "entry " + std::to_string(next));
            if (asking) {
                ASSERT_EQ(r.items.size(), 1u);
                EXPECT_EQ(std::any_cast<std::string>(r.items[0]), "item for " + sources[next].filename().string());
            } else {
                EXPECT_TRUE(r.items.empty());
            }
            ++next;
        }
        // At most eight entries after the missing one may have been under way when it failed, so
        // the last one allowed is 28 and `next` can reach 29.
        EXPECT_LE(next, 20u + 1 + 8);
        for (; next < sources.size(); ++next)
            EXPECT_EQ(fs::exists(sources[next]), next != 20) << next;
        // Asked in order, each entry once, and none after those that were started.
        if (asking) {
            // The missing entry was asked about but never removed, hence at least one more
            // question than removals.
            ASSERT_GE(asked.size(), removed.size() + 1);
            for (std::size_t i = 0; i < asked.size(); ++i)
                EXPECT_EQ(asked[i], sources[i]);
            for (std::size_t i = asked.size(); i < sources.size(); ++i)
                EXPECT_EQ(fs::exists(sources[i]), i != 20) << i;
        } else {
            EXPECT_TRUE(asked.empty());
        }
        auto progress = window.all<core::CopyProgress>();
        // One progress report for each removed entry and none for the failed one, while the total
        // still counts all 60 requested.
        ASSERT_EQ(progress.size(), removed.size());
        EXPECT_EQ(progress.back().files_done, removed.size());
        EXPECT_EQ(progress.back().total_files, 60u);
    }
}

TEST(Operations, ACancelAnsweringAQuestionLeavesThatEntryAndTheRestWhereTheyAre)
{
    TempDir dir;
    const fs::path& data_home = trash_data_home();
    std::vector<fs::path> sources;
    for (int i = 0; i < 12; ++i) {
        // The trash folder is shared with other tests and this one checks that some names are
        // absent from it, so the "asked-" prefix must stay unique to this test.
        sources.push_back(dir / ("asked-" + std::to_string(i)));
        spit(sources.back(), "entry " + std::to_string(i));
    }
    Window window;
    std::size_t asked = 0;
    window.answer = [&](OperationEvent& e) {
        if (auto* q = std::get_if<core::RemovalQuery>(&e)) {
            ++asked;
            // The question is left unanswered, so run() drops the reply after the flag is set. The
            // worker wakes up, sees the cancel and leaves entry 4 alone: four entries removed,
            // five questions asked.
            if (q->path == sources[4])
                window.cancel.set();
        }
    };
    auto f = window.run(window.request(OperationKind::MoveToTrash, sources));
    EXPECT_EQ(f.status, core::FinishStatus::Succeeded);
    auto removed = window.all<core::Removed>();
    ASSERT_EQ(removed.size(), 4u);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(fs::exists(sources[i]), i >= 4) << i;
        EXPECT_EQ(fs::exists(data_home / "Trash/files" / sources[i].filename()), i < 4) << i;
        if (i < 4) {
            EXPECT_EQ(removed[i].path, sources[i]);
        }
    }
    EXPECT_EQ(asked, 5u);
}

TEST(Operations, RenameInPlace)
{
    TempDir dir;
    spit(dir / "a", "a");
    spit(dir / "b", "b");
    // The rows run in order on the same folder, and "c" must stay last because it moves "a" away.
    // A taken name fails without overwriting, the unchanged name succeeds without a relocation
    // event, and a name that leads out of the folder is refused.
    struct Case {
        std::string name;
        core::FinishStatus status;
        std::string error;
        int relocated;
    } cases[] = {
        { "b", core::FinishStatus::Failed, base::os_error(EEXIST), 0 },
        { "a", core::FinishStatus::SucceededWithPath, "", 0 },
        { "../escape", core::FinishStatus::Failed, "EINVAL", 0 },
        { "c", core::FinishStatus::SucceededWithPath, "", 1 },
    };
    for (const auto& c : cases) {
        Window window;
        auto request = window.request(OperationKind::Rename, { dir / "a" });
        // Has to be set before the request is moved into run().
        std::get<core::RenameRequest>(request.work).new_name = c.name;
        auto f = window.run(std::move(request));
        EXPECT_EQ(f.status, c.status) << c.name;
        EXPECT_EQ(error_of(f), c.error) << c.name;
        EXPECT_EQ(int(window.all<core::RelocatedWithData>().size()), c.relocated) << c.name;
        if (f.status == core::FinishStatus::SucceededWithPath) {
            EXPECT_EQ(*f.path, dir / c.name);
        }
    }
    EXPECT_EQ(slurp(dir / "b"), "b");
    EXPECT_EQ(slurp(dir / "c"), "a");
}

TEST(Operations, ACopyThatMeetsAnUnreadableFileSaysWhatItReadAndWhereItStopped)
{
    TempDir dir;
    spit(dir / "src/tree/locked", "secret");
    ::chmod((dir / "src/tree/locked").c_str(), 0);
    fs::create_directories(dir / "dst");
    // Created after the files and both folders are in place, and destroyed before `dir` because it
    // is declared later. An account that bypasses permission checks could read the mode 0 file and
    // the copy would succeed, hence the skip below.
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "permission checks do not apply";
    Window window;
    auto f = window.run(window.request(OperationKind::Copy, { dir / "src/tree" }, dir / "dst"));
    EXPECT_EQ(f.status, core::FinishStatus::Failed);
    auto locked = (dir / "src/tree/locked").string();
    // The text must name the system error, both paths of the failing file and the entry where the
    // copy stopped, so that a reader knows the destination is incomplete.
    EXPECT_EQ(error_of(f), base::os_error(EACCES) + " (copying '" + locked + "' to '" + (dir / "dst/tree/locked").string()
                               + "'). The copy stopped at '" + locked + "': the entries after it were not copied");
}

// Both kinds can use the same two files, because a cancelled conflict must leave the old
// destination as it was for the next round.
TEST(Operations, CancelInTheConflictQuestionIsACancellation)
{
    TempDir dir;
    spit(dir / "src/f", "new");
    spit(dir / "dst/f", "old");
    for (auto kind : { OperationKind::Copy, OperationKind::Move }) {
        Window window;
        window.answer = [](OperationEvent& e) {
            if (auto* q = std::get_if<core::ConflictQuery>(&e))
                q->reply.send(core::ConflictAnswer::cancel());
        };
        auto f = window.run(window.request(kind, { dir / "src/f" }, dir / "dst"));
        EXPECT_EQ(f.status, core::FinishStatus::Cancelled) << core::operation_kind_title(kind);
        EXPECT_EQ(slurp(dir / "dst/f"), "old");
    }
    // A window that goes away without answering cancels too.
    Window gone;
    // No handler is set, so run() drops the reply unanswered. The closed reply must count as a
    // cancel, never as permission to overwrite.
    EXPECT_EQ(gone.run(gone.request(OperationKind::Copy, { dir / "src/f" }, dir / "dst")).status,
              core::FinishStatus::Cancelled);
}

TEST(Operations, MoveAsksBeforeEachEntryAndRemembersAnsweredFolderPairs)
{
    TempDir dir;
    for (auto name : { "a", "b", "c" })
        spit(dir / "src" / name, name);
    spit(dir / "other/d", "d");
    Window window;
    int asked = 0;
    window.answer = [&](OperationEvent& e) {
        if (auto* q = std::get_if<core::RelocationQuery>(&e)) {
            ++asked;
            q->reply.send(std::string("doc of ") + q->from.filename().string());
            // The "d" question carries the marker: its pair is not remembered.
            if (q->from.filename() == "d")
                q->reply.send(core::ForgetFolderPair {});
        }
    };
    auto f = window.run(window.request(OperationKind::Move,
                                       { dir / "src/a", dir / "src/b", dir / "other/d", dir / "src/c" }, dir / "dst"));
    EXPECT_EQ(f.status, core::FinishStatus::SucceededWithPath);
    // With several sources, the returned path is the destination of the first one.
    EXPECT_EQ(*f.path, dir / "dst/a");
    // a asks and its pair is remembered, b does not ask, d asks, c asks again after d.
    EXPECT_EQ(asked, 3);
    auto relocated = window.all<core::RelocatedWithData>();
    ASSERT_EQ(relocated.size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(relocated[0].items.at(0)), "doc of a");
    // "b" was moved under the pair remembered from "a", so no question was asked and there are no
    // items to hand back.
    EXPECT_TRUE(relocated[1].items.empty());
    // Both replies for "d" come back, the document and the marker, so the marker is not filtered
    // out of the items.
    EXPECT_EQ(relocated[2].items.size(), 2u);
    EXPECT_EQ(relocated[3].to, dir / "dst/c");
    // Each move is reported once, with its data; the plain relocation events must not appear
    // beside it.
    for (const auto& e : window.events)
        EXPECT_FALSE(std::holds_alternative<core::WillRelocate>(e) || std::holds_alternative<core::Relocated>(e));
}

TEST(Operations, ProgressIsCoalescedForFastCopies)
{
    TempDir dir;
    for (int i = 0; i < 300; ++i)
        spit(dir / "src" / std::to_string(i), "x");
    Window window;
    auto f = window.run(window.request(OperationKind::Copy, { dir / "src" }, dir / "dst"));
    EXPECT_EQ(f.status, core::FinishStatus::Succeeded);
    EXPECT_TRUE(fs::exists(dir / "dst/src/299"));
    // The engine reports 600 times; the window sees a handful.
    EXPECT_LT(window.all<core::CopyProgress>().size(), 100u);
    // Reports may be merged along the way, but the final count must be exact: 300 files, with the
    // folder itself not counted.
    EXPECT_EQ(window.all<core::CopyDone>().at(0).files_done, 300u);
}

TEST(Operations, RemoteWorkRunsThroughTheBoundExecutors)
{
    Window transfer;
    auto request = transfer.request(OperationKind::Download, {});
    std::get<core::RemoteTransferRequest>(request.work).transfer = [](const core::CancelFlag&, const core::ProgressSink& sink, const core::ConflictResolver&)
        -> base::Result<void> {
        // A report made through the sink must reach the window as an ordinary event, and the error
        // returned next must arrive with no text added to it.
        sink(core::CopyProgress { "remote.bin", 1, 2, 0, 1 });
        return base::fail("Remote operation cancelled");
    };
    auto f = transfer.run(std::move(request));
    EXPECT_EQ(error_of(f), "Remote operation cancelled");
    EXPECT_EQ(transfer.all<core::CopyProgress>().size(), 1u);

    Window deletion;
    // Filled by the bound remove function and read only after run() has joined the worker, so it
    // needs no lock.
    std::vector<std::string> removed;
    auto del = deletion.request(OperationKind::DeleteRemoteEntries, {});
    auto& remote = std::get<core::RemoteDeletionRequest>(del.work);
    remote.deletion.plan = [](const std::vector<core::OperationPlace>&, const core::CancelFlag&,
                                  const core::ProgressSink&, const core::ConflictResolver&) {
        return base::Result<std::vector<core::PlannedRemoteEntry>>(
            std::vector<core::PlannedRemoteEntry> { { "s3://b/dir", true, {} }, { "s3://b/dir/f", true, {} } });
    };
    remote.deletion.remove = [&](const core::PlannedRemoteEntry& e, const core::CancelFlag&) {
        removed.push_back(e.display);
        return base::Result<void>();
    };
    EXPECT_EQ(deletion.run(std::move(del)).status, core::FinishStatus::Succeeded);
    // The plan lists the folder before the file in it, and removal goes through the plan backwards
    // so that a folder goes only after its contents.
    EXPECT_EQ(removed, (std::vector<std::string> { "s3://b/dir/f", "s3://b/dir" }));
    EXPECT_EQ(deletion.all<core::CopyProgress>().back().files_done, 2u);
}

// Work that waits does not hold up work started after it, a thread whose work ended takes
// the next, and a join returns only once what the work held is gone.
TEST(Operations, WorkersRunSideBySideAndAreTakenAgain)
{
    // The first job blocks until a value is sent, and that happens only after quick.join(). If
    // jobs ran one after another, that join would never return.
    auto [release, released] = base::channel<int>();
    std::thread::id waiting_on, quick_on, later_on;
    auto waiting = core::run_on_worker([&, released = std::make_shared<base::Receiver<int>>(std::move(released))] {
        waiting_on = std::this_thread::get_id();
        (void)released->recv();
    });
    auto quick = core::run_on_worker([&] { quick_on = std::this_thread::get_id(); });
    quick.join();
    release.send(1);
    waiting.join();
    EXPECT_NE(waiting_on, quick_on);

    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> seen = held;
    // The exchange empties the test's own pointer and leaves the job as the only owner. `seen` can
    // therefore be expired after the join only if the job's captures were destroyed before join()
    // returned.
    auto later = core::run_on_worker([&, held = std::exchange(held, nullptr)] { later_on = std::this_thread::get_id(); });
    later.join();
    EXPECT_TRUE(seen.expired());
    // Both earlier threads are free by now, so either may take the job; a third thread would mean
    // that workers are not reused.
    EXPECT_TRUE(later_on == waiting_on || later_on == quick_on);
}

} // namespace
