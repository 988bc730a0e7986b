/*
 * Carries out a requested file operation and reports to the window through events. run_operation
 * dispatches on the kind of work to a Worker, whose bodies call the copy, move, trash and remote
 * routines, giving the engines a sink and a conflict resolver bound to one ProgressForwarder. The
 * forwarder thins out progress, keeps events in order and turns relocations and conflicts into
 * questions, whose answers arrive on a reply channel while the cancel flag is polled. Local work
 * started here runs on parked, reusable threads and remote work on a thread of its own;
 * OperationWorker can wait for either or let it go.
 */
#include "core/operations.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/file_state.hpp"
#include "core/move_engine.hpp"
#include "core/ordered_pool.hpp"
#include "core/paths.hpp"
#include "core/removal.hpp"
#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* operation_kind_title(OperationKind kind)
{
    // There is no default branch, so a compiler that checks enum switches can point out a kind
    // added without a title.
    switch (kind) {
    case OperationKind::Copy:
        return "Copy";
    case OperationKind::Download:
        return "Download";
    case OperationKind::Upload:
        return "Upload";
    case OperationKind::Move:
        return "Move";
    case OperationKind::MoveToTrash:
        return "Move to Trash";
    case OperationKind::DeletePermanently:
        return "Delete Permanently";
    case OperationKind::ExtractArchive:
        return "Extract Archive";
    case OperationKind::DeleteArchiveEntries:
        return "Delete Archive Entries";
    case OperationKind::DeleteRemoteEntries:
        return "Delete Remote Entries";
    case OperationKind::Rename:
        return "Rename";
    case OperationKind::CreateFolder:
        return "Create Folder";
    case OperationKind::CreateFile:
        return "Create File";
    case OperationKind::CreateArchive:
        return "Create Archive";
    }
    return "";
}

void ProgressForwarder::flush()
{
    // The progress held back by the throttle goes out here, and the interval restarts from this
    // moment.
    if (pending) {
        events.send(std::move(*pending));
        pending.reset();
        last_progress = Clock::now();
    }
}

void ProgressForwarder::send(OperationEvent event)
{
    // Held progress is older than this event, so it must leave first; otherwise the window could
    // see a count from before the event after it.
    flush();
    events.send(std::move(event));
}

void ProgressForwarder::send_urgent(OperationEvent event)
{
    // The event is queued before the wake, so that a window roused by it finds something to read.
    // The wake callback is optional.
    send(std::move(event));
    if (wake)
        wake();
}

namespace {

// Tells the caller whether the window finished answering (Closed) or the wait ended without that;
// items received before a timeout or a cancel are kept in each case.
enum class WaitEnd { Closed, TimedOut, Cancelled };

// Collects reply items until the window closes the reply channel, `limit` passes or the
// operation is cancelled; the wait returns the moment anything arrives.
WaitEnd collect_replies(base::Receiver<ReplyItem>& replies, const CancelFlag& cancel,
                        std::chrono::milliseconds limit, std::vector<ReplyItem>& items, bool* marker = nullptr)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        if (cancel.is_set())
            return WaitEnd::Cancelled;
        auto now = Clock::now();
        if (now >= deadline)
            return WaitEnd::TimedOut;
        // Waits in short slices so that a cancel is noticed within about one reply_wait_slice even
        // when nothing arrives. The last slice is cut to the time left: with 30 ms to the deadline
        // and a longer slice, it waits 30 ms.
        auto slice = std::min<Clock::duration>(reply_wait_slice, deadline - now);
        if (auto item = replies.recv_for(slice)) {
            // The marker item only raises the flag; it still joins the other items and reaches the
            // caller with them.
            if (marker && item->type() == typeid(ForgetFolderPair))
                *marker = true;
            items.push_back(std::move(*item));
            continue;
        }
        // An empty receive means either that the slice ran out or that the sender is gone. Only
        // the second ends the wait here; the first goes round to check the flag and the deadline
        // again.
        if (replies.disconnected())
            return WaitEnd::Closed;
    }
}

// The two folders an entry moves between, as a key for skipping repeated questions. There is none
// when either path has no parent, and then the question is asked each time.
std::optional<std::pair<fs::path, fs::path>> parent_pair(const fs::path& from, const fs::path& to)
{
    auto a = parent_of(from);
    auto b = parent_of(to);
    if (!a || !b)
        return std::nullopt;
    return std::pair { *a, *b };
}

Finished failed(base::Error error) { return { FinishStatus::Failed, std::nullopt, std::move(error) }; }

// An engine result: a cancellation (by the window or by Cancel in the conflict question)
// is reported as one, never as a failure.
Finished from_engine(const FsResult<void>& result, const CancelFlag& cancel, std::optional<fs::path> path = {})
{
    if (!result) {
        if (result.error().is_cancelled() || cancel.is_set())
            return { FinishStatus::Cancelled, std::nullopt, result.error().to_error() };
        return failed(result.error().to_error());
    }
    // The engines may end early on a cancel without an error, so a good result still counts as
    // cancelled when the flag is set. The path is then dropped.
    if (cancel.is_set())
        return { FinishStatus::Cancelled, std::nullopt, base::Error::cancelled() };
    if (path)
        return { FinishStatus::SucceededWithPath, std::move(path), std::nullopt };
    return {};
}

// Looks at the entry first because unlink does not remove directories: a folder goes to
// remove_entry, anything else to unlink. An entry whose state cannot be read is left alone and its
// error returned.
base::Result<void> delete_permanently(const fs::path& path)
{
    auto state = file_state(path);
    if (!state)
        return base::fail(state.error().to_error());
    if (state->is_dir()) {
        if (auto removed = remove_entry(path); !removed)
            return base::fail(removed.error().to_error());
        return {};
    }
    if (sys().unlink(path.c_str()) != 0)
        return base::fail(FsError::from_errno(errno).to_error());
    return {};
}

} // namespace

// Translates one engine event for the window. It runs on the thread that calls the sink and may
// block there for up to the reply limit on WillRelocate, so the engine does not go on with that
// entry until the window has answered or the wait has ended.
void forward_copy_progress(ProgressForwarder& forwarder, const CopyEvent& event)
{
    if (auto* progress = std::get_if<CopyProgress>(&event)) {
        auto now = Clock::now();
        if (now - forwarder.last_progress < progress_interval) {
            // Inside the interval only the newest progress is kept: of three updates, the third
            // replaces the first two and goes out with the next event or flush.
            forwarder.pending = *progress;
            return;
        }
        // The held update is older than the one about to be sent, so it is dropped rather than
        // sent late.
        forwarder.pending.reset();
        forwarder.events.send(*progress);
        forwarder.last_progress = now;
        return;
    }
    if (auto* will = std::get_if<WillRelocate>(&event)) {
        forwarder.flush();
        // Answers belong to one relocation. Clearing them before the early return below keeps an
        // entry that is not asked about from carrying the previous entry's data.
        forwarder.collected.clear();
        auto pair = parent_pair(will->from, will->to);
        // After a completed answer for /a/x to /b/x, moving /a/y to /b/y has the same pair (/a,
        // /b) and goes on without a question. A move to /c has another pair and asks again.
        if (!forwarder.ask_before_changes || (pair && forwarder.remembered_pair == pair))
            return;
        auto [reply, replies] = base::channel<ReplyItem>();
        forwarder.send_urgent(RelocationQuery { will->from, will->to, std::move(reply) });
        bool marker = false;
        auto end = collect_replies(replies, forwarder.cancel, forwarder.reply_limit, forwarder.collected, &marker);
        // Only an answer the window has completed may silence later questions. With the marker
        // among the items the pair is forgotten; after a timeout or a cancel the remembered pair
        // stays as it was.
        if (end == WaitEnd::Closed)
            forwarder.remembered_pair = marker ? std::nullopt : pair;
        return;
    }
    if (auto* relocated = std::get_if<Relocated>(&event)) {
        // Hands the answers gathered at WillRelocate to the matching Relocated event, which relies
        // on the engine sending the two in turn for each entry.
        forwarder.send(RelocatedWithData { relocated->from, relocated->to, std::move(forwarder.collected) });
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        forwarder.collected.clear();
        return;
    }
    // The remaining events pass through unchanged, after any held progress.
    std::visit([&](const auto& value) { forwarder.send(value); }, event);
}

ConflictAnswer resolve_conflict_via_window(ProgressForwarder& forwarder, const fs::path& source,
                                           const fs::path& destination)
{
    // Unlike the relocation question this one has no time limit: a person is deciding. The wait
    // ends with an answer, a cancel, or the window dropping the reply channel, and the last two
    // both give a cancel answer, so nothing is overwritten for want of a reply.
    auto [reply, answers] = base::channel<ConflictAnswer>();
    forwarder.send_urgent(ConflictQuery { source, destination, std::move(reply) });
    for (;;) {
        if (forwarder.cancel.is_set())
            return ConflictAnswer::cancel();
        if (auto answer = answers.recv_for(reply_wait_slice))
            return *answer;
        if (answers.disconnected())
            return ConflictAnswer::cancel();
    }
}

std::vector<ReplyItem> ask_window_before_removal(const base::Sender<OperationEvent>& events, const CancelFlag& cancel,
                                                 bool removing, const fs::path& path, std::chrono::milliseconds limit,
                                                 const std::function<void()>& wake)
{
    auto [reply, replies] = base::channel<ReplyItem>();
    // Goes straight to the channel without flushing a forwarder, so a caller that has throttled
    // progress pending must flush it first to keep the order.
    events.send(RemovalQuery { path, removing, std::move(reply) });
    if (wake)
        wake();
    std::vector<ReplyItem> items;
    // How the wait ended is not returned: a timeout yields the items received so far, perhaps
    // none. A caller that must stop on a cancel has to check the flag again itself.
    collect_replies(replies, cancel, limit, items);
    return items;
}

OperationKind OperationRequest::kind() const
{
    // Transfers carry their own kind, because one request type serves several; for a removal it
    // follows from the mode, and the other requests stand for one kind each.
    struct Kind {
        OperationKind operator()(const TransferRequest& r) const { return r.kind; }
        OperationKind operator()(const RemovalRequest& r) const
        {
            return r.mode == RemovalMode::Trash ? OperationKind::MoveToTrash : OperationKind::DeletePermanently;
        }
        OperationKind operator()(const RenameRequest&) const { return OperationKind::Rename; }
        OperationKind operator()(const RemoteDeletionRequest&) const { return OperationKind::DeleteRemoteEntries; }
        OperationKind operator()(const RemoteTransferRequest& r) const { return r.kind; }
    };
    return std::visit(Kind {}, work);
}

namespace {

// What every worker body shares: the request's channel, cancel flag and reply limit,
// and the forwarder that talks to the window.
struct Worker {
    // A reference, not a copy: the request must outlive the worker.
    const OperationRequest& request;
    ProgressForwarder forwarder;
    ProgressSink sink;
    ConflictResolver resolver;

    explicit Worker(const OperationRequest& r)
        : request(r)
        , forwarder(r.events, r.cancel, r.reply_limit)
    {
        forwarder.ask_before_changes = r.ask_before_changes;
        forwarder.wake = r.wake;
        // The sink and the resolver capture this, which is why the worker can be neither copied
        // nor moved.
        sink = [this](const CopyEvent& event) { forward_copy_progress(forwarder, event); };
        resolver = [this](const fs::path& s, const fs::path& d) { return resolve_conflict_via_window(forwarder, s, d); };
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const CancelFlag& cancel() const { return request.cancel; }
    // Each path through a worker body calls this once, as its last event. Progress still held by
    // the throttle is flushed ahead of it.
    void finish(Finished finished) { forwarder.send_urgent(std::move(finished)); }

    // Before anything is touched: a root cannot be the source of a transfer or removal.
    bool roots_refused(const std::vector<fs::path>& sources)
    {
        // One root among the sources refuses the whole request. The Finished event is sent from
        // here, so a caller that gets true must return without sending another.
        for (const auto& source : sources) {
            if (!parent_of(source) || !file_name_of(source)) {
                finish(failed(base::Error("Filesystem roots cannot be transferred or removed")));
                return true;
            }
        }
        return false;
    }

    void operator()(const TransferRequest& transfer)
    {
        if (roots_refused(transfer.sources))
            return;
        if (transfer.sources.empty())
            return finish({});
        switch (transfer.kind) {
        case OperationKind::Copy: {
            // The main destination comes first and the additional ones follow in their given
            // order; the engine gets them as one list.
            std::vector<fs::path> destinations { transfer.destination };
            destinations.insert(destinations.end(), transfer.more_destinations.begin(),
                                transfer.more_destinations.end());
            auto copied = copy_entries(transfer.sources, destinations, transfer.new_name, transfer.options, cancel(),
                                       sink, resolver);
            FsResult<void> result;
            if (!copied)
                result = fs_fail(copied.error());
            // Only the outcome matters from here on; the value of a successful copy is not passed
            // to the window.
            auto finished = from_engine(result, cancel());
            // A copy does not go on past a failed entry; the user learns what is missing.
            if (finished.status == FinishStatus::Failed && !copied.error().stopped_at().empty())
                finished.error = base::Error(fmt::format("{}. The copy stopped at '{}': the entries after it were "
                                                         "not copied",
                                                         finished.error->message(), copied.error().stopped_at()));
            return finish(std::move(finished));
        }
        case OperationKind::Move: {
            auto moved = move_entries(transfer.sources, transfer.destination, transfer.new_name, transfer.options,
                                      cancel(), sink, resolver);
            if (!moved)
                return finish(from_engine(fs_fail(moved.error()), cancel()));
            // When the move skipped every entry, the path is empty and the operation finishes
            // without one.
            return finish(from_engine({}, cancel(), *moved));
        }
        default:
            return finish(failed(base::Error("This operation needs an archive")));
        }
    }

    void operator()(const RemovalRequest& removal)
    {
        if (roots_refused(removal.sources))
            return;
        if (removal.mode == RemovalMode::Trash && removal.sources.size() > 1)
            return trash_several(removal.sources);
        std::uint32_t removed = 0;
        auto total = std::uint32_t(removal.sources.size());
        for (const auto& source : removal.sources) {
            if (cancel().is_set())
                break;
            std::vector<ReplyItem> items;
            if (request.ask_before_changes)
                items = ask_window_before_removal(request.events, cancel(), true, source, request.reply_limit,
                                                  request.wake);
            // Checked again because the question may have ended by a cancel; the entry just asked
            // about must then stay in place.
            if (cancel().is_set())
                break;
            auto result = removal.mode == RemovalMode::Trash ? trash_entry(source) : delete_permanently(source);
            if (!result) {
                auto context = std::string(operation_kind_title(request.kind())) + ": " + source.string();
                // Stops at the first failure. Entries before it are gone and already reported;
                // those after it are not touched.
                return finish(failed(std::move(result).error().context(context)));
            }
            forwarder.send(Removed { source, std::move(items), true });
            ++removed;
            // Sent directly rather than through the throttle, so each removed entry moves the
            // count, for example 2 of 5 after the second.
            forwarder.send(CopyProgress { display_text(source), 0, 0, removed, total });
        }
        finish({});
    }

    // Several entries move to the trash at once: each move waits mostly on the disk, and
    // GIO's trash is safe across threads. Each entry is still asked about (on this thread,
    // in order) before it is given to the pool, so the window's round trip for the next entry
    // overlaps the moves of those before it. The entries are reported in their order, each
    // with its own answer; after a failure or a cancel no new one is asked or started, and
    // those already on their way are reported as they end.
    void trash_several(const std::vector<fs::path>& sources)
    {
        constexpr std::size_t workers = 4;
        // Both vectors get their full size now and are never resized, since running tasks hold
        // references to their elements. The pool is declared after them and is therefore destroyed
        // before them.
        std::vector<std::optional<base::Result<void>>> results(sources.size());
        std::vector<std::vector<ReplyItem>> answers(sources.size());
        OrderedPool pool(workers, workers * 2);
        auto total = std::uint32_t(sources.size());
        std::uint32_t removed = 0;
        // Entries from taken up to given are in the pool; those below taken have been reported.
        // Thus taken never exceeds given, and given never exceeds the number of sources.
        std::size_t given = 0;
        std::size_t taken = 0;
        std::optional<base::Error> failure;
        auto take_oldest = [&] {
            (void)pool.take_oldest();
            // The task's result slot is read only after the pool has handed back its turn, so it
            // has been filled by then. Reports go out on this thread alone, which lets the
            // forwarder do without a lock.
            const fs::path& source = sources[taken];
            auto& result = *results[taken];
            auto items = std::move(answers[taken]);
            ++taken;
            if (!result) {
                // The first failure in source order is the one reported. If the second of three
                // entries fails while the third is already on its way, the third is still reported
                // when it succeeds, as 2 of 3, and the operation then ends as failed.
                if (!failure)
                    failure = std::move(result).error().context(
                        std::string(operation_kind_title(request.kind())) + ": " + source.string());
                return;
            }
            forwarder.send(Removed { source, std::move(items), true });
            ++removed;
            forwarder.send(CopyProgress { display_text(source), 0, 0, removed, total });
        };
        while (given < sources.size() && !failure && !cancel().is_set()) {
            // Taking the oldest result makes room. The loop then starts over, so a failure found
            // in it or a cancel stops the next entry from being given out.
            if (pool.full()) {
                take_oldest();
                continue;
            }
            if (request.ask_before_changes) {
                // What ended while the last question was out is reported before the next one.
                while (taken < given && pool.oldest_done() && !failure)
                    take_oldest();
                if (failure)
                    break;
                answers[given] = ask_window_before_removal(request.events, cancel(), true, sources[given],
                                                           request.reply_limit, request.wake);
                // given has not advanced yet, so the entry just asked about is neither moved nor
                // reported.
                if (cancel().is_set())
                    break;
            }
            // The references bind to the vector elements, not to given, which changes right after.
            // The task's own return value carries nothing; the outcome travels through its result
            // slot.
            pool.submit([&source = sources[given], &result = results[given]](OrderedPool::Turn&) -> FsResult<bool> {
                result = trash_entry(source);
                return true;
            });
            ++given;
        }
        // Entries already in the pool cannot be called back, so they are waited for and reported
        // even after a failure or a cancel.
        while (taken < given)
            take_oldest();
        if (failure)
            return finish(failed(std::move(*failure)));
        finish({});
    }

    void operator()(const RenameRequest& rename)
    {
        if (cancel().is_set())
            return finish({});
        const fs::path& source = rename.source;
        auto parent = parent_of(source);
        // The new name comes from the user: anything but one plain name could move the entry
        // somewhere else.
        auto name = plain_component(rename.new_name);
        if (!name || !parent)
            return finish(failed(FsError::code(FsCode::Einval).to_error()));
        fs::path target = *parent / *name;
        // Asks the window in the same way as an engine move, so the answers are collected for the
        // Relocated event below. This may wait, hence the second look at the cancel flag.
        forward_copy_progress(forwarder, WillRelocate { source, target });
        if (cancel().is_set())
            return finish({});
        // A name equal to the current one needs no rename, which would find its own target in the
        // way. The operation still succeeds with the path.
        if (target != source) {
            // An existing entry at the target makes this fail instead of being replaced; there is
            // no conflict question for a rename.
            if (auto renamed = rename_no_replace(source, target); !renamed)
                return finish(failed(renamed.error().to_error()));
            forward_copy_progress(forwarder, Relocated { source, target });
        }
        finish({ FinishStatus::SucceededWithPath, target, std::nullopt });
    }

    void operator()(const RemoteDeletionRequest& remote)
    {
        const auto& deletion = remote.deletion;
        if (!deletion.plan || !deletion.remove)
            return finish(failed(base::Error("Choose remote entries to delete")));
        auto planned = deletion.plan(remote.selection, cancel(), sink, resolver);
        if (!planned)
            return finish(failed(planned.error()));
        // Counts the planned entries, which need not be as many as the selected ones.
        auto total = std::uint32_t(planned->size());
        std::uint32_t deleted = 0;
        // Goes from the last planned entry to the first, so where a plan lists a folder before its
        // contents, the contents go first and the folder is empty by its turn.
        for (auto it = planned->rbegin(); it != planned->rend(); ++it) {
            if (cancel().is_set())
                break;
            if (!it->in_saved_connection)
                return finish(failed(base::Error("Choose remote entries to delete")));
            if (auto removed = deletion.remove(*it, cancel()); !removed)
                return finish(failed(removed.error()));
            ++deleted;
            forwarder.send(CopyProgress { it->display, 0, 0, deleted, total });
        }
        finish({});
    }

    void operator()(const RemoteTransferRequest& remote)
    {
        // When set, this callback is used instead of transfer, as it can also say where the result
        // ended up. An empty location finishes without one.
        if (remote.located) {
            auto result = remote.located(cancel(), sink, resolver);
            if (!result)
                return finish(failed(result.error()));
            if (!result->has_value())
                return finish({});
            return finish({ FinishStatus::SucceededWithPath, std::nullopt, std::nullopt, std::move(*result) });
        }
        if (auto result = remote.transfer(cancel(), sink, resolver); !result)
            return finish(failed(result.error()));
        finish({});
    }
};

} // namespace

void run_operation(OperationRequest request)
{
    // The request is a by-value parameter, so it outlives the worker that refers to it, and both
    // are gone when this returns.
    Worker worker(request);
    std::visit(worker, request.work);
}

// Shared by the handle and the parked thread, so either may go first. The mutex guards done, and
// the condition variable tells the joiner of its change.
struct OperationWorker::Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done { false };
};

OperationWorker& OperationWorker::operator=(OperationWorker&& other) noexcept
{
    if (this != &other) {
        // Assigning to a std::thread that is still joinable ends the process, so the present work
        // is let go first; it runs on by itself.
        if (joinable())
            detach();
        m_thread = std::move(other.m_thread);
        m_done = std::move(other.m_done);
    }
    return *this;
}

OperationWorker::~OperationWorker()
{
    // Dropping the handle does not stop or wait for the work; whoever needs its end must call
    // join. Destroying a joinable std::thread would end the process.
    if (joinable())
        detach();
}

void OperationWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
    // Parked threads never end, so their work is joined through its done flag. Taking the pointer
    // out makes a second join return at once.
    if (auto done = std::exchange(m_done, nullptr)) {
        std::unique_lock lock(done->mutex);
        done->changed.wait(lock, [&] { return done->done; });
    }
}

void OperationWorker::detach()
{
    if (m_thread.joinable())
        m_thread.detach();
    // Only this handle's share goes; the queued work holds its own, so the thread can still mark
    // it done.
    m_done.reset();
}

namespace {

// Threads that finished their work wait here for the next: on a busy machine a big file's
// copy ran about a tenth slower on a thread made for it than on one woken from waiting.
struct ParkedThreads {
    struct Work {
        std::function<void()> run;
        std::shared_ptr<OperationWorker::Done> done;
    };
    std::mutex mutex;
    std::condition_variable work_came;
    std::deque<Work> queued;
    // Threads free to take work, including those just started. Guarded by the mutex like the
    // queue, and kept at least as large as the queue whenever the mutex is free.
    std::size_t idle { 0 };
};

// Never destroyed: parked threads wait in it until the process ends.
ParkedThreads& parked_threads()
{
    static auto* parked = new ParkedThreads;
    return *parked;
}

void serve_parked()
{
    auto& parked = parked_threads();
    std::unique_lock lock(parked.mutex);
    for (;;) {
        // The predicate is checked before sleeping, so work queued while this thread was starting
        // or busy is found without a notification.
        parked.work_came.wait(lock, [&] { return !parked.queued.empty(); });
        --parked.idle;
        auto work = std::move(parked.queued.front());
        parked.queued.pop_front();
        lock.unlock();
        // What the work holds (the channel's sender among it) goes before the joiner hears,
        // and the thread is free again by then.
        std::exchange(work.run, nullptr)();
        lock.lock();
        // Counted free before the joiner is told, so a caller that joins and then starts the next
        // work finds this thread instead of creating another.
        ++parked.idle;
        // Taken while the pool's mutex is held. join takes only this one, so the two are never
        // locked in the opposite order.
        std::lock_guard done(work.done->mutex);
        work.done->done = true;
        work.done->changed.notify_all();
    }
}

} // namespace

OperationWorker run_on_worker(std::function<void()> work)
{
    OperationWorker worker;
    worker.m_done = std::make_shared<OperationWorker::Done>();
    auto& parked = parked_threads();
    std::lock_guard lock(parked.mutex);
    parked.queued.push_back({ std::move(work), worker.m_done });
    // With one free thread and one entry already waiting for it, a second entry makes 1 < 2 and
    // starts a thread. Once a thread is free and the queue empty, new work makes 1 < 1, which is
    // false, and the free thread is woken.
    if (parked.idle < parked.queued.size()) {
        // Counted free from the start, so that the next work does not start one more.
        ++parked.idle;
        try {
            std::thread(serve_parked).detach();
        } catch (...) {
            // The lock has been held since the push, so the last queue entry is still this one.
            // Both changes are undone before the caller sees the error, or the count would promise
            // a thread that does not exist.
            --parked.idle;
            parked.queued.pop_back();
            throw;
        }
    } else {
        parked.work_came.notify_one();
    }
    return worker;
}

OperationWorker start_operation_worker(OperationRequest request)
{
    bool remote = std::holds_alternative<RemoteTransferRequest>(request.work)
        || std::holds_alternative<RemoteDeletionRequest>(request.work);
    if (remote)
        return OperationWorker(std::thread(run_operation, std::move(request)));
    // std::function needs a copyable callable, and a shared pointer makes the lambda one whatever
    // the request holds. The exchange empties the lambda's pointer as the request moves out, so
    // nothing keeps the request past the run.
    auto shared = std::make_shared<OperationRequest>(std::move(request));
    return run_on_worker([shared]() mutable { run_operation(std::move(*std::exchange(shared, nullptr))); });
}

} // namespace core
