/*
 * Carries the window's one file operation from start to result. A job gets its start options and
 * goes to the job layer, which keeps the running operation in `ostrel.operation`; cancelling it
 * and answering or closing its question act on that slot and do nothing while it is empty. After a
 * success the reveal functions begin with the active pane and bring the result into view.
 */
#include "app/window/operations/operations.hpp"

#include "app/window/core/room_hooks.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/operations/hooks.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/operations/operation_results.hpp"
#include "core/paths.hpp"

namespace app::window {

base::Result<void> start_window_job(Ostrel& ostrel, gui::Window& window, operations::Job job)
{
    operations::StartOptions options;
    options.wake = frame_waker(window, ostrel.wake_queued);
    // This has to look at `job` before the next statement moves it away.
    options.prepare_changes = room_hooks<OperationsHooks>().prepares_for(ostrel, job);
    return operations::start_job(ostrel.operation, std::move(job), std::move(options));
}

bool start_file_operation(Ostrel& ostrel, gui::Window& window, operations::Job job)
{
    auto started = start_window_job(ostrel, window, std::move(job));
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

void reveal_operation_result(Ostrel& ostrel, core::OperationKind kind, const std::filesystem::path& path,
                             gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    if (kind == core::OperationKind::CreateFolder) {
        ostrel.navigate_folder(pane, panels::PanelLocation::local(path), cx);
        return;
    }
    // The other overload may choose the other pane, so the editor below opens in the pane it
    // returns, not in the active one.
    pane = reveal_operation_result(ostrel, kind, panels::PanelLocation::local(path), cx);
    // A file is created to be written: it opens for editing in the pane that shows it.
    std::error_code ec;
    // With the error code, a file that has vanished or cannot be read makes the test false instead
    // of throwing, and no editor opens.
    if (kind == core::OperationKind::CreateFile && std::filesystem::is_regular_file(path, ec))
        room_parts().open_editor_file(ostrel, pane, path, false, window, cx);
}

std::size_t reveal_operation_result(Ostrel& ostrel, core::OperationKind kind, const panels::PanelLocation& location,
                                    gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    auto parent = location.parent();
    auto name = location.file_name();
    if (!parent || !name)
        return pane;
    const panels::PanelLocation& target = *parent;
    auto shows = [&](std::size_t p) {
        const panels::FolderView* view = ostrel.pane_folder_view(p);
        return view && view->location == target;
    };
    // The panes are numbered 0 and 1, so `1 - pane` is the other one. A move into /b with pane 0
    // active on /a and pane 1 on /b picks pane 1 and needs no navigation; when both show /b, pane
    // 0 is kept.
    if (kind == core::OperationKind::Move && !shows(pane) && shows(1 - pane))
        pane = 1 - pane;
    if (!shows(pane))
        ostrel.navigate_folder(pane, target, cx);
    // Looked up again after the navigation, so the cursor name goes to the view the pane has now.
    if (panels::FolderView* view = ostrel.pane_folder_view(pane)) {
        // The cursor lands on the new entry when the listing arrives.
        view->cursor_name = *name;
        view->top_name.reset();
    }
    return pane;
}

} // namespace app::window
