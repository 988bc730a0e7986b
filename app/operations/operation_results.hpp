// The window's side of a running file operation: the slot that holds it, the per-frame
// drain of its events (at most 100 a frame), the report of its outcome, and the debounced
// folder reloads that follow changes on disk. The worker itself is core's; this folder
// only turns its events into window state. No UI here.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/notices/notices.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "core/cancel_flag.hpp"
#include "core/operations.hpp"

namespace app::operations {

// A byte count: plain below 1024, else one decimal and K, M, G, T or P (steps of 1024).
std::string format_size(std::uint64_t bytes);

// The worker thread of a running operation. Let go once its end was received, it is
// joined (the worker returns right after its last message); let go earlier (the window
// went away) it is cancelled and left to finish on its own, holding only its own values.
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(core::OperationWorker thread, core::CancelFlag cancel)
        : m_thread(std::move(thread))
        , m_cancel(std::move(cancel))
    {
    }
    WorkerThread(std::thread thread, core::CancelFlag cancel)
        : WorkerThread(core::OperationWorker(std::move(thread)), std::move(cancel))
    {
    }
    WorkerThread(WorkerThread&& other) noexcept { *this = std::move(other); }
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    ~WorkerThread() { release(); }

    void mark_finished() { m_finished = true; }

private:
    void release();

    core::OperationWorker m_thread;
    core::CancelFlag m_cancel;
    bool m_finished { false };
};

// The operation a window runs (at most one at a time).
struct RunningOperation {
    explicit RunningOperation(base::Receiver<core::OperationEvent> receiver, core::CancelFlag flag,
                              core::OperationKind operation_kind)
        : events(std::move(receiver))
        , cancel(std::move(flag))
        , kind(operation_kind)
    {
    }
    base::Receiver<core::OperationEvent> events;
    core::CancelFlag cancel;
    core::OperationKind kind;
    std::string detail;
    bool determinate { false };
    double fraction { 0 };
    // A conflict waiting for the user's answer in the operation-question dialog.
    std::optional<core::ConflictQuery> question;
    bool question_shown { false };
    // The worker's last message, kept until the window can report it.
    std::optional<core::Finished> finished;
    // Sources the engines left alone because their destination existed.
    std::vector<std::filesystem::path> skipped;
    WorkerThread worker;
};

// Shows a progress report: the fraction (bytes, else files) and the detail line.
void apply_progress(RunningOperation& operation, const core::CopyProgress& progress);

inline constexpr std::size_t max_operation_events_per_frame = 100;

// What one frame collected from the operation's channel.
struct DrainResult {
    bool changed { false };
    std::vector<core::Removed> created_or_deleted;
    std::vector<core::RelocatedWithData> moved;
    std::optional<core::RemovalQuery> prepare_create_or_delete;
    std::optional<core::RelocationQuery> prepare_rename;
    bool question_opened { false };
    std::optional<core::Finished> outcome;
};

// Receives nothing while `blocked` (a modal is open or a notice waits) or while the
// operation waits for an answer; otherwise up to `limit` events, stopping after a
// preparation request, a question or the end. A worker that went away without saying it
// finished becomes the failure "The operation stopped unexpectedly".
DrainResult drain_operation_events(RunningOperation& operation, bool blocked,
                                   std::size_t limit = max_operation_events_per_frame);

// What the window shows once the operation finished.
struct OutcomeReport {
    std::optional<notices::Notice> notice;
    std::optional<std::string> status_text;
    // The location the active pane should reveal (success only).
    std::optional<std::filesystem::path> reveal;
    // The same for a transfer across trees, which names the entry it made as a panel location.
    std::optional<panels::PanelLocation> reveal_location;
};

inline constexpr std::string_view cancelled_status = "Operation cancelled. Completed changes are retained.";
inline constexpr std::string_view completed_status = "Operation completed";
inline constexpr std::string_view stopped_unexpectedly = "The operation stopped unexpectedly";

// A cancellation is told by its kind (the outcome's status, or a typed cancelled error
// while the cancel flag is set), never by comparing message texts.
// A success that skipped entries says which: "Operation completed. Skipped 2 entries that
// already exist: a.txt, b.txt" (three names at most, then how many more).
OutcomeReport report_outcome(core::OperationKind kind, const core::Finished& finished, bool cancel_flag_set,
                             const std::vector<std::filesystem::path>& skipped = {});

// One notice for each entry an interrupted move had set aside that the sweeps since the
// last call could not put back under its name (see `core::take_kept_asides`): where it
// is now, so the user can recover it.
inline constexpr std::string_view kept_aside_title = "Entry Kept";
std::vector<notices::Notice> take_kept_aside_notices();

// Folder reloads asked for by the file watcher: one reload per tab, at least 100 ms after
// its first request, so a burst of changes reloads a tab once.
// Times are the window clock's readings (time since its origin).
class FolderReloads {
public:
    using Time = std::chrono::nanoseconds;
    static constexpr Time delay = std::chrono::milliseconds(100);
    // Keeps the time of the first request.
    void request(std::uint64_t tab_id, Time now) { m_requests.try_emplace(tab_id, now); }
    // The tabs whose first request is more than 100 ms old; they are forgotten.
    std::vector<std::uint64_t> take_due(Time now);
    bool empty() const { return m_requests.empty(); }

private:
    std::map<std::uint64_t, Time> m_requests;
};

} // namespace app::operations
