// The commands in and around a Temporary Panel: a new panel, sending entries to the panel on
// the other side (also what F5 does toward one), removing references (F8, Shift+Delete: no
// file is touched), copying and moving the referenced files to the folder on the other side,
// revealing a reference's original, and opening a reference.
#include "app/window/panes/temporary_commands.hpp"

#include <sys/stat.h>

#include "app/commands/file_commands.hpp"
#include "base/utf8.hpp"
#include "app/window/operations/archives.hpp"
#include "app/operations/opening.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/operations/operation_commands.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/toolbar.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/operations/remote.hpp"
#include "app/remote/connections.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/viewers/viewers.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

using H = commands::CommandHost;

// The panes are numbered 0 and 1, so the other side is written as 1 minus this value throughout:
// with side 1 active, it is side 0.
std::size_t active_side(const Ostrel& o) { return o.panes.layout.active_pane; }

// The entries of the active side's folder listing as references.
std::vector<panels::Reference> folder_references(Ostrel& o, commands::WhichEntries which)
{
    std::vector<panels::Reference> out;
    // A side that shows no folder view yields an empty list, and send_to_opposite_panel returns on
    // an empty list, so sending from such a side does nothing.
    if (const panels::FolderView* view = o.pane_folder_view(active_side(o)))
        for (const panels::FolderEntry& entry : commands::collect_entries(*view, which))
            out.push_back({ entry.location, entry.directory });
    return out;
}

void send_to_opposite(HostWindow host, const std::vector<panels::Reference>& references)
{
    send_to_opposite_panel(host.ostrel, references, host.cx);
}

// Copies or moves the referenced files into the folder the other side shows: the same
// checks and options prompt as F5 and F6 in a folder.
void transfer_references(HostWindow host, const std::vector<panels::Reference>& references, bool move)
{
    Ostrel& o = host.ostrel;
    if (references.empty())
        return;
    // The first reference alone decides the source folder, even when the panel has gathered
    // entries from several folders: for /a/x and /b/y it is /a, while both files are listed as
    // sources. A location without a parent ends the command here.
    auto source_folder = references.front().location.parent();
    if (!source_folder)
        return;
    // The folder is moved into the request, so from here on it is read as request.source_folder.
    // The destination starts out absent.
    prompts::TransferRequest request { {}, std::move(*source_folder), std::nullopt, move };
    for (const panels::Reference& reference : references)
        request.sources.push_back(reference.location);
    // The destination is filled in only when the other side shows a folder view; otherwise the
    // request goes on without one.
    if (const panels::FolderView* opposite = o.pane_folder_view(1 - active_side(o)))
        request.destination
            = prompts::opposite_destination(request.source_folder, opposite->location, move, window_remote_connections());
    begin_window_transfer(o, std::move(request), host.window, host.cx);
}

void reveal_reference(HostWindow host)
{
    Ostrel& o = host.ostrel;
    std::size_t side = active_side(o);
    panels::ListingState* listing = active_temporary_tab(o, side);
    // Only the row under the cursor counts here, not the marked rows. With no panel or no row
    // there is no reference and the command ends quietly.
    auto reference = listing ? panels::cursor_reference(*listing) : std::nullopt;
    if (reference)
        reveal_in_other_side(o, side, reference->location, host.cx);
}

// Enter and F3 show a referenced text file read-only in the editor, F4 edits it; archives
// are browsed, and pictures and videos, which have no viewer here, go to the desktop.
void open_reference(H& h, HostWindow host, std::string_view id)
{
    Ostrel& o = host.ostrel;
    panels::ListingState* listing = active_temporary_tab(o, active_side(o));
    auto reference = listing ? panels::cursor_reference(*listing) : std::nullopt;
    // The command id is passed on because it decides between viewing and editing further down.
    if (reference)
        open_listing_reference(h, *reference, id);
}

bool in_temporary(H& h)
{
    HostWindow host = host_window(h);
    return active_temporary_tab(host.ostrel, active_side(host.ostrel)) != nullptr;
}

// Both halves must hold: a folder view on the active side and a Temporary Panel on the other. The
// copy and move handlers ask this before they look at the active side's own panel.
bool toward_temporary(H& h)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    return o.pane_folder_view(active_side(o)) && active_temporary_tab(o, 1 - active_side(o));
}

} // namespace

// The cases are tried in order and the first that takes the reference returns: folders, local
// files that exist, archive members, extension files, files of saved connections. What none of
// them takes ends in the notice at the bottom.
void open_listing_reference(commands::CommandHost& h, const panels::Reference& reference, std::string_view id)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    if (reference.folder) {
        o.navigate_folder(active_side(o), reference.location, host.cx);
        return;
    }
    const auto* local = reference.location.as_local();
    struct stat st;
    // stat follows symbolic links, so a link is judged by its target. When it fails, for instance
    // because the file is gone, control falls to the checks below the block.
    if (local && ::stat(local->path.c_str(), &st) == 0) {
        std::string name = reference.location.display_name();
        // The editor gets a regular file only if it is not media, an image or an archive by these
        // three checks. The others are offered to hand_file_to_desktop, and one it declines also
        // falls to the checks below.
        if (S_ISREG(st.st_mode) && !operations::builtin_media_name(name) && !operations::image_format_for(local->path)
            && !archive_root_for(local->path)) {
            // Only "edit" opens the file for changes; "open" and "view" both take the read-only
            // branch.
            if (id == "edit")
                edit_local_file(o, active_side(o), local->path, host.window, host.cx);
            else
                open_editor_file(o, active_side(o), local->path, true, host.window, host.cx);
            return;
        }
        if (hand_file_to_desktop(h, name, local->path, st.st_mode))
            return;
    }
    // Members of archives and files of extensions' file systems open as from their folders.
    if (reference.location.as_archive()) {
        open_archive_member_editor(o, active_side(o), reference.location, host.window, host.cx,
                                   id == "edit" ? MemberAccess::Edit : MemberAccess::View);
        return;
    }
    // The result tells whether an extension took the location, so a false one lets the connection
    // check below have its turn.
    if (view_extension_file(o, active_side(o), reference.location, host.window, host.cx))
        return;
    // A file of a saved connection opens as F3 and F4 open it in its own folder.
    if (const auto* provider = reference.location.as_provider(); provider && remote::connections().find(provider->path)) {
        if (id == "edit")
            edit_provider_location(o, active_side(o), reference.location, host.window, host.cx);
        else
            view_connection_file(o, active_side(o), reference.location, host.window, host.cx);
        return;
    }
    h.show_notice(std::string(commands::not_available_title), "Opening this reference is not available yet.");
}

void send_to_opposite_panel(Ostrel& o, const std::vector<panels::Reference>& references, gui::Context<Ostrel>& cx)
{
    std::size_t side = active_side(o);
    // Checked before a panel is opened, so that sending nothing does not leave a new empty tab on
    // the other side.
    if (references.empty())
        return;
    // The panel has to be showing before the rows are added, because temporary_panel_rows returns
    // without effect on a side that shows none. The side read above is made active again after the
    // new tab was selected over there.
    if (!active_temporary_tab(o, 1 - side)) {
        open_temporary_panel(o, 1 - side, cx);
        o.activate_pane(side, cx);
    }
    temporary_panel_rows(o, 1 - side, references, cx);
}

// Handlers set through chain_command return true when they have dealt with the command and false
// to leave it to the handler registered before them.
void fill_temporary_entry_points(commands::EntryPoints& entries)
{
    entries.set("temp-new", [](H& h) {
        HostWindow host = host_window(h);
        open_temporary_panel(host.ostrel, active_side(host.ostrel), host.cx);
    });
    entries.set("temp-send", [](H& h) {
        HostWindow host = host_window(h);
        send_to_opposite(host, folder_references(host.ostrel, commands::WhichEntries::MarkedOrCurrent));
    });
    entries.set("temp-reveal", [](H& h) { reveal_reference(host_window(h)); });
    entries.set("temp-save", [](H& h) {
        HostWindow host = host_window(h);
        open_save_collection_prompt(host.ostrel, host.window, host.cx);
    });
    // The toolbar row's "Forget…" button, from the palette.
    entries.set("temp-forget", [](H& h) {
        HostWindow host = host_window(h);
        open_forget_collection_prompt(host.ostrel, host.window, host.cx);
    });
    entries.set("temp-open", [](H& h) {
        HostWindow host = host_window(h);
        open_collection_pick(host.ostrel, host.window, host.cx);
    });
    // Both copy commands share one handler. From a folder, "copy-cursor" sends the current entry
    // alone, while "copy" sends the marked entries or, with none marked, the current one.
    for (std::string_view id : { "copy", "copy-cursor" }) {
        bool cursor_only = id == "copy-cursor";
        entries.set(id, chain_command(entries, id, [cursor_only](H& h) {
            HostWindow host = host_window(h);
            Ostrel& o = host.ostrel;
            if (toward_temporary(h)) {
                send_to_opposite(host, folder_references(o, cursor_only ? commands::WhichEntries::CurrentOnly
                                                                        : commands::WhichEntries::MarkedOrCurrent));
                return true;
            }
            panels::ListingState* listing = active_temporary_tab(o, active_side(o));
            if (!listing)
                return false;
            auto references = panels::selected_references(*listing);
            if (cursor_only)
                panels::keep_first(references, 1);
            // Between two Temporary Panels the references are added to the other one and no file
            // is copied. Otherwise the referenced files themselves are copied.
            if (active_temporary_tab(o, 1 - active_side(o)))
                temporary_panel_rows(o, 1 - active_side(o), references, host.cx);
            else
                transfer_references(host, references, false);
            return true;
        }));
    }
    entries.set("move", chain_command(entries, "move", [](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        if (toward_temporary(h))
            return true; // references are added by copying only
        panels::ListingState* listing = active_temporary_tab(o, active_side(o));
        if (!listing)
            return false;
        // With Temporary Panels on both sides nothing is moved, yet the command still counts as
        // taken, so the file handler does not run.
        if (!active_temporary_tab(o, 1 - active_side(o)))
            transfer_references(host, panels::selected_references(*listing), true);
        return true;
    }));
    // Outside a Temporary Panel remove_selected_references returns false and the file deletion
    // goes ahead. Inside one it returns true even when no reference was removed, which keeps the
    // key from ever reaching the files.
    for (std::string_view id : { "trash", "delete-permanently" })
        entries.set(id, chain_command(entries, id, [](H& h) {
            HostWindow host = host_window(h);
            return remove_selected_references(host.ostrel, active_side(host.ostrel), host.cx);
        }));
    // The stored handler keeps `id` as a view, which stays valid because it points at a string
    // literal.
    for (std::string_view id : { "open", "view", "edit" })
        entries.set(id, chain_command(entries, id, [id](H& h) {
            if (!in_temporary(h))
                return false;
            // On a panel without a row under the cursor this does nothing, but the command is
            // still taken.
            open_reference(h, host_window(h), id);
            return true;
        }));
}

} // namespace app::window
