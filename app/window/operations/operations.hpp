// The window's entry points for file operations: the commands (F5, F6, F7, F8,
// Shift+Delete, Create File) start a job here, the progress dialog cancels it, the
// conflict question answers it. The job's channel wakes a frame body on every message,
// so its questions are answered when they arrive, not on the next timed frame.
#pragma once

#include "app/operations/jobs.hpp"
#include "gui/context.hpp"

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

// Starts `job` as the window's operation; while one runs, shows "Wait for the current
// operation to finish" and returns false.
bool start_file_operation(Ostrel& ostrel, gui::Window& window, operations::Job job);
// The same, handing the refusal back (a prompt shows it and stays open).
base::Result<void> start_window_job(Ostrel& ostrel, gui::Window& window, operations::Job job);

// The progress dialog's Cancel: sets the running operation's cancel flag.
void cancel_file_operation(Ostrel& ostrel);

// The conflict question's choice; closing the question in any way is `close_operation_question`.
void answer_operation_question(Ostrel& ostrel, core::ConflictAnswer answer);
void close_operation_question(Ostrel& ostrel);

// After a successful operation: the pane shows the result. Create Folder opens the new
// folder in the active pane; every other kind shows the parent of `path` with the cursor
// on it (a move prefers the other pane when only that one shows the parent already); a
// created file opens in the editor.
void reveal_operation_result(Ostrel& ostrel, core::OperationKind kind, const std::filesystem::path& path,
                             gui::Window& window, gui::Context<Ostrel>& cx);
// The same for an entry named by its panel location (a transfer across trees); answers the
// pane that shows it.
std::size_t reveal_operation_result(Ostrel& ostrel, core::OperationKind kind, const panels::PanelLocation& location,
                                    gui::Context<Ostrel>& cx);

} // namespace app::window
