// Jobs started the way the window starts them and pumped the way the window pumps them:
// on every wake-up of the operation's channel, never on a timer. Real files in temporary
// folders; the trash is the freedesktop trash of a temporary home.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <sys/stat.h>

#include <fmt/format.h>

#include "app/operations/jobs.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "core/tests/fault_sys.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::operations;
using namespace std::chrono_literals;
using base::testing::TempDir;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so comparing with
// a non-empty text also proves that the file exists.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The UI thread of a window: pumps on every frame (33 ms) and whenever the worker wakes it.
class Window {
public:
    // The window asks the worker for preparation questions only when it answers them.
    StartOptions options()
    {
        StartOptions options;
        // The callback holds the state by shared pointer and not through the Window, so the worker
        // may call it at any time. The flag is set under the mutex; a wake-up that falls between a
        // pump and the following wait is therefore remembered and not lost.
        options.wake = [state = m_state] {
            std::lock_guard lock(state->mutex);
            state->woken = true;
            state->cv.notify_one();
        };
        // Read from the handlers at the moment of the call, so a test that wants to be asked must
        // set its handlers before calling options().
        options.prepare_changes = bool(handlers.removal) || bool(handlers.relocation);
        return options;
    }

    // Pumps on each wake-up until the outcome is in or `on_question` gives up.
    // `on_question` answers a parked conflict question; it runs on this thread.
    std::optional<core::Finished> run(std::function<void(RunningOperation&)> on_question = {},
                                      std::chrono::seconds limit = 60s)
    {
        // The limit turns a worker that never finishes into an empty result, which fails the
        // test's assertion instead of hanging the run.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The slot must hold an operation here. The last argument says that no notice is on
            // screen, so a question or the end of the job may be delivered at once.
            auto drained = pump_operation(*slot, handlers, false);
            ++pumps;
            // Collected before the outcome is looked at, because one pump can bring the last
            // entries together with the end.
            removed.insert(removed.end(), drained.created_or_deleted.begin(), drained.created_or_deleted.end());
            if (drained.outcome)
                return drained.outcome;
            if (drained.question_opened) {
                ++questions;
                // A question nobody expected ends the run with an empty result right away instead
                // of waiting for the deadline.
                if (!on_question)
                    return std::nullopt;
                on_question(*slot);
                // Pumps again without waiting, since events may already be queued behind the
                // question and no new wake-up is promised for those.
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::unique_lock lock(m_state->mutex);
            // wait_for returns the flag, so it is false just when 33 ms passed without a wake-up,
            // and that is what `frames` counts. With a wake-up already pending it returns at once.
            if (!m_state->cv.wait_for(lock, 33ms, [&] { return m_state->woken; }))
                ++frames;
            // One flag stands for any number of wake-ups, so the next pump has to cope with
            // several queued events.
            m_state->woken = false;
        }
    }

    // Stays filled after run() returns, so that tests can read its kind, detail, fraction and
    // skipped entries. It must be emptied before the same window starts another job.
    std::optional<RunningOperation> slot;
    QuestionHandlers handlers;
    std::vector<core::Removed> removed;
    int pumps { 0 };
    // Pumps that came from the frame timer because the worker did not wake the window.
    int frames { 0 };
    int questions { 0 };

private:
    // Shared between the window and the worker's wake callback; `woken` is touched only with
    // `mutex` held.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken { false };
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

TEST(Jobs, CopyOfManyFilesArrivesWhole)
{
    TempDir tmp;
    fs::create_directories(tmp / "src/sub");
    fs::create_directories(tmp / "dst");
    std::vector<fs::path> sources;
    // The sizes are multiples of 97 bytes, from 0 for f0 to 3783 for f39, and neighbours use
    // different letters, so mixed-up or cut files would show in the comparison.
    for (int i = 0; i < 40; ++i)
        sources.push_back(tmp.write(fmt::format("src/f{}.txt", i), std::string(std::size_t(i) * 97, char('a' + i % 26))));
    tmp.write("src/sub/deep.txt", "deep");
    // The folder itself is a source, so it arrives as "dst/sub" with its contents.
    sources.push_back(tmp / "src/sub");
    Window window;
    ASSERT_TRUE(start_job(window.slot, CopyJob { sources, tmp / "dst", {} }, window.options()));
    // One operation at a time.
    auto second = start_job(window.slot, TrashJob { { tmp / "src/f1.txt" } }, window.options());
    // The slot is still occupied by the copy, whatever the worker has done by now, because only
    // the test empties it. The refused start leaves the running operation in place.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Wait for the current operation to finish");

    auto finished = window.run();
    ASSERT_TRUE(finished);
    auto report = report_outcome(window.slot->kind, *finished, false);
    EXPECT_EQ(report.status_text, std::string(completed_status));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(slurp(tmp / fmt::format("dst/f{}.txt", i)), slurp(tmp / fmt::format("src/f{}.txt", i)));
    EXPECT_EQ(slurp(tmp / "dst/sub/deep.txt"), "deep");
    // After the last event the progress is known in full and stands at exactly 1.
    EXPECT_TRUE(window.slot->determinate);
    EXPECT_DOUBLE_EQ(window.slot->fraction, 1.0);
    // No temporary folder of the engine is left behind.
    for (const auto& entry : fs::directory_iterator(tmp / "dst"))
        EXPECT_EQ(entry.path().filename().string().rfind(".ostrel-copy-", 0), std::string::npos);
}

TEST(Jobs, EveryAnswerToTheConflictQuestion)
{
    // `renamed_text` is empty when no "other.txt" may appear. `destination_text` is what "a.txt"
    // in the destination holds afterwards: "new" after an overwrite, "old" in the other cases.
    struct Case {
        const char* name;
        std::function<void(RunningOperation&)> answer;
        std::string destination_text;
        std::optional<std::string> renamed_text;
        std::string status;
    };
    // A skip says what it left alone.
    const std::string skipped_a = std::string(completed_status) + ". Skipped 1 entry that already exists: a.txt";
    // Wraps a fixed answer as the callback that run() calls with the parked question. The answer
    // is captured by value because the outer function has returned by then.
    auto answer_with = [](core::ConflictAnswer a) {
        return [a](RunningOperation& op) { answer_question(op, a); };
    };
    std::vector<Case> cases {
        { "overwrite", answer_with(core::ConflictAnswer::overwrite()), "new", {}, std::string(completed_status) },
        { "skip", answer_with(core::ConflictAnswer::skip()), "old", {}, skipped_a },
        { "rename", answer_with(core::ConflictAnswer::rename("other.txt")), "old", "new", std::string(completed_status) },
        { "overwrite all", answer_with(core::ConflictAnswer::overwrite_all()), "new", {}, std::string(completed_status) },
        { "skip all", answer_with(core::ConflictAnswer::skip_all()), "old", {}, skipped_a },
        // Cancel is a cancellation, never "Copy Failed"; so is closing the question.
        { "cancel", answer_with(core::ConflictAnswer::cancel()), "old", {}, std::string(cancelled_status) },
        { "closed", [](RunningOperation& op) { close_question(op); }, "old", {}, std::string(cancelled_status) },
        { "reply channel dropped", [](RunningOperation& op) { op.question.reset(); }, "old", {}, std::string(cancelled_status) },
    };
    // Each answer gets fresh folders and a new window, as an "all" answer or a cancellation must
    // not carry over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directories(tmp / "dst");
        auto source = tmp.write("src/a.txt", "new");
        tmp.write("dst/a.txt", "old");
        Window window;
        ASSERT_TRUE(start_job(window.slot, CopyJob { { source }, tmp / "dst", {} }, window.options()));
        auto finished = window.run(c.answer);
        ASSERT_TRUE(finished);
        // One conflict leads to one question, also when the answer ends the job or drops the reply
        // channel.
        EXPECT_EQ(window.questions, 1);
        // The cancel flag and the skipped entries are handed over besides the outcome, since the
        // status text depends on them: it names a.txt after a skip.
        auto report = report_outcome(window.slot->kind, *finished, window.slot->cancel.is_set(), window.slot->skipped);
        // Even the three cancelling cases produce no notice, just a status text.
        EXPECT_FALSE(report.notice) << (report.notice ? report.notice->title + ": " + report.notice->text : "");
        EXPECT_EQ(report.status_text, c.status);
        EXPECT_EQ(slurp(tmp / "dst/a.txt"), c.destination_text);
        EXPECT_EQ(fs::exists(tmp / "dst/other.txt"), c.renamed_text.has_value());
        if (c.renamed_text) {
            EXPECT_EQ(slurp(tmp / "dst/other.txt"), *c.renamed_text);
        }
        // A copy leaves its source alone whichever answer was given.
        EXPECT_EQ(slurp(source), "new");
    }
}

TEST(Jobs, RemovalQuestionsAreAnsweredWhenTheyArriveNotOncePerFrame)
{
    TempDir tmp;
    std::vector<fs::path> sources;
    for (int i = 0; i < 2000; ++i)
        sources.push_back(tmp.write(fmt::format("d/{}.txt", i), "x"));
    Window window;
    std::vector<fs::path> asked;
    // The text sent as a reply comes back in the `items` of the entry's Removed message, so the
    // handler can attach a value to an entry before it is deleted and find it again afterwards.
    window.handlers.removal = [&](core::RemovalQuery query) {
        asked.push_back(query.path);
        query.reply.send(core::ReplyItem(std::string("closed ") + query.path.filename().string()));
    };
    ASSERT_TRUE(start_job(window.slot, DeleteJob { sources }, window.options()));
    // The empty callback makes any conflict question end the run, as a deletion should not raise
    // one. The long limit leaves room for a slow machine.
    auto finished = window.run({}, 600s);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, core::FinishStatus::Succeeded);
    // One question for each entry, in the order the sources were given.
    EXPECT_EQ(asked, sources);
    ASSERT_EQ(window.removed.size(), sources.size());
    // Index 7 belongs to "7.txt" because messages arrive in source order. The reply is unpacked
    // with the type it was sent as, std::string; another type would make any_cast throw.
    ASSERT_EQ(window.removed[7].items.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(window.removed[7].items[0]), "closed 7.txt");
    EXPECT_TRUE(fs::is_empty(tmp / "d"));
    // Answered once per frame, or parked for a reply slice, every entry would wait for the frame
    // timer; answered as they arrive, the worker's wake-ups drive the pumps. Counted, not timed, so
    // that a loaded machine does not decide it.
    EXPECT_LT(window.frames, int(sources.size()) / 4);
    // The text shows the newest progress, the last of the 2000 entries, and it is still readable
    // after the end.
    EXPECT_EQ(window.slot->detail, fmt::format("2000 / 2000 files · {}", sources.back().string()));
}

TEST(Jobs, ACancelledBigCopyLeavesNoPartialFileUnderTheFinalName)
{
    TempDir tmp;
    fs::create_directories(tmp / "dst");
    fs::path big = tmp / "big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, '\x5a');
        // 256 blocks of 1 MiB make 256 MiB, far more than the few writes after which the
        // cancellation is raised.
        for (int i = 0; i < 256; ++i)
            out << block;
    }
    core::CopyOptions options;
    // Through read and write, a block at a time.
    options.no_write_cache = true;
    Window window;
    // Cancelled midway, as the dialog's Cancel does: once a few blocks were written and the
    // window holds the operation.
    core::testing::FaultSys faults;
    // Atomic, because the write hook counts on the worker's thread while the test runs on this
    // one.
    std::atomic<int> writes { 0 };
    // Empty until start_job has filled the slot, because the flag lives inside the operation. The
    // slot must stay filled for as long as the hook can run.
    std::atomic<core::CancelFlag*> cancel { nullptr };
    faults.on_write = [&](int) {
        // From the fourth write on, every write tries to raise the flag. If the pointer is not
        // there yet, a later write does it, so the test does not depend on which thread is faster.
        if (++writes >= 4)
            if (core::CancelFlag* flag = cancel.load())
                flag->set();
        return 0;
    };
    // Installed before the job starts so that the worker's writes pass through it, and declared
    // after `faults` so that it is removed before the object it refers to.
    core::SysOverride installed(faults);
    ASSERT_TRUE(start_job(window.slot, CopyJob { { big }, tmp / "dst", options }, window.options()));
    cancel = &window.slot->cancel;
    auto finished = window.run();
    ASSERT_TRUE(finished);
    auto report = report_outcome(window.slot->kind, *finished, true);
    EXPECT_FALSE(report.notice);
    EXPECT_EQ(report.status_text, std::string(cancelled_status));
    // The engine itself ends with Cancelled; the `true` given to report_outcome above stands for
    // the user's request.
    EXPECT_EQ(finished->status, core::FinishStatus::Cancelled);
    window.slot.reset();
    // Stopped midway: nothing under the final name, no temporary folder, the source whole.
    EXPECT_TRUE(fs::is_empty(tmp / "dst"));
    EXPECT_EQ(fs::file_size(big), 256u << 20);
}

TEST(Jobs, MoveToTrashLandsInTheTrashOfHome)
{
    // The trash folder is derived from the environment, so both variables are set before the job
    // starts. XDG_DATA_HOME has to go because it takes precedence over "~/.local/share".
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    TempDir tmp;
    auto a = tmp.write("a.txt", "alpha");
    fs::create_directories(tmp / "folder/inner");
    tmp.write("folder/inner/b.txt", "beta");
    Window window;
    ASSERT_TRUE(start_job(window.slot, TrashJob { { a, tmp / "folder" } }, window.options()));
    auto finished = window.run();
    ASSERT_TRUE(finished);
    EXPECT_EQ(report_outcome(window.slot->kind, *finished, false).status_text, std::string(completed_status));
    fs::path trash = home / ".local/share/Trash";
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(tmp / "folder"));
    // The trash keeps an entry in two parts: its contents under "files" and a record with its
    // former path under "info", both with the same name.
    EXPECT_EQ(slurp(trash / "files/a.txt"), "alpha");
    EXPECT_EQ(slurp(trash / "files/folder/inner/b.txt"), "beta");
    std::string info = slurp(trash / "info/a.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + a.string()), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(trash / "info/folder.trashinfo"));
    // Two sources give two messages; the file inside the folder is not announced on its own.
    ASSERT_EQ(window.removed.size(), 2u);
    EXPECT_TRUE(window.removed[0].removed);
    // Nobody prepares: the worker asked nothing.
    EXPECT_TRUE(window.removed[0].items.empty());
}

// F2: the entry takes the new name in its folder and the result names it; an existing
// name is never replaced and a name that would leave the folder is refused.
TEST(Jobs, RenameKeepsTheEntryInItsFolderAndNeverReplaces)
{
    TempDir tmp;
    auto a = tmp.write("a.txt", "alpha");
    tmp.write("taken.txt", "kept");
    struct Case {
        std::string name;
        bool succeeds;
    };
    // A free name, a name in use, and a name that leads out of the folder. The cases share one
    // directory and run in this order.
    for (const Case& c : { Case { "b.txt", true }, Case { "taken.txt", false }, Case { "../out.txt", false } }) {
        SCOPED_TRACE(c.name);
        Window window;
        ASSERT_TRUE(start_job(window.slot, RenameJob { a, c.name }, window.options()));
        auto finished = window.run();
        ASSERT_TRUE(finished);
        auto report = report_outcome(window.slot->kind, *finished, false);
        if (c.succeeds) {
            EXPECT_EQ(report.reveal, tmp / c.name);
            EXPECT_EQ(slurp(tmp / c.name), "alpha");
            // Puts the file back under its first name, as the following cases rename `a` again.
            fs::rename(tmp / c.name, a);
        } else {
            ASSERT_TRUE(report.notice);
            EXPECT_EQ(report.notice->title, "Rename Failed");
            // After a refusal both files still hold their own text, so neither was moved nor
            // overwritten.
            EXPECT_EQ(slurp(a), "alpha");
            EXPECT_EQ(slurp(tmp / "taken.txt"), "kept");
            EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "out.txt"));
        }
    }
}

TEST(Jobs, MoveAcrossFileSystemsLosesNothing)
{
    // /dev/shm is normally a file system in memory, apart from the one with the temporary files. A
    // plain rename cannot cross that border, so the entries have to be copied and then removed
    // from the source.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    TempDir work;
    TempDir shm("/dev/shm");
    fs::create_directories(work / "src/tree");
    std::vector<fs::path> sources { work.write("src/one.bin", std::string(300000, '\x01')),
                                    work.write("src/tree/two.txt", "two") };
    // The write above returned the path of the inner file. It is replaced by the folder, so that a
    // whole tree is moved.
    sources[1] = work / "src/tree";
    Window window;
    ASSERT_TRUE(start_job(window.slot, MoveJob { sources, shm.path(), {} }, window.options()));
    auto finished = window.run();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, core::FinishStatus::SucceededWithPath);
    EXPECT_EQ(slurp(shm / "one.bin"), std::string(300000, '\x01'));
    EXPECT_EQ(slurp(shm / "tree/two.txt"), "two");
    EXPECT_FALSE(fs::exists(work / "src/one.bin"));
    EXPECT_FALSE(fs::exists(work / "src/tree"));
    // The destination comes first, then the parent of the sources, named once although both
    // sources lie in it.
    EXPECT_EQ(job_folders(MoveJob { sources, shm.path(), {} }), (std::vector<fs::path> { shm.path(), work / "src" }));
}

TEST(Jobs, WithoutPreparationTheWorkerAsksNothingBeforeChanges)
{
    TempDir tmp;
    std::vector<fs::path> sources;
    for (int i = 0; i < 50; ++i)
        sources.push_back(tmp.write(fmt::format("d/{}.txt", i), "x"));
    fs::create_directories(tmp / "other");
    Window window;
    int asked = 0;
    // Taken while the handlers are still empty, so prepare_changes is false for both jobs. The
    // handlers set afterwards exist just to count questions that should not come.
    StartOptions options = window.options();
    window.handlers.removal = [&](core::RemovalQuery) { ++asked; };
    window.handlers.relocation = [&](core::RelocationQuery) { ++asked; };
    ASSERT_TRUE(start_job(window.slot, MoveJob { { sources[0], sources[1] }, tmp / "other", {} }, options));
    ASSERT_TRUE(window.run());
    window.slot.reset();
    // The first two files were moved away by the job before, which leaves 48 to delete.
    std::vector<fs::path> rest(sources.begin() + 2, sources.end());
    ASSERT_TRUE(start_job(window.slot, DeleteJob { rest }, options));
    auto finished = window.run();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, core::FinishStatus::Succeeded);
    EXPECT_EQ(asked, 0);
    // The list has grown over both runs, yet it holds 48 entries and not 50, so the move added
    // none.
    EXPECT_EQ(window.removed.size(), rest.size());
    EXPECT_TRUE(fs::is_empty(tmp / "d"));
    EXPECT_TRUE(fs::exists(tmp / "other/1.txt"));
}

TEST(Pump, ProgressIsFoldedToTheNewestAndQuestionsAreAnsweredWhileBlocked)
{
    auto [tx, rx] = base::channel<core::OperationEvent>();
    // This test plays the worker itself: it queues the events by hand and no thread is involved,
    // which makes each pump repeatable.
    RunningOperation operation(std::move(rx), core::new_cancel_flag(), core::OperationKind::MoveToTrash);
    for (std::uint32_t i = 1; i <= 5000; ++i)
        tx.send(core::CopyProgress { "/x/" + std::to_string(i), 0, 0, i, 5000 });
    // The sender moves into the query, so the receiver notices when the last holder lets go of it.
    auto [reply, replies] = base::channel<core::ReplyItem>();
    tx.send(core::RemovalQuery { "/x/last", true, std::move(reply) });
    tx.send(core::Finished {});
    int answered = 0;
    // The handler takes the query by value and sends nothing, so the reply channel closes when it
    // returns.
    QuestionHandlers handlers { [&](core::RemovalQuery) { ++answered; }, {} };
    // A notice is up: the question is answered all the same, the end waits.
    auto drained = pump_operation(operation, handlers, true);
    EXPECT_TRUE(drained.changed);
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(replies.disconnected());
    // Of the 5000 queued events the last one decides the text. The byte part is left out here
    // because both byte numbers are 0.
    EXPECT_EQ(operation.detail, "5000 / 5000 files · /x/5000");
    // The end was already queued during this pump but is held back while the notice is up. The
    // next pump, told that the notice is gone, delivers it.
    EXPECT_FALSE(drained.outcome);
    auto later = pump_operation(operation, handlers, false);
    ASSERT_TRUE(later.outcome);
    EXPECT_EQ(later.outcome->status, core::FinishStatus::Succeeded);
}

TEST(Pump, AConflictAskedWhileCancellingIsAnsweredCancelAndAParkedOneWaitsForTheDialog)
{
    auto [tx, rx] = base::channel<core::OperationEvent>();
    RunningOperation operation(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
    // The sender is copied into each query, so this receiver collects the answers to both
    // questions of the test.
    auto [answer_tx, answer_rx] = base::channel<core::ConflictAnswer>();
    tx.send(core::ConflictQuery { "/a", "/b", answer_tx });
    tx.send(core::CopyProgress { "after", 1, 2, 0, 1 });
    EXPECT_FALSE(pump_operation(operation, {}, true).question_opened);
    // The question is kept in the operation while the notice is up but not reported as opened, so
    // no dialog would cover the notice.
    EXPECT_TRUE(operation.question);
    auto opened = pump_operation(operation, {}, false);
    EXPECT_TRUE(opened.question_opened);
    // Opened once; later events wait behind it.
    EXPECT_FALSE(pump_operation(operation, {}, false).question_opened);
    // The progress event sent after the question has not been applied, as the pump stops at an
    // unanswered conflict.
    EXPECT_EQ(operation.detail, "");
    answer_question(operation, core::ConflictAnswer::skip());
    EXPECT_EQ(answer_rx.try_recv(), core::ConflictAnswer::skip());
    pump_operation(operation, {}, false);
    // Built from the values 1, 2, 0, 1 of the event: the last two give "0 / 1 files", the first
    // two "1 / 2", followed by the path.
    EXPECT_EQ(operation.detail, "0 / 1 files · 1 / 2 · after");

    operation.cancel.set();
    tx.send(core::ConflictQuery { "/a", "/b", answer_tx });
    // With the cancel flag set the pump replies to the conflict itself, so the worker is not left
    // waiting for a dialog that will not open.
    EXPECT_FALSE(pump_operation(operation, {}, false).question_opened);
    EXPECT_EQ(answer_rx.try_recv(), core::ConflictAnswer::cancel());
}

TEST(CreateJob, NewFoldersAndFiles)
{
    // In `error` the "{}" stands for the temporary folder, whose path is not known until the case
    // runs.
    struct Case {
        const char* name;
        CreateJob::What what;
        std::vector<std::string> entries;
        std::vector<std::string> announced; // the Removed {created} messages
        std::optional<std::string> error;   // the notice text; none: success
    };
    using W = CreateJob::What;
    // An existing folder is an error when it is the only entry but is passed over when others are
    // asked for with it. An existing file counts as success without being announced. Missing
    // parents are made, and just the requested path is announced.
    std::vector<Case> cases {
        { "one folder", W::Folders, { "new" }, { "new" }, {} },
        { "nested folder", W::Folders, { "a/b/c" }, { "a/b/c" }, {} },
        { "one existing folder", W::Folders, { "dir" }, {}, "Creating {}/dir: File exists (os error 17)" },
        { "two folders, one existing", W::Folders, { "dir", "fresh" }, { "fresh" }, {} },
        { "a file", W::Files, { "x/y/z.txt" }, { "x/y/z.txt" }, {} },
        { "an existing file is kept", W::Files, { "file.txt" }, {}, {} },
        { "a file over a folder", W::Files, { "dir" }, {}, "Creating {}/dir: File exists (os error 17)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directories(tmp / "dir");
        tmp.write("file.txt", "keep");
        std::vector<fs::path> entries;
        for (const auto& e : c.entries)
            entries.push_back(tmp / e);
        Window window;
        ASSERT_TRUE(start_job(window.slot, CreateJob { c.what, entries }, window.options()));
        auto finished = window.run();
        ASSERT_TRUE(finished);
        std::vector<std::string> announced;
        for (const auto& r : window.removed) {
            // Created entries arrive through the same list as deleted ones; the false flag tells
            // them apart.
            EXPECT_FALSE(r.removed);
            announced.push_back(fs::relative(r.path, tmp.path()).string());
        }
        EXPECT_EQ(announced, c.announced);
        auto report = report_outcome(window.slot->kind, *finished, false);
        if (c.error) {
            ASSERT_TRUE(report.notice);
            EXPECT_EQ(report.notice->title, c.what == W::Folders ? "Create Folder Failed" : "Create File Failed");
            // The pattern comes from the table and not from a literal, so fmt has to be told to
            // check it at run time.
            EXPECT_EQ(report.notice->text, fmt::format(fmt::runtime(*c.error), tmp.path().string()));
            // The checks below describe a success and do not apply to a case that ends in a
            // notice.
            continue;
        }
        EXPECT_EQ(report.status_text, std::string(completed_status));
        // The first requested entry is revealed even when it was there before: for "dir" and
        // "fresh" that is "dir".
        EXPECT_EQ(report.reveal, entries.front());
        for (const auto& e : entries)
            EXPECT_TRUE(c.what == W::Folders ? fs::is_directory(e) : fs::is_regular_file(e)) << e;
        EXPECT_EQ(slurp(tmp / "file.txt"), "keep");
    }
}

TEST(CreateJob, TheShownFolderIsNeverMadeAgain)
{
    struct Case {
        const char* name;
        bool shown_gone;
        std::string entry;                 // below the shown folder "doomed"
        std::optional<std::string> error;  // none: made
    } cases[] = {
        { "ancestors below the shown folder", false, "a/b/c", {} },
        { "the shown folder deleted from outside", true, "y", "Folder does not exist" },
        { "and a nested name in it", true, "a/b", "Folder does not exist" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::path shown = tmp / "doomed";
        fs::create_directories(shown);
        if (c.shown_gone)
            fs::remove(shown);
        Window window;
        // The last member names the shown folder. Missing folders below it are created, but if it
        // is gone itself the job has to fail; creating all parents blindly would bring back a
        // folder that was deleted elsewhere.
        ASSERT_TRUE(start_job(window.slot, CreateJob { CreateJob::What::Folders, { shown / c.entry }, shown },
                              window.options()));
        auto finished = window.run();
        ASSERT_TRUE(finished);
        if (c.error) {
            EXPECT_EQ(finished->status, core::FinishStatus::Failed);
            ASSERT_TRUE(finished->error);
            EXPECT_EQ(finished->error->chain(), *c.error);
            // The error alone would not prove this: the shown folder must not reappear as a side
            // effect, and no created entry may have been announced.
            EXPECT_FALSE(fs::exists(shown));
            EXPECT_TRUE(window.removed.empty());
        } else {
            EXPECT_TRUE(fs::is_directory(shown / c.entry));
        }
    }
}

TEST(CreateJob, CancelDuringTheAnnouncementCreatesNothing)
{
    TempDir tmp;
    Window window;
    // Keeps the query, and with it the reply channel, alive after the handler returns. If the
    // handler let it go, the channel would close and the worker could go on before the
    // cancellation counts.
    std::optional<core::RemovalQuery> held;
    // The window keeps the announcement open (a language connection is slow) and the user cancels.
    window.handlers.removal = [&](core::RemovalQuery query) {
        held = std::move(query);
        // Raised while the worker waits for its answer, the point between the announcement and the
        // creation of the folder.
        window.slot->cancel.set();
    };
    ASSERT_TRUE(start_job(window.slot, CreateJob { CreateJob::What::Folders, { tmp / "never" } }, window.options()));
    auto finished = window.run();
    ASSERT_TRUE(finished);
    // A cancelled creation ends as Succeeded without a path, unlike the big copy, which ends as
    // Cancelled. The cancelled status text therefore comes from the `true` passed to
    // report_outcome.
    EXPECT_EQ(finished->status, core::FinishStatus::Succeeded);
    EXPECT_FALSE(finished->path);
    EXPECT_EQ(report_outcome(window.slot->kind, *finished, true).status_text, std::string(cancelled_status));
    EXPECT_FALSE(fs::exists(tmp / "never"));
}

} // namespace
