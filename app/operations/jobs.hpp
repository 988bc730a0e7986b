// Starting the file operations a user runs on marked entries (copy, move, new folder,
// new file, trash, delete) and taking their events on the UI thread. The worker wakes
// the window right after a question or its end, so questions are answered when they
// arrive (the worker never waits a frame per entry); progress and change reports wait
// for the window's next frame and are folded to the newest report there. Only a
// conflict question waits for the user. No UI here; app/chrome draws the progress and
// app/dialogs asks the conflict.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/operations/operation_results.hpp"
#include "base/result.hpp"
#include "core/copy_options.hpp"
#include "core/operations.hpp"

namespace app::operations {

// F5: `sources` into the folder `destination`.
struct CopyJob {
    std::vector<std::filesystem::path> sources;
    std::filesystem::path destination;
    core::CopyOptions options;
    // Further folders that receive the same copy (several destinations at once).
    std::vector<std::filesystem::path> more_destinations {};
};
// F6: the same, moving.
struct MoveJob {
    std::vector<std::filesystem::path> sources;
    std::filesystem::path destination;
    core::CopyOptions options;
    // Shift+F6 to a name in another folder: the single source's name there.
    std::optional<std::string> new_name {};
};
// F8 and Shift+Delete.
struct TrashJob {
    std::vector<std::filesystem::path> sources;
};
struct DeleteJob {
    std::vector<std::filesystem::path> sources;
};
// F7 and Create File: the full paths of the new entries below the panel's folder, in
// the order typed (nested names such as a/b/c allowed).
struct CreateJob {
    enum class What : std::uint8_t { Folders, Files };
    What what { What::Folders };
    std::vector<std::filesystem::path> entries;
    // The folder the names were typed in: it must still be there, and it (and what is above
    // it) is never made again.
    std::optional<std::filesystem::path> shown {};
};

// F2: one entry gets a new name in its own folder.
struct RenameJob {
    std::filesystem::path source;
    std::string new_name;
};

// Work the window bound to trees this folder does not know (the inside of archives): the
// worker runs it with the operation's cancel flag, progress sink and conflict question,
// and reports its end like any other job.
struct BoundJob {
    core::OperationKind kind { core::OperationKind::Copy };
    core::RemoteTransfer work;
    // In place of `work`: one that names the entry it made, which the window selects.
    core::LocatedTransfer located {};
};

using Job = std::variant<CopyJob, MoveJob, TrashJob, DeleteJob, CreateJob, RenameJob, BoundJob>;

core::OperationKind job_kind(const Job& job);

// The folders whose listings the job changes: the destination and the sources' parents.
std::vector<std::filesystem::path> job_folders(const Job& job);

inline constexpr std::string_view wait_for_operation = "Wait for the current operation to finish";

struct StartOptions {
    // Called on the worker's thread after a question and after the end; the window runs
    // its pump on the UI thread from there (and on every frame for the rest).
    std::function<void()> wake;
    std::chrono::milliseconds reply_limit { core::reply_wait_limit };
    // Whether the window answers preparation questions with something (its language
    // connections prepare for changes). Without, the worker asks none: an answer with
    // no items would cost each entry a round trip to the UI thread for nothing.
    bool prepare_changes { false };
};

// Starts the job's worker and puts it into `slot`; refused with "Wait for the current
// operation to finish" while the slot holds a running operation.
base::Result<void> start_job(std::optional<RunningOperation>& slot, Job job, StartOptions options = {});

// How the window answers the preparation questions. Each handler takes the question,
// sends its items on the reply channel (or hands the sender to whoever answers, such as
// a language connection) and lets it go; the worker goes on once every copy of the
// sender is gone. Without a handler the question is answered with no items at once.
struct QuestionHandlers {
    std::function<void(core::RemovalQuery)> removal;
    std::function<void(core::RelocationQuery)> relocation;
};

// Takes every message waiting on the operation's channel. Preparation questions are
// answered there and then (even while `blocked`); progress is applied once, newest
// wins; a conflict question is parked in `operation.question` (answered Cancel at once
// when the operation is being cancelled); the end is parked in `operation.finished`.
// While `blocked` (a notice or modal is up) neither the question nor the end is handed
// on: the result's `question_opened` and `outcome` stay empty until a call unblocked.
DrainResult pump_operation(RunningOperation& operation, const QuestionHandlers& handlers, bool blocked);

// The user's answer to the parked conflict question.
void answer_question(RunningOperation& operation, core::ConflictAnswer answer);
// Closing the question in any way (Escape, the close button, the backdrop) is Cancel.
void close_question(RunningOperation& operation);

} // namespace app::operations
