/*
 * Connects the window's file commands to prompts, dialogs and the desktop opener. A handler finds
 * the active pane's folder view, takes the entries it concerns and usually opens a prompt whose
 * action carries the kind, the targets and a flag, so the file work waits for the answer. Opening
 * a file differs: a decision picks between browsing it as an archive, handing it to the desktop,
 * asking first, or leaving it to the pane. The desktop opener is a single object shared by the
 * whole process, and its failures return to the window as app events.
 */
#include "app/window/operations/operation_commands.hpp"

#include "app/commands/file_commands.hpp"
#include "app/operations/opening.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/prompts.hpp"

namespace app::window {

namespace {

// F5, Shift+F5, F6: the copy or move options open with the other pane's folder.
void transfer(commands::CommandHost& h, bool move, commands::WhichEntries which)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    std::size_t pane = o.panes.layout.active_pane;
    const panels::FolderView* view = o.pane_folder_view(pane);
    if (!view)
        return;
    // In order: the sources, filled in below, the folder they come from, no destination yet, and
    // whether this is a move.
    prompts::TransferRequest request { {}, view->location, std::nullopt, move };
    for (const panels::FolderEntry& entry : commands::collect_entries(*view, which))
        request.sources.push_back(entry.location);
    // The panes are numbered 0 and 1, so 1 - pane is the other one. When that pane shows no
    // folder, the destination stays unset.
    if (const panels::FolderView* other = o.pane_folder_view(1 - pane))
        request.destination = prompts::opposite_destination(view->location, other->location, move, window_remote_connections());
    begin_window_transfer(o, std::move(request), host.window, host.cx);
}

// The active pane's folder view and the command's entries in it; none without either.
struct Chosen {
    // Borrowed from the pane, while the entries are held here; use it before anything that could
    // replace the pane's view.
    const panels::FolderView& view;
    std::vector<panels::FolderEntry> entries;
};
// A pane without a folder view and an empty selection give the same answer, so callers simply
// return, and a caller that gets a value may take entries.front().
std::optional<Chosen> chosen_entries(Ostrel& ostrel, commands::WhichEntries which)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    if (!view)
        return std::nullopt;
    auto entries = commands::collect_entries(*view, which);
    if (entries.empty())
        return std::nullopt;
    return Chosen { *view, std::move(entries) };
}

// F8, Delete, Shift+Delete and Shift+F8: the question first, then the job.
void remove_entries(commands::CommandHost& h, bool permanent)
{
    HostWindow host = host_window(h);
    auto chosen = chosen_entries(host.ostrel, commands::WhichEntries::MarkedOrCurrent);
    if (!chosen)
        return;
    const auto& [view, entries] = *chosen;
    // The place is judged once, by the folder shown, and decides the question's wording and the
    // prompt's kind for all the entries.
    bool in_archive = view.location.as_archive() != nullptr;
    const auto* provider = view.location.as_provider();
    bool in_connection = provider && connection_location(provider->path);
    bool in_extension = provider && extension_scheme_served(provider->path);
    // An extension's file system has no trash: both keys ask to delete for good.
    permanent = permanent || in_extension;
    // Has to follow the line that raises `permanent`, since the title depends on it. Provider
    // folders that are neither a saved connection nor a served extension scheme end here with a
    // notice.
    if (!view.location.as_local() && !in_archive && !in_connection && !in_extension) {
        h.show_notice(permanent ? "Delete Permanently" : "Move to Trash",
                      "Deleting inside remote folders is not available yet.");
        return;
    }
    // Members of an archive have no trash: both keys delete them after the question.
    auto question = commands::deletion_prompt(entries, view.location.to_display_string(),
                                              in_archive      ? commands::DeletionPlace::Archive
                                              : in_connection ? commands::DeletionPlace::RemoteConnection
                                                              : commands::DeletionPlace::Local,
                                              permanent);
    prompts::LocationList targets;
    for (const auto& entry : entries)
        targets.locations.push_back(entry.location);
    // An extension's folder has no kind of its own: it takes Delete, as a local folder does, and
    // its targets tell the two apart. The flag sent with it is then 1 even for the trash command,
    // where a local folder sends 0.
    auto kind = in_archive      ? prompts::PromptKind::DeleteArchiveEntries
                : in_connection ? prompts::PromptKind::DeleteRemoteEntries
                                : prompts::PromptKind::Delete;
    open_window_prompt(host.ostrel, prompts::PromptAction::of(kind, std::move(targets), permanent ? 1 : 0),
                       std::move(question.title), std::move(question.message), {}, host.window, host.cx);
}

// F7 and Shift+F4: a name, then the folder or file made in the pane's folder.
void create(commands::CommandHost& h, bool folder)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    const panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane);
    if (!view)
        return;
    // The prompt carries the folder, not the pane's number, so its action names the place where
    // the command was given.
    prompts::LocationRef where { view->location };
    if (folder)
        open_window_prompt(o, prompts::PromptAction::of(prompts::PromptKind::NewFolder, where), "New Folder", {}, {},
                           host.window, host.cx);
    else
        open_window_prompt(o, prompts::PromptAction::of(prompts::PromptKind::OpenOrCreateFile, where),
                           "Open / Create File", view->location.to_display_string(), {}, host.window, host.cx);
}

// Shift+F6: the entry's new name or place, moved there.
void rename_or_move(commands::CommandHost& h)
{
    HostWindow host = host_window(h);
    auto chosen = chosen_entries(host.ostrel, commands::WhichEntries::CurrentOnly);
    if (!chosen)
        return;
    // The destination starts as the folder the entry is already in, with the move flag set:
    // changing only the name is a rename, changing the folder is a move.
    prompts::TransferRequest request { { chosen->entries.front().location }, chosen->view.location,
                                       chosen->view.location, true };
    open_window_rename_move(host.ostrel, std::move(request), host.window, host.cx);
}

// F2 on an entry of a local folder: its new name; in a remote connection the server renames
// it as Shift+F6 does.
void rename_entry(commands::CommandHost& h)
{
    HostWindow host = host_window(h);
    auto chosen = chosen_entries(host.ostrel, commands::WhichEntries::CurrentOnly);
    if (!chosen)
        return;
    const panels::FolderEntry& entry = chosen->entries.front();
    const auto* local = entry.location.as_local();
    // Providers are sorted out before the local check, since their entries have no local path. A
    // provider's parent entry fails this test and gets the notice below.
    if (const auto* provider = entry.location.as_provider();
        provider && !entry.parent && (connection_location(provider->path) || extension_scheme_served(provider->path))) {
        // Starts again from the command host and picks the current entry itself, so nothing is
        // passed on.
        rename_or_move(h);
        return;
    }
    if (!local) {
        h.show_notice("Rename", "Renaming inside archives or remote folders is not available yet.");
        return;
    }
    // The present name is given as the prompt's text, and the action keeps the full path so that
    // the entry can still be found under its old name.
    open_window_prompt(host.ostrel,
                       prompts::PromptAction::of(prompts::PromptKind::RenameListEntry, prompts::PathRef { local->path }),
                       "Rename", {}, entry.name, host.window, host.cx);
}

operations::DesktopOpener& desktop_opener()
{
    // Made on first use and kept until the program ends. It is returned by reference so that
    // use_desktop_opener can assign a new one in place.
    static operations::DesktopOpener opener;
    return opener;
}

void activate(commands::CommandHost& h)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    std::size_t pane = o.panes.layout.active_pane;
    const panels::FolderView* view = o.pane_folder_view(pane);
    // An empty folder has its cursor at 0 and 0 entries, so this also keeps the index below within
    // range.
    if (!view || view->cursor >= view->entries->size())
        return;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    const auto* local = entry.location.as_local();
    // Folders, the parent entry and entries without a local path skip the desktop decision, which
    // needs a path on disk.
    if (entry.directory || entry.parent || !local) {
        o.activate_entry(pane, host.cx);
        return;
    }
    // False means that the decision left the file alone, so the pane opens it in its own way.
    if (!hand_file_to_desktop(h, entry.name, local->path, entry.mode))
        o.activate_entry(pane, host.cx);
}

} // namespace

// True tells the caller that the file is dealt with, if only by a question still open; on false
// nothing has been done and the caller has to open it.
bool hand_file_to_desktop(commands::CommandHost& h, const std::string& name, const std::filesystem::path& path, std::uint32_t mode)
{
    HostWindow host = host_window(h);
    operations::ActivatedEntry activated { name, path, true, false, mode };
    operations::ActivationInputs inputs;
    inputs.confirm_run_programs = host.ostrel.settings.settings.confirm_run_programs;
    inputs.safe_name = name;
    // Looked up before the decision because it serves twice: its presence is an input, and its
    // value is where browsing goes. BrowseArchive dereferences it, so that outcome depends on
    // archive_name having been true.
    auto archive_root = archive_root_for(path);
    inputs.archive_name = archive_root.has_value();
    auto decision = operations::decide_activation(activated, inputs);
    switch (decision.kind) {
    case operations::Activation::Kind::BrowseArchive:
        host.ostrel.navigate_folder(host.ostrel.panes.layout.active_pane, std::move(*archive_root), host.cx);
        return true;
    case operations::Activation::Kind::HandToDesktop:
        open_on_desktop(host.ostrel, path);
        return true;
    case operations::Activation::Kind::Ask:
        // Whether the question may offer "don't ask again" travels as the action's number, 1 or 0.
        open_window_prompt(host.ostrel,
                           prompts::PromptAction::of(prompts::PromptKind::RunOrOpen, prompts::PathRef { path },
                                                     decision.offer_dont_ask ? 1 : 0),
                           decision.title, decision.message, {}, host.window, host.cx);
        return true;
    default:
        return false;
    }
}

// Replaces the opener for every window, as they all reach the same object.
void use_desktop_opener(operations::DesktopOpener opener) { desktop_opener() = std::move(opener); }

operations::DesktopOpener& window_desktop_opener() { return desktop_opener(); }

void open_on_desktop(Ostrel& ostrel, const std::filesystem::path& path)
{
    // The callback holds its own sender and path and no reference to the window, because it may
    // run after this function has returned.
    desktop_opener().open(path, [sender = ostrel.app_event_sender(), path](int status) {
        sender.send(AppEvent { AppEventKind::DesktopOpenFailed,
                               DesktopOpenFailed { operations::opener_failure_text(path, status) } });
    });
}

void fill_operation_entry_points(commands::EntryPoints& entries)
{
    // The names are what the dispatcher looks up. "copy" and "copy-cursor" differ only in the
    // entries they take, "copy" and "move" only in the move flag.
    entries.set("open", activate);
    entries.set("copy", [](commands::CommandHost& h) { transfer(h, false, commands::WhichEntries::MarkedOrCurrent); });
    entries.set("rename-move", rename_or_move);
    entries.set("copy-cursor", [](commands::CommandHost& h) { transfer(h, false, commands::WhichEntries::CurrentOnly); });
    entries.set("move", [](commands::CommandHost& h) { transfer(h, true, commands::WhichEntries::MarkedOrCurrent); });
    // False is only the starting value: remove_entries raises it to permanent for an extension's
    // file system.
    entries.set("trash", [](commands::CommandHost& h) { remove_entries(h, false); });
    entries.set("delete-permanently", [](commands::CommandHost& h) { remove_entries(h, true); });
    entries.set("mkdir", [](commands::CommandHost& h) { create(h, true); });
    entries.set("new-file", [](commands::CommandHost& h) { create(h, false); });
    entries.set("rename", rename_entry);
    // Needs no folder view, so unlike the handlers above it does not return early when the active
    // pane shows something else.
    entries.set("location", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_go_to_folder(host.ostrel, host.window, host.cx);
    });
}

} // namespace app::window
