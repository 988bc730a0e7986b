/*
 * Tracks one folder count per window record and turns its reports into the text the file panel
 * shows. `view` on a folder records a job and starts a detached thread, whose reports come back as
 * app events and are matched by id against the shared FolderSizes record. Progress updates the
 * running job, a result moves its total into the cache and may leave a watch, and a later change
 * report marks that cached size incomplete. Register these entry points after the handler that
 * should stay as the fallback for `view`.
 */
#include "app/window/operations/folder_sizes.hpp"

#include <thread>

#include "app/operations/operation_results.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/app_event_relay.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/archives.hpp"

namespace app::window {

void start_folder_size(Ostrel& ostrel, const panels::PanelLocation& location, gui::Window&)
{
    FolderSizes& sizes = ostrel.folder_sizes;
    if (sizes.job && sizes.job->location == location)
        return;
    // The thread of the old job is detached, so its flag is the one way left to stop it; it has to
    // be set before the record is dropped. Nothing is cached for the replaced folder here, unlike
    // in cancel_folder_size.
    if (sizes.job)
        sizes.job->cancel.set();
    sizes.job.reset();
    FolderSizes::Job job { location, core::new_cancel_flag(), sizes.next_id++ };
    archives::FolderSizeRequest request { location };
    // No question mid-count: archives use remembered passwords only.
    request.context = window_archive_context().clone();
    request.context.may_prompt = false;
    request.cancel = job.cancel;
    request.request = job.id;
    request.events = app_event_relay<archives::FolderSizeEvent>(ostrel.app_event_sender(), [](archives::FolderSizeEvent event) {
        return AppEvent { AppEventKind::FolderSizeScanned, FolderSizeScanned { std::move(event) } };
    });
    // Recorded before the thread starts, so that even the first report finds a job with its id.
    sizes.job = std::move(job);
    // One thread per job; the window keeps only the flag and the job id.
    std::thread([request = std::move(request)]() mutable { archives::scan_folder_size(std::move(request)); }).detach();
}

bool cancel_folder_size(FolderSizes& sizes)
{
    if (!sizes.job)
        return false;
    sizes.job->cancel.set();
    sizes.cache[sizes.job->location] = { sizes.job->counted, true };
    sizes.job.reset();
    return true;
}

bool apply_folder_size_event(FolderSizes& sizes, archives::FolderSizeEvent event)
{
    if (auto* progress = std::get_if<archives::FolderSizeProgress>(&event)) {
        // With job 3 replaced by job 4, a late progress report for 3 differs from the current id
        // and changes nothing.
        if (!sizes.job || sizes.job->id != progress->request)
            return false;
        sizes.job->counted = progress->total;
        return true;
    }
    if (auto* result = std::get_if<archives::FolderSizeResult>(&event)) {
        if (!sizes.job || sizes.job->id != result->request)
            return false;
        // No total means the count failed or was cancelled. The watch is filed under the job id
        // because the job itself is gone after this branch, and a change report carries only that
        // id.
        if (result->total) {
            sizes.cache[sizes.job->location] = { *result->total, false };
            if (result->watch)
                sizes.watched.insert_or_assign(result->request, FolderSizes::Watched { sizes.job->location, std::move(result->watch) });
        } else if (!sizes.job->cancel.is_set()) {
            // A count that failed part way shows what it reached, marked as incomplete.
            sizes.cache[sizes.job->location] = { sizes.job->counted, true };
        }
        sizes.job.reset();
        return true;
    }
    if (auto* change = std::get_if<archives::FolderSizeChanged>(&event)) {
        auto watched = sizes.watched.find(change->request);
        if (watched == sizes.watched.end())
            return false;
        if (auto cached = sizes.cache.find(watched->second.location); cached != sizes.cache.end())
            cached->second.incomplete = true;
        // One change is enough to make the size doubtful, so the watch goes with it and further
        // reports for this id return false.
        sizes.watched.erase(watched);
        return true;
    }
    return false;
}

void handle_folder_size_scanned(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (auto* scanned = std::any_cast<FolderSizeScanned>(&payload); scanned && apply_folder_size_event(ostrel.folder_sizes, std::move(scanned->event)))
        cx.notify();
}

void fill_folder_size_entry_points(commands::EntryPoints& entries)
{
    const commands::CommandHandler* found = entries.find("view");
    commands::CommandHandler earlier = found ? *found : commands::CommandHandler {};
    entries.set("view", [earlier](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        const panels::FolderView* view = host.ostrel.pane_folder_view(host.ostrel.panes.layout.active_pane);
        if (view && view->cursor < view->entries->size()) {
            const panels::FolderEntry& entry = (*view->entries)[view->cursor];
            if (entry.directory && !entry.parent) {
                start_folder_size(host.ostrel, entry.location, host.window);
                h.redraw();
                return;
            }
        }
        if (earlier)
            earlier(h);
    });
}

std::optional<std::string> folder_size_text(const FolderSizes& sizes, const panels::FolderEntry& entry)
{
    // The running job comes before the cache, so a recount shows its progress instead of the older
    // size.
    if (sizes.job && sizes.job->location == entry.location)
        return "Scanning… · " + operations::format_size(sizes.job->counted);
    auto cached = sizes.cache.find(entry.location);
    if (cached == sizes.cache.end())
        return std::nullopt;
    return (cached->second.incomplete ? "~" : "") + operations::format_size(cached->second.size);
}

} // namespace app::window
