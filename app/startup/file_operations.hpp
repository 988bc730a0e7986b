// The window's entry points for file operations: the commands (F5, F6, F7, F8,
// Shift+Delete, Create File) start a job here, the progress dialog cancels it, the
// conflict question answers it. The job's channel wakes a frame body on every message,
// so its questions are answered when they arrive, not on the next timed frame.
#pragma once

#include "app/operations/jobs.hpp"

namespace gui {
class Window;
}

namespace app::startup {

class Ostrel;

// Starts `job` as the window's operation; while one runs, shows "Wait for the current
// operation to finish" and returns false.
bool start_file_operation(Ostrel& ostrel, gui::Window& window, operations::Job job);

// The progress dialog's Cancel: sets the running operation's cancel flag.
void cancel_file_operation(Ostrel& ostrel);

// The conflict question's choice; closing the question in any way is `close_operation_question`.
void answer_operation_question(Ostrel& ostrel, core::ConflictAnswer answer);
void close_operation_question(Ostrel& ostrel);

} // namespace app::startup
