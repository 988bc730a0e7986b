/*
 * Starts a window's file operation and passes the dialogs' cancel, answer and close requests on to
 * it through `ostrel.operation`. A failed start hands the error's message to the window and gives
 * false; with no operation present, the other three calls do nothing.
 */
#include "app/startup/file_operations.hpp"

#include "app/startup/frame.hpp"
#include "app/startup/ostrel.hpp"

namespace app::startup {

bool start_file_operation(Ostrel& ostrel, gui::Window& window, operations::Job job)
{
    operations::StartOptions options;
    options.wake = frame_waker(window, ostrel.wake_queued);
    auto started = operations::start_job(ostrel.operation, std::move(job), std::move(options));
    if (!started) {
        ostrel.show_error_string(started.error().message());
        return false;
    }
    return true;
}

void cancel_file_operation(Ostrel& ostrel)
{
    if (ostrel.operation)
        ostrel.operation->cancel.set();
}

void answer_operation_question(Ostrel& ostrel, core::ConflictAnswer answer)
{
    if (ostrel.operation)
        operations::answer_question(*ostrel.operation, std::move(answer));
}

void close_operation_question(Ostrel& ostrel)
{
    if (ostrel.operation)
        operations::close_question(*ostrel.operation);
}

} // namespace app::startup
