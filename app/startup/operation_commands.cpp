/*
 * Carries out the open, copy, move and trash commands for the active pane. The last three collect
 * local paths, show a notice when these cannot be had, do nothing for an empty list, and otherwise
 * pass a job to `start_file_operation`, redrawing only if it started. Opening a local file follows
 * `decide_activation`: the desktop opener takes it, a notice says why it stays closed, or the pane
 * activates the entry itself.
 */
#include "app/startup/operation_commands.hpp"

#include "app/commands/file_commands.hpp"
#include "app/operations/opening.hpp"
#include "app/startup/file_operations.hpp"
#include "app/startup/key_handling.hpp"
#include "app/startup/ostrel.hpp"

namespace app::startup {

namespace fs = std::filesystem;

namespace {

// The local paths of the command's entries in the active pane; none when one is not local.
std::optional<std::vector<fs::path>> local_sources(Ostrel& ostrel, std::size_t pane)
{
    const panels::FolderView* view = ostrel.pane_folder_view(pane);
    if (!view)
        return std::nullopt;
    std::vector<fs::path> sources;
    for (const panels::FolderEntry& entry : commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent)) {
        const auto* local = entry.location.as_local();
        // One entry that is not local voids the whole list, so a command does not act on part of a
        // selection: two local files and one in an archive give none, not two paths.
        if (!local)
            return std::nullopt;
        sources.push_back(local->path);
    }
    return sources;
}

std::optional<fs::path> opposite_folder(Ostrel& ostrel, std::size_t pane)
{
    // `1 - pane` is the other index, 1 for 0 and 0 for 1. A pane without a folder view gives none,
    // just like a folder that is not local.
    const panels::FolderView* view = ostrel.pane_folder_view(1 - pane);
    const auto* local = view ? view->location.as_local() : nullptr;
    if (!local)
        return std::nullopt;
    return local->path;
}

void transfer(commands::CommandHost& h, std::string_view title, bool move)
{
    HostWindow host = host_window(h);
    std::size_t pane = host.ostrel.panes.layout.active_pane;
    auto sources = local_sources(host.ostrel, pane);
    auto destination = opposite_folder(host.ostrel, pane);
    // This comes before the empty test because `sources` may be dereferenced only once it is known
    // to hold a list.
    if (!sources || !destination) {
        h.show_notice(std::string(title), "Copying and moving between archives or remote folders is not available yet.");
        return;
    }
    if (sources->empty())
        return;
    core::CopyOptions options;
    // Each branch is wrapped in `Job` to give the conditional one type. Only the chosen branch
    // runs, so the sources are moved once.
    operations::Job job = move ? operations::Job(operations::MoveJob { std::move(*sources), *destination, options })
                               : operations::Job(operations::CopyJob { std::move(*sources), *destination, options });
    if (start_file_operation(host.ostrel, host.window, std::move(job)))
        h.redraw();
}

operations::DesktopOpener& desktop_opener()
{
    // Built on first use and shared by the whole process; `use_desktop_opener` replaces it by
    // assigning through the returned reference.
    static operations::DesktopOpener opener;
    return opener;
}

void activate(commands::CommandHost& h)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    std::size_t pane = o.panes.layout.active_pane;
    const panels::FolderView* view = o.pane_folder_view(pane);
    // The bound check also covers an empty listing, where cursor 0 >= size 0 returns before the
    // entry is indexed.
    if (!view || view->cursor >= view->entries->size())
        return;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    const auto* local = entry.location.as_local();
    if (entry.directory || entry.parent || !local) {
        o.activate_entry(pane, host.cx);
        return;
    }
    if (!hand_file_to_desktop(h, entry.name, local->path, entry.mode))
        o.activate_entry(pane, host.cx);
}

} // namespace

bool hand_file_to_desktop(commands::CommandHost& h, const std::string& name, const fs::path& path, std::uint32_t mode)
{
    HostWindow host = host_window(h);
    operations::ActivatedEntry activated { name, path, true, false, mode };
    operations::ActivationInputs inputs;
    inputs.confirm_run_programs = host.ostrel.settings.settings.confirm_run_programs;
    inputs.safe_name = name;
    auto decision = operations::decide_activation(activated, inputs);
    // True means the request is dealt with, even after Ask, where nothing was opened, so
    // `activate` does not go on to open the entry in the pane.
    switch (decision.kind) {
    case operations::Activation::Kind::HandToDesktop:
        desktop_opener().open(path);
        return true;
    case operations::Activation::Kind::Ask:
        h.show_notice(decision.title, decision.message + "\nConfirming is not available yet, so the file was not opened.");
        return true;
    default:
        return false;
    }
}

void use_desktop_opener(operations::DesktopOpener opener) { desktop_opener() = std::move(opener); }

void fill_operation_entry_points(commands::EntryPoints& entries)
{
    entries.set("open", activate);
    entries.set("copy", [](commands::CommandHost& h) { transfer(h, "Copy to Opposite Panel", false); });
    entries.set("move", [](commands::CommandHost& h) { transfer(h, "Move to Opposite Panel", true); });
    entries.set("trash", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        auto sources = local_sources(host.ostrel, host.ostrel.panes.layout.active_pane);
        // Trash has no destination, so what the opposite pane shows plays no part here.
        if (!sources) {
            h.show_notice("Move to Trash", "Only local entries can be moved to the trash for now.");
            return;
        }
        if (sources->empty())
            return;
        if (start_file_operation(host.ostrel, host.window, operations::TrashJob { std::move(*sources) }))
            h.redraw();
    });
}

} // namespace app::startup
