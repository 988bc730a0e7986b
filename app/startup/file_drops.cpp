/*
 * Turns drops on the panels into copy or move jobs, or into rows of a Temporary Panel. A drop
 * target or drag carries a view id, a row index and a generation, and is first resolved against
 * the current listing into locations. The two transfer drops check that the window takes drops,
 * collect their sources and meet in start_drop_transfer, which picks an archive, move or copy job.
 * A drop on a Temporary Panel passes its references on and starts no job.
 */
#include "app/startup/file_drops.hpp"

#include <sys/stat.h>

#include "app/operations/drops.hpp"
#include "app/startup/archive_operations.hpp"
#include "app/startup/file_operations.hpp"
#include "app/startup/ostrel.hpp"
#include "app/startup/temporary_panels.hpp"

namespace app::startup {

namespace fs = std::filesystem;

namespace {

bool drop_accepted(const Ostrel& ostrel)
{
    // A notice still in the list blocks drops just as the URL prompt or a modal does.
    bool overlay = ostrel.url_prompt_open || ostrel.modal.surface.state.has_value() || !ostrel.notices.empty();
    return operations::drop_accepted(overlay, ostrel.operation.has_value());
}

// Starts the copy or move of the sources into the destination; an archive on either side
// goes through the archive routes.
void start_drop_transfer(Ostrel& ostrel, std::vector<panels::PanelLocation> sources,
                         const panels::PanelLocation& destination, gui::Modifiers modifiers, gui::Window& window)
{
    if (sources.empty())
        return;
    bool move = operations::drop_mode(modifiers.shift) == operations::DropMode::Move;
    core::CopyOptions options;
    // Tested before the local case: the check below turns away whatever is not local with a notice
    // about remote folders.
    if (transfer_involves_archive(sources, destination)) {
        (void)start_file_operation(ostrel, window, archive_transfer_job(std::move(sources), destination, move, options));
        return;
    }
    const auto* folder = destination.as_local();
    std::vector<fs::path> paths;
    for (const auto& source : sources)
        if (const auto* local = source.as_local())
            paths.push_back(local->path);
    // All or nothing: `paths` holds just the local sources, so three sources with one remote give
    // 2 against 3, and none of them is transferred.
    if (!folder || paths.size() != sources.size()) {
        ostrel.push_notice({ "Could Not Transfer Files", "Copying and moving with remote folders is not available yet." },
            "Could Not Transfer Files");
        return;
    }
    operations::Job job = move ? operations::Job(operations::MoveJob { std::move(paths), folder->path, options })
                               : operations::Job(operations::CopyJob { std::move(paths), folder->path, options });
    (void)start_file_operation(ostrel, window, std::move(job));
}

} // namespace

std::optional<panels::PanelLocation> file_drop_target_location(Ostrel& ostrel, const panel_view::FileDropTarget& target)
{
    const panels::FolderView* view = ostrel.panes.find_folder_view(target.view_id);
    // A row index has meaning only within the listing it was taken from; after a new listing the
    // same number could name another entry.
    if (!view || view->generation != target.generation)
        return std::nullopt;
    if (target.row && target.into_folder) {
        if (*target.row >= view->entries->size())
            return std::nullopt;
        return (*view->entries)[*target.row].location;
    }
    return view->location;
}

std::optional<std::vector<panels::Reference>> file_drag_references(Ostrel& ostrel, const panel_view::FileDrag& drag)
{
    const panels::FolderView* view = ostrel.panes.find_folder_view(drag.view_id);
    if (!view || view->generation != drag.generation || drag.index >= view->entries->size())
        return std::nullopt;
    const auto& entries = *view->entries;
    std::vector<panels::Reference> out;
    // With a and b marked, a drag from a yields both, while a drag from the unmarked c yields c
    // alone. The parent row is never included, so dragging it unmarked gives an empty list, not
    // nullopt.
    if (view->marked.contains(entries[drag.index].name)) {
        for (const panels::FolderEntry& entry : entries)
            if (!entry.parent && view->marked.contains(entry.name))
                out.push_back({ entry.location, entry.directory });
    } else if (!entries[drag.index].parent) {
        out.push_back({ entries[drag.index].location, entries[drag.index].directory });
    }
    return out;
}

std::vector<panels::Reference> external_references(const std::vector<fs::path>& paths)
{
    std::vector<panels::Reference> out;
    for (const fs::path& path : paths) {
        // A path that ends in a slash, such as /home/, has no filename and is skipped, as is the
        // root itself.
        if (path.empty() || !path.is_absolute() || !path.has_filename())
            continue;
        panels::PanelLocation location = panels::PanelLocation::local(path);
        if (std::any_of(out.begin(), out.end(), [&](const panels::Reference& r) { return r.location == location; }))
            continue;
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a directory. A path whose
        // stat fails stays in the list as a non-directory.
        out.push_back({ std::move(location), ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) });
    }
    return out;
}

void drop_file_drag(Ostrel& ostrel, const panel_view::FileDrag& drag, const panels::PanelLocation& destination,
                    gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!drop_accepted(ostrel))
        return;
    auto references = file_drag_references(ostrel, drag);
    if (!references || references->empty())
        return;
    std::vector<panels::PanelLocation> sources;
    // One match cancels the whole drop: with /a/x and /b/y dragged onto /b, /a/x stays where it is
    // too. Nothing has been started at this point.
    for (const panels::Reference& reference : *references) {
        // A drop on the folder the entries are in, or on one of the dragged folders, does nothing.
        if (reference.location.parent() == destination || reference.location == destination)
            return;
        sources.push_back(reference.location);
    }
    start_drop_transfer(ostrel, std::move(sources), destination, modifiers, window);
    // Also reached when the transfer ended in a notice instead of a job.
    cx.notify();
}

void drop_external_paths(Ostrel& ostrel, const std::vector<fs::path>& paths, const panels::PanelLocation& destination,
                         gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!drop_accepted(ostrel))
        return;
    const auto* folder = destination.as_local();
    // A destination that is not local is passed as an empty path. What gets transferred is the
    // source list of the result, not `paths`.
    auto drop = operations::external_drop(paths, folder ? folder->path.path() : fs::path());
    if (!drop)
        return;
    std::vector<panels::PanelLocation> sources;
    for (const fs::path& path : drop->sources)
        sources.push_back(panels::PanelLocation::local(path));
    start_drop_transfer(ostrel, std::move(sources), destination, modifiers, window);
    cx.notify();
}

// Takes no modifiers, so Shift makes no difference here.
void drop_on_temporary_panel(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                             gui::Context<Ostrel>& cx)
{
    if (!drop_accepted(ostrel) || references.empty())
        return;
    temporary_panel_rows(ostrel, side, references, cx);
}

} // namespace app::startup
