/*
 * Turns what a worker sends over its channel into window state and, at the end, into a status text
 * or a notice. drain_operation_events moves events into a DrainResult and updates the
 * RunningOperation itself for progress, skipped paths and an open question. The outcome it returns
 * then goes to report_outcome together with the cancel flag and the skipped list. WorkerThread
 * decides from its finished mark whether letting go of the thread joins or detaches it.
 * FolderReloads stands apart and depends only on the times its caller passes in.
 */
#include "app/operations/operation_results.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include "core/file_data.hpp"

namespace app::operations {

// 1536 gives "1.5 K" and 1023 stays "1023". The first division happens before the loop, so unit 0
// already means K; the loop stops at P, and larger values just grow in front of it.
std::string format_size(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes);
    static constexpr const char* units[] = { "K", "M", "G", "T", "P" };
    double value = double(bytes);
    std::size_t unit = 0;
    value /= 1024;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

// The thread held so far is released first, while its own cancel flag and finished mark are still
// in place; overwriting them earlier would cancel or join by the new worker's state. The move
// constructor also comes through here, starting from default members.
WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept
{
    if (this != &other) {
        release();
        m_thread = std::move(other.m_thread);
        m_cancel = other.m_cancel;
        m_finished = other.m_finished;
    }
    return *this;
}

void WorkerThread::release()
{
    if (!m_thread.joinable())
        return;
    // Joining blocks the caller, so it is done only after mark_finished. Otherwise the flag is set
    // before detaching, since the thread cannot be reached through this object afterwards.
    if (m_finished) {
        m_thread.join();
        return;
    }
    m_cancel.set();
    m_thread.detach();
}

void apply_progress(RunningOperation& operation, const core::CopyProgress& progress)
{
    if (progress.total_bytes > 0) {
        operation.determinate = true;
        operation.fraction = std::min(1.0, double(progress.bytes_done) / double(progress.total_bytes));
    } else if (progress.total_files > 0) {
        operation.determinate = true;
        operation.fraction = std::min(1.0, double(progress.files_done) / double(progress.total_files));
    } else {
        operation.determinate = false;
    }
    // Parts without data are left out, so the line may read "3 / 10 files · 1.5 K / 4.0 K · a.txt"
    // or just the name.
    std::vector<std::string> parts;
    if (progress.total_files > 0)
        parts.push_back(fmt::format("{} / {} files", progress.files_done, progress.total_files));
    if (progress.total_bytes > 0)
        parts.push_back(format_size(progress.bytes_done) + " / " + format_size(progress.total_bytes));
    if (!progress.name.empty())
        parts.push_back(progress.name);
    operation.detail = fmt::format("{}", fmt::join(parts, " · "));
}

DrainResult drain_operation_events(RunningOperation& operation, bool blocked, std::size_t limit)
{
    DrainResult out;
    if (blocked || operation.question)
        return out;
    for (std::size_t received = 0; received < limit; ++received) {
        // Asked before the queue is read, as in `pump_operation`.
        bool gone = operation.events.disconnected();
        auto event = operation.events.try_recv();
        if (!event) {
            // An empty queue with no sender left gives this failure on each call, so a caller must
            // stop draining once it has an outcome.
            if (gone)
                out.outcome = core::Finished { core::FinishStatus::Failed, std::nullopt,
                                               base::Error(std::string(stopped_unexpectedly)) };
            return out;
        }
        out.changed = true;
        bool stop = false;
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, core::CopyProgress>) {
                    apply_progress(operation, e);
                } else if constexpr (std::is_same_v<E, core::Removed>) {
                    out.created_or_deleted.push_back(std::move(e));
                } else if constexpr (std::is_same_v<E, core::RelocatedWithData>) {
                    out.moved.push_back(std::move(e));
                } else if constexpr (std::is_same_v<E, core::RemovalQuery>) {
                    // Stopping here leaves later events in the queue until the caller has dealt
                    // with the request; the same holds for the rename request below.
                    out.prepare_create_or_delete = std::move(e);
                    stop = true;
                } else if constexpr (std::is_same_v<E, core::RelocationQuery>) {
                    out.prepare_rename = std::move(e);
                    stop = true;
                } else if constexpr (std::is_same_v<E, core::ConflictQuery>) {
                    if (operation.cancel.is_set()) {
                        // Answered at once: the worker is stopping anyway.
                        e.reply.send(core::ConflictAnswer::cancel());
                    } else {
                        // While the question is held here, the check at the top makes further
                        // calls return at once; it has to be cleared for events to flow again.
                        operation.question = std::move(e);
                        out.question_opened = true;
                        stop = true;
                    }
                } else if constexpr (std::is_same_v<E, core::Finished>) {
                    out.outcome = std::move(e);
                    stop = true;
                } else if constexpr (std::is_same_v<E, core::CopyDone>) {
                    // Appended, so several CopyDone events in one operation add up to a single
                    // list.
                    operation.skipped.insert(operation.skipped.end(), e.skipped.begin(), e.skipped.end());
                }
                // WillRelocate, Relocated: only a redraw.
            },
            *event);
        if (stop)
            return out;
    }
    return out;
}

namespace {

std::string completed_text(const std::vector<std::filesystem::path>& skipped)
{
    if (skipped.empty())
        return std::string(completed_status);
    constexpr std::size_t named = 3;
    std::vector<std::string> names;
    // With five skipped entries the first three are named and " and 2 more" follows. File names
    // can hold bytes that are not UTF-8, hence the lossy conversion for display.
    for (std::size_t i = 0; i < skipped.size() && i < named; ++i)
        names.push_back(base::utf8::lossy(skipped[i].filename().native()));
    std::string list = fmt::format("{}", fmt::join(names, ", "));
    if (skipped.size() > named)
        list += fmt::format(" and {} more", skipped.size() - named);
    return fmt::format("{}. Skipped {} {} already {}: {}", completed_status, skipped.size(),
                       skipped.size() == 1 ? "entry that" : "entries that", skipped.size() == 1 ? "exists" : "exist", list);
}

} // namespace

OutcomeReport report_outcome(core::OperationKind kind, const core::Finished& finished, bool cancel_flag_set,
                             const std::vector<std::filesystem::path>& skipped)
{
    OutcomeReport report;
    switch (finished.status) {
    case core::FinishStatus::Cancelled:
        report.status_text = std::string(cancelled_status);
        return report;
    case core::FinishStatus::Failed: {
        base::Error error = finished.error.value_or(base::Error(std::string(stopped_unexpectedly)));
        // Both conditions are needed: a cancelled error without the flag set was not asked for by
        // the user and is shown as a failure.
        if (error.is_cancelled() && cancel_flag_set) {
            report.status_text = std::string(cancelled_status);
            return report;
        }
        auto built = notices::build_error_notice(fmt::format("{} Failed", core::operation_kind_title(kind)), error);
        report.notice = std::move(built.notice);
        return report;
    }
    case core::FinishStatus::Succeeded:
    case core::FinishStatus::SucceededWithPath:
        // Work that completed although cancel was requested is still reported as cancelled, and
        // nothing is revealed.
        if (cancel_flag_set) {
            report.status_text = std::string(cancelled_status);
            return report;
        }
        report.status_text = completed_text(skipped);
        report.reveal = finished.path;
        // The pointer form of any_cast gives null for an empty or differently typed value instead
        // of throwing, so reveal_location is then left unset.
        if (const auto* location = std::any_cast<panels::PanelLocation>(&finished.location))
            report.reveal_location = *location;
        return report;
    }
    return report;
}

std::vector<notices::Notice> take_kept_aside_notices()
{
    std::vector<notices::Notice> told;
    for (const core::KeptAside& kept : core::take_kept_asides())
        told.push_back({ std::string(kept_aside_title),
            fmt::format("An entry set aside by an interrupted move could not be put back as '{}' and "
                        "was kept at '{}'",
                kept.name, kept.path.string()) });
    return told;
}

std::vector<std::uint64_t> FolderReloads::take_due(Time now)
{
    std::vector<std::uint64_t> due;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        // The comparison is strict, so a request exactly 100 ms old waits for the next call.
        // Requests at 0 and 80 ms count from 0. Erasing returns the next iterator, which keeps the
        // walk valid, and a later request for the same tab starts a new delay.
        if (now - it->second > delay) {
            due.push_back(it->first);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

} // namespace app::operations
