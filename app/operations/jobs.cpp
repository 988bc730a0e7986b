/*
 * Runs one file operation at a time per slot on a worker thread and carries its events back to the
 * window. start_job() turns the job into a request, starts the worker and fills the slot with the
 * channel's receiving end and the cancel flag. pump_operation() drains that channel and stops as
 * soon as a conflict question or the end is parked; answer_question() clears the question so that
 * the next call reads on. The caller must empty the slot after it takes the outcome, since
 * start_job() refuses while it is full.
 */
#include "app/operations/jobs.hpp"

#include "app/operations/create_entries.hpp"
#include "core/paths.hpp"

namespace app::operations {

namespace fs = std::filesystem;

core::OperationKind job_kind(const Job& job)
{
    // There is one overload for each job type and no catch-all, so a type added to Job without one
    // here fails to compile.
    struct Kind {
        core::OperationKind operator()(const CopyJob&) const { return core::OperationKind::Copy; }
        core::OperationKind operator()(const MoveJob&) const { return core::OperationKind::Move; }
        core::OperationKind operator()(const TrashJob&) const { return core::OperationKind::MoveToTrash; }
        core::OperationKind operator()(const DeleteJob&) const { return core::OperationKind::DeletePermanently; }
        core::OperationKind operator()(const CreateJob& job) const
        {
            return job.what == CreateJob::What::Folders ? core::OperationKind::CreateFolder
                                                        : core::OperationKind::CreateFile;
        }
        core::OperationKind operator()(const RenameJob&) const { return core::OperationKind::Rename; }
        core::OperationKind operator()(const BoundJob& job) const { return job.kind; }
    };
    return std::visit(Kind {}, job);
}

std::vector<fs::path> job_folders(const Job& job)
{
    std::vector<fs::path> folders;
    // Keeps the first-seen order and drops repeats: moving "/a/x" and "/a/y" to "/b" gives "/b",
    // then "/a".
    auto add = [&](const fs::path& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    auto add_parents = [&](const std::vector<fs::path>& paths) {
        for (const auto& path : paths)
            if (auto parent = core::parent_of(path))
                add(*parent);
    };
    std::visit(
        [&](const auto& j) {
            using J = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<J, CopyJob> || std::is_same_v<J, MoveJob>) {
                add(j.destination);
                if constexpr (std::is_same_v<J, CopyJob>)
                    for (const auto& more : j.more_destinations)
                        add(more);
                // A copy leaves the source folders as they were, so only a move adds the sources'
                // parents.
                if constexpr (std::is_same_v<J, MoveJob>)
                    add_parents(j.sources);
            } else if constexpr (std::is_same_v<J, CreateJob>) {
                add_parents(j.entries);
            } else if constexpr (std::is_same_v<J, RenameJob>) {
                add_parents({ j.source });
            } else if constexpr (std::is_same_v<J, BoundJob>) {
                // The window refreshes the trees it bound the work to.
            } else {
                add_parents(j.sources);
            }
        },
        job);
    return folders;
}

base::Result<void> start_job(std::optional<RunningOperation>& slot, Job job, StartOptions options)
{
    if (slot)
        return base::fail(base::Error(std::string(wait_for_operation)));
    // Read now, because the job's contents are moved into the request below.
    auto kind = job_kind(job);
    auto [sender, receiver] = base::channel<core::OperationEvent>();
    auto cancel = core::new_cancel_flag();
    core::OperationWorker thread;
    if (auto* create = std::get_if<CreateJob>(&job)) {
        CreationRequest request { create->what == CreateJob::What::Folders ? CreateWhat::Folders : CreateWhat::Files,
                                  std::move(create->entries), std::move(sender), cancel, options.reply_limit,
                                  options.prepare_changes, options.wake, std::move(create->shown) };
        auto shared = std::make_shared<CreationRequest>(std::move(request));
        // The shared pointer keeps the lambda copyable while the request itself is moved out. It
        // can run only once, as exchange() leaves a null pointer behind.
        thread = core::run_on_worker([shared]() mutable { run_creation(std::move(*std::exchange(shared, nullptr))); });
    } else {
        // The visitor takes the job by non-const reference so that its paths and options can be
        // moved out. The return type is spelled out because the branches build different request
        // types.
        core::OperationWork work = std::visit(
            [](auto& j) -> core::OperationWork {
                using J = std::decay_t<decltype(j)>;
                if constexpr (std::is_same_v<J, CopyJob>)
                    return core::TransferRequest { core::OperationKind::Copy, std::move(j.sources),
                                                   std::move(j.destination), std::move(j.options), std::nullopt,
                                                   std::move(j.more_destinations) };
                else if constexpr (std::is_same_v<J, MoveJob>)
                    return core::TransferRequest { core::OperationKind::Move, std::move(j.sources),
                                                   std::move(j.destination), std::move(j.options),
                                                   std::move(j.new_name) };
                else if constexpr (std::is_same_v<J, BoundJob>)
                    return core::RemoteTransferRequest { j.kind, std::move(j.work), std::move(j.located) };
                else if constexpr (std::is_same_v<J, TrashJob>)
                    return core::RemovalRequest { core::RemovalMode::Trash, std::move(j.sources) };
                else if constexpr (std::is_same_v<J, DeleteJob>)
                    return core::RemovalRequest { core::RemovalMode::Permanently, std::move(j.sources) };
                else if constexpr (std::is_same_v<J, RenameJob>)
                    return core::RenameRequest { std::move(j.source), std::move(j.new_name) };
                else
                    return core::RemovalRequest {}; // creation took the branch above
            },
            job);
        // The sender goes with the request and none stays here, so the channel can disconnect when
        // the worker side lets go of it. pump_operation() relies on that to notice a worker that
        // ended without Finished.
        core::OperationRequest request(std::move(sender), std::move(work), cancel);
        request.reply_limit = options.reply_limit;
        request.ask_before_changes = options.prepare_changes;
        request.wake = options.wake;
        thread = core::start_operation_worker(std::move(request));
    }
    // The slot is filled only once a worker has been started; events sent before this wait in the
    // receiver. The flag stored here is the one the worker was given.
    slot.emplace(std::move(receiver), cancel, kind);
    slot->worker = WorkerThread(std::move(thread), cancel);
    return {};
}

DrainResult pump_operation(RunningOperation& operation, const QuestionHandlers& handlers, bool blocked)
{
    DrainResult out;
    // Progress is only remembered during the loop and applied once after it, so a long queue of
    // reports costs one update.
    std::optional<core::CopyProgress> newest;
    // Parked messages wait for the window, not for the channel.
    while (!operation.question && !operation.finished) {
        // Asked before the queue is read: a worker that sends its last message and goes
        // between the two would otherwise seem to have gone without it.
        bool gone = operation.events.disconnected();
        auto event = operation.events.try_recv();
        if (!event) {
            // The queue is empty and the sender was gone before that was seen, so no Finished can
            // still come. A failed end is put in its place, as the window would otherwise wait for
            // ever.
            if (gone) {
                operation.finished = core::Finished { core::FinishStatus::Failed, std::nullopt,
                                                      base::Error(std::string(stopped_unexpectedly)) };
            }
            break;
        }
        out.changed = true;
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, core::CopyProgress>) {
                    newest = std::move(e);
                } else if constexpr (std::is_same_v<E, core::Removed>) {
                    out.created_or_deleted.push_back(std::move(e));
                } else if constexpr (std::is_same_v<E, core::RelocatedWithData>) {
                    out.moved.push_back(std::move(e));
                } else if constexpr (std::is_same_v<E, core::RemovalQuery>) {
                    // The worker goes on once the query (and its reply sender) is gone.
                    if (handlers.removal)
                        handlers.removal(std::move(e));
                } else if constexpr (std::is_same_v<E, core::RelocationQuery>) {
                    if (handlers.relocation)
                        handlers.relocation(std::move(e));
                } else if constexpr (std::is_same_v<E, core::ConflictQuery>) {
                    // A cancelled operation gets its answer at once, so the worker isn't left
                    // waiting on a question the user no longer needs to see.
                    if (operation.cancel.is_set())
                        e.reply.send(core::ConflictAnswer::cancel());
                    else
                        operation.question = std::move(e);
                } else if constexpr (std::is_same_v<E, core::Finished>) {
                    // Parking the end also stops the loop, so nothing is read after it.
                    operation.finished = std::move(e);
                    operation.worker.mark_finished();
                } else if constexpr (std::is_same_v<E, core::CopyDone>) {
                    operation.skipped.insert(operation.skipped.end(), e.skipped.begin(), e.skipped.end());
                }
                // WillRelocate, Relocated: only a redraw.
            },
            *event);
    }
    if (newest)
        apply_progress(operation, *newest);
    if (!blocked) {
        if (operation.question && !operation.question_shown) {
            // Keeps later calls from opening the same question again; answer_question() resets it
            // for the next one.
            operation.question_shown = true;
            out.question_opened = true;
        }
        if (operation.finished) {
            out.outcome = std::move(operation.finished);
            // A moved-from optional still counts as filled, so without the reset the next call
            // would hand out the end a second time.
            operation.finished.reset();
            out.changed = true;
        }
    }
    return out;
}

void answer_question(RunningOperation& operation, core::ConflictAnswer answer)
{
    // With no question parked this does nothing, so closing one that was already answered has no
    // effect.
    if (!operation.question)
        return;
    // The answer must go out before the reset, which destroys the question together with its reply
    // sender.
    operation.question->reply.send(std::move(answer));
    operation.question.reset();
    operation.question_shown = false;
}

void close_question(RunningOperation& operation) { answer_question(operation, core::ConflictAnswer::cancel()); }

} // namespace app::operations
