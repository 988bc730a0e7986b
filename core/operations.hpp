// File-operation workers: every mutating file operation of a window runs on a worker
// thread of its own and talks to the window only through the window's operation channel
// and per-question reply channels. The window (app/operations) builds the request, drains
// the channel each frame, answers the questions and sets the cancel flag.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "core/copy_options.hpp"
#include "core/operation_place.hpp"

namespace core {

enum class OperationKind : std::uint8_t {
    Copy = 0,
    Download = 1,
    Upload = 2,
    Move = 3,
    MoveToTrash = 4,
    DeletePermanently = 5,
    ExtractArchive = 6,
    DeleteArchiveEntries = 7,
    DeleteRemoteEntries = 8,
    Rename = 9,
    CreateFolder = 10,
    CreateFile = 11,
    CreateArchive = 12,
};

// The title shown in progress and error texts ("Move to Trash").
const char* operation_kind_title(OperationKind kind);

// A reply item of a RemovalQuery or RelocationQuery: a record of the window's own that the
// worker collects in arrival order and hands back unread.
using ReplyItem = std::any;
// The reply item meaning: do not remember this folder pair.
struct ForgetFolderPair { };

struct RemovalQuery {
    std::filesystem::path path;
    bool removing { true }; // false when the path is about to be created
    base::Sender<ReplyItem> reply;
};
struct Removed {
    std::filesystem::path path;
    std::vector<ReplyItem> items;
    bool removed { true }; // false: created
};
struct RelocationQuery {
    std::filesystem::path from;
    std::filesystem::path to;
    base::Sender<ReplyItem> reply;
};
struct RelocatedWithData {
    std::filesystem::path from;
    std::filesystem::path to;
    std::vector<ReplyItem> items;
};
struct ConflictQuery {
    std::filesystem::path source;
    std::filesystem::path destination;
    base::Sender<ConflictAnswer> reply;
};

enum class FinishStatus : std::uint8_t { Succeeded, SucceededWithPath, Failed, Cancelled };

// The last message of every operation.
struct Finished {
    FinishStatus status { FinishStatus::Succeeded };
    std::optional<std::filesystem::path> path; // SucceededWithPath
    std::optional<base::Error> error;          // Failed (and Cancelled, with "cancelled")
    // SucceededWithPath of a located transfer: the window's own record of the entry it made.
    std::any location {};
};

using OperationEvent = std::variant<CopyProgress, WillRelocate, Relocated, CopyDone, RemovalQuery, Removed,
                                    RelocationQuery, RelocatedWithData, ConflictQuery, Finished>;

// One entry planned for a remote deletion.
struct PlannedRemoteEntry {
    std::string display;
    bool in_saved_connection { true };
    std::any handle; // the planner's own record
};

// Remote deletions through the saved connections; both steps are bound by the window.
struct RemoteDeletion {
    std::function<base::Result<std::vector<PlannedRemoteEntry>>(const std::vector<OperationPlace>&, const CancelFlag&,
                                                                const ProgressSink&, const ConflictResolver&)>
        plan;
    std::function<base::Result<void>(const PlannedRemoteEntry&, const CancelFlag&)> remove;
};

// The cross-tree transfer executor, bound by the window to its transfer description.
using RemoteTransfer = std::function<base::Result<void>(const CancelFlag&, const ProgressSink&, const ConflictResolver&)>;
// One that answers with the window's record of the first entry it made (empty for none).
using LocatedTransfer = std::function<base::Result<std::any>(const CancelFlag&, const ProgressSink&, const ConflictResolver&)>;

inline constexpr std::chrono::milliseconds reply_wait_slice { 50 };
inline constexpr std::chrono::milliseconds reply_wait_limit { 15000 };

// Copy or Move of local entries into the folder `destination`. The archive kinds are
// not local transfers: a request of one fails with "This operation needs an archive".
struct TransferRequest {
    OperationKind kind { OperationKind::Copy };
    std::vector<std::filesystem::path> sources;
    std::filesystem::path destination;
    CopyOptions options;
    // The single source's name at the destination (a move to a typed new name).
    std::optional<std::string> new_name {};
    // A copy into several folders at once: the ones after `destination`.
    std::vector<std::filesystem::path> more_destinations {};
};

enum class RemovalMode : std::uint8_t { Trash, Permanently };

// Move to Trash or Delete Permanently, one entry after the other.
struct RemovalRequest {
    RemovalMode mode { RemovalMode::Trash };
    std::vector<std::filesystem::path> sources;
};

// Renames `source` in its folder; `new_name` comes from the user and must be one plain name.
struct RenameRequest {
    std::filesystem::path source;
    std::string new_name;
};

struct RemoteDeletionRequest {
    std::vector<OperationPlace> selection;
    RemoteDeletion deletion;
};

// A transfer across trees (Download, Upload, or Copy and Move between providers).
struct RemoteTransferRequest {
    OperationKind kind { OperationKind::Download };
    RemoteTransfer transfer; // never empty unless `located` is set: the window binds it before it asks
    LocatedTransfer located {};
};

using OperationWork
    = std::variant<TransferRequest, RemovalRequest, RenameRequest, RemoteDeletionRequest, RemoteTransferRequest>;

// Moved into the worker thread; the window builds it.
struct OperationRequest {
    OperationRequest(base::Sender<OperationEvent> sender, OperationWork what, CancelFlag flag = new_cancel_flag())
        : events(std::move(sender))
        , cancel(std::move(flag))
        , work(std::move(what))
    {
    }

    base::Sender<OperationEvent> events;
    CancelFlag cancel;
    OperationWork work;
    // How long a RelocationQuery or RemovalQuery waits for the window to close its reply.
    std::chrono::milliseconds reply_limit { reply_wait_limit };
    // False when nobody in the window prepares for changes (no language connection
    // listens): the worker then asks no RelocationQuery or RemovalQuery and goes on as
    // if each had been answered with no items, saving a round trip per entry.
    bool ask_before_changes { true };
    // Called on the worker's thread right after a message the window must act on at once
    // (a question, the end). Progress and change reports need no wake-up: the window takes
    // them with its next frame, so a fast operation never wakes it per entry.
    std::function<void()> wake;

    // The kind whose title progress and error texts show.
    OperationKind kind() const;
};

// The worker's side of the channel: forwards engine events, asks relocation questions,
// coalesces progress so a fast copy does not flood the window. Private to the worker.
struct ProgressForwarder {
    ProgressForwarder(base::Sender<OperationEvent> sender, CancelFlag flag,
                      std::chrono::milliseconds limit = reply_wait_limit)
        : events(std::move(sender))
        , cancel(std::move(flag))
        , reply_limit(limit)
    {
    }

    base::Sender<OperationEvent> events;
    CancelFlag cancel;
    std::chrono::milliseconds reply_limit;
    bool ask_before_changes { true };
    std::function<void()> wake;
    std::vector<ReplyItem> collected;
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> remembered_pair;
    std::optional<CopyProgress> pending;
    std::chrono::steady_clock::time_point last_progress {};

    // Sends any held-back progress, then `event`.
    void send(OperationEvent event);
    // The same, then wakes the window: `event` needs its answer or attention now.
    void send_urgent(OperationEvent event);
    void flush();
};

// At most one progress event per this interval reaches the window; the latest one is
// held back and sent before any other event.
inline constexpr std::chrono::milliseconds progress_interval { 40 };

void forward_copy_progress(ProgressForwarder& forwarder, const CopyEvent& event);
ConflictAnswer resolve_conflict_via_window(ProgressForwarder& forwarder, const std::filesystem::path& source,
                                           const std::filesystem::path& destination);
std::vector<ReplyItem> ask_window_before_removal(const base::Sender<OperationEvent>& events, const CancelFlag& cancel,
                                                 bool removing, const std::filesystem::path& path,
                                                 std::chrono::milliseconds limit = reply_wait_limit,
                                                 const std::function<void()>& wake = {});

// The worker body: runs the request's work and sends exactly one Finished.
void run_operation(OperationRequest request);

// The thread an operation runs on, as the window holds it: joined once the work is over, or
// let go (the work goes on, and its thread with it).
class OperationWorker {
public:
    OperationWorker() = default;
    explicit OperationWorker(std::thread thread)
        : m_thread(std::move(thread))
    {
    }
    OperationWorker(OperationWorker&&) noexcept = default;
    OperationWorker& operator=(OperationWorker&&) noexcept;
    ~OperationWorker();

    bool joinable() const { return m_thread.joinable() || m_done != nullptr; }
    // Waits until the work has returned and everything it held is gone.
    void join();
    void detach();

    struct Done;

private:
    friend OperationWorker run_on_worker(std::function<void()> work);
    std::thread m_thread;
    std::shared_ptr<Done> m_done;
};

// Runs `work` on a thread parked after earlier work, or on a new one when none is free.
OperationWorker run_on_worker(std::function<void()> work);

// Starts the worker for the request. Remote work keeps a thread of its own, which takes the
// connections it opened with it when it ends.
OperationWorker start_operation_worker(OperationRequest request);

} // namespace core
