// The window's side of a file operation: the bounded drain, the outcome report with its
// typed cancellation, the worker's reply wait and the debounced folder reloads.
#include <gtest/gtest.h>

#include <thread>

#include "app/operations/operation_results.hpp"

namespace {

using namespace app::operations;
using namespace std::chrono_literals;

// Follows a file operation's events from the channel to what the window shows. A worker sends
// core::OperationEvent values, drain_operation_events moves them into a RunningOperation as
// progress, a question or an outcome, and report_outcome turns the outcome into a status line or a
// notice. Most tests play the worker by filling the channel before draining, so they need no
// second thread; the removal question does need one, because its asker blocks. Size formatting and
// the timing of folder reloads are checked separately.
TEST(FormatSize, PlainBelow1024ThenOneDecimalWithTheUnit)
{
    // Units are steps of 1024, so 1536 gives 1.5 K and 1023 stays a plain number. P is the last
    // unit: 2048 << 50 is 2 to the power 61, which still fits 64 bits and prints as 2048.0 P.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = { { 0, "0" }, { 1023, "1023" }, { 1024, "1.0 K" }, { 1536, "1.5 K" }, { 20ull << 20, "20.0 M" },
                  { 3ull << 40, "3.0 T" }, { 2048ull << 50, "2048.0 P" } };
    for (const Case& c : cases)
        EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(OperationDrain, TakesAtMost100EventsAFrameAndUpdatesTheProgress)
{
    auto [tx, rx] = base::channel<core::OperationEvent>();
    RunningOperation operation(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
    // Event i reports i KiB done. The first drain takes events 0 to 99 and ends at 99.0 K, the
    // second takes the other 50 and ends at 149.0 K, and the third finds nothing. The latest event
    // wins within a drain.
    for (int i = 0; i < 150; ++i)
        tx.send(core::CopyProgress { "a.txt", std::uint64_t(i) * 1024, 300 * 1024, 1, 3 });
    auto first = drain_operation_events(operation, false);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(operation.detail, "1 / 3 files · 99.0 K / 300.0 K · a.txt");
    EXPECT_TRUE(operation.determinate);
    // The fraction comes from bytes, not from the file count, which would give 1 / 3.
    EXPECT_DOUBLE_EQ(operation.fraction, 99.0 / 300.0);
    auto second = drain_operation_events(operation, false);
    EXPECT_TRUE(second.changed);
    EXPECT_EQ(operation.detail, "1 / 3 files · 149.0 K / 300.0 K · a.txt");
    EXPECT_FALSE(drain_operation_events(operation, false).changed);
    // While a dialog or a notice is up nothing is received.
    tx.send(core::CopyProgress {});
    EXPECT_FALSE(drain_operation_events(operation, true).changed);
}

TEST(OperationDrain, AWorkerThatVanishesFailsTheOperation)
{
    auto [tx, rx] = base::channel<core::OperationEvent>();
    RunningOperation operation(std::move(rx), core::new_cancel_flag(), core::OperationKind::Copy);
    { auto gone = std::move(tx); }
    // The sender was destroyed by the block above without a final event. The drain must turn the
    // closed, empty channel into a failed outcome, or the operation would look as if it were still
    // running.
    auto drained = drain_operation_events(operation, false);
    ASSERT_TRUE(drained.outcome);
    auto report = report_outcome(operation.kind, *drained.outcome, false);
    ASSERT_TRUE(report.notice);
    EXPECT_EQ(report.notice->title, "Copy Failed");
    EXPECT_EQ(report.notice->text, "The operation stopped unexpectedly");
}

// A query carries the sender for its own answer. Without cancellation the drain parks it in
// operation.question and stops there; with the cancel flag set it answers by itself and opens
// nothing.
TEST(OperationDrain, AQuestionWaitsForTheDialogUnlessTheOperationIsCancelled)
{
    auto [tx, rx] = base::channel<core::OperationEvent>();
    RunningOperation operation(std::move(rx), core::new_cancel_flag(), core::OperationKind::Move);
    auto [answer_tx, answer_rx] = base::channel<core::ConflictAnswer>();
    tx.send(core::ConflictQuery { "/a", "/b", answer_tx });
    tx.send(core::CopyProgress {});
    auto drained = drain_operation_events(operation, false);
    EXPECT_TRUE(drained.question_opened);
    EXPECT_TRUE(operation.question);
    // The later event waits while the question is open.
    EXPECT_FALSE(drain_operation_events(operation, false).changed);

    // Ends the question as a closed dialog would. The progress event from before is still queued,
    // so the next drain passes over it before it reaches the second query.
    operation.question.reset();
    operation.cancel.set();
    tx.send(core::ConflictQuery { "/a", "/b", answer_tx });
    drained = drain_operation_events(operation, false);
    EXPECT_FALSE(drained.question_opened);
    // try_recv does not wait, so the answer must already have been sent during the drain.
    EXPECT_EQ(answer_rx.try_recv(), core::ConflictAnswer::cancel());
}

TEST(OperationOutcome, CancellationIsTypedNotRecognisedByItsText)
{
    struct Case {
        core::Finished finished;
        bool cancel_set;
        std::optional<std::string> status;
        std::optional<std::string> notice_text;
    };
    using core::FinishStatus;
    // The error's kind survives added context, so the second row counts as cancelled although its
    // status is Failed. The set flag alone does not excuse a failure, as the third row shows, yet
    // it turns a plain success into the cancelled status. For a wrapped error the notice shows
    // just the outermost context, "Outer", and not the 500 characters beneath it.
    std::vector<Case> cases {
        { { FinishStatus::Cancelled, {}, base::Error::cancelled() }, false, std::string(cancelled_status), {} },
        { { FinishStatus::Failed, {}, base::Error::cancelled("Archive operation cancelled").context("Copy a.zip") },
          true, std::string(cancelled_status), {} },
        // The same words without the kind are a failure like any other.
        { { FinishStatus::Failed, {}, base::Error("Archive operation cancelled") }, true, {},
          "Archive operation cancelled" },
        { { FinishStatus::Failed, {}, base::Error(std::string(500, 'z')).context("Outer") }, false, {}, "Outer" },
        { { FinishStatus::Succeeded, {}, {} }, true, std::string(cancelled_status), {} },
        { { FinishStatus::SucceededWithPath, "/tmp/new", {} }, false, std::string(completed_status), {} },
    };
    for (const Case& c : cases) {
        auto report = report_outcome(core::OperationKind::Copy, c.finished, c.cancel_set);
        EXPECT_EQ(report.status_text, c.status);
        if (c.notice_text) {
            ASSERT_TRUE(report.notice);
            EXPECT_EQ(report.notice->title, "Copy Failed");
            EXPECT_EQ(report.notice->text, *c.notice_text);
        } else {
            EXPECT_FALSE(report.notice);
        }
    }
    // A success that carries a path hands it on as the entry to reveal.
    auto reveal = report_outcome(core::OperationKind::CreateFolder, { FinishStatus::SucceededWithPath, "/tmp/new", {} }, false);
    EXPECT_EQ(reveal.reveal, std::filesystem::path("/tmp/new"));
}

TEST(OperationWorker, ItsReplyWaitEndsAsSoonAsTheWindowAnswers)
{
    // The worker asks before a removal; the window answers by closing the reply channel.
    auto [tx, rx] = base::channel<core::OperationEvent>();
    auto cancel = core::new_cancel_flag();
    // The asker blocks until it is answered, so the window needs its own thread. It sends one
    // item; the event, with the reply sender inside it, is destroyed when the lambda returns.
    std::thread window([rx = std::move(rx)]() mutable {
        auto event = rx.recv();
        if (event && std::holds_alternative<core::RemovalQuery>(*event))
            std::get<core::RemovalQuery>(*event).reply.send(core::ReplyItem(1));
    });
    auto start = std::chrono::steady_clock::now();
    auto items = core::ask_window_before_removal(tx, cancel, true, "/tmp/x", 15000ms);
    auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, since destroying a thread that is still joinable ends the process.
    window.join();
    EXPECT_EQ(items.size(), 1u);
    // Far below the 15 s limit, and below one 50 ms slice past the answer.
    EXPECT_LT(waited, 1000ms);
}

// Requests for one tab merge, and a later one does not restart the clock. Tab 7 is due at 101 ms
// although it was asked for again at 50 ms; a restarted clock would have counted only 51 ms by
// then. Tab 8, first asked for at 60 ms, keeps its own time and comes at 161 ms. Taking a tab
// removes it, which leaves the set empty.
TEST(FolderReloads, OneReloadPerTabTimedFromItsFirstRequest)
{
    FolderReloads reloads;
    FolderReloads::Time t0 {};
    reloads.request(7, t0);
    reloads.request(7, t0 + 50ms);
    reloads.request(8, t0 + 60ms);
    EXPECT_TRUE(reloads.take_due(t0 + 100ms).empty());
    EXPECT_EQ(reloads.take_due(t0 + 101ms), std::vector<std::uint64_t> { 7 });
    EXPECT_EQ(reloads.take_due(t0 + 161ms), std::vector<std::uint64_t> { 8 });
    EXPECT_TRUE(reloads.empty());
}

} // namespace
