/*
 * Decides whether a command may run from a snapshot of window facts, without changing anything.
 * Control enters at command_enabled: an id found in the command table goes to
 * builtin_command_enabled, which tries rules tied to the id and the tab kind before falling back
 * to the row's numbered condition in condition_holds. Ids outside the table are settled by the
 * caller's callbacks. The small predicates at the top build on each other, so tightening one, such
 * as transferable, also tightens the conditions that use it.
 */
#include "app/commands/availability.hpp"

namespace app::commands {

namespace {

bool busy(const CommandStateSnapshot& s) { return s.operation_running || s.save_running; }

bool folder_listing(const CommandStateSnapshot& s) { return s.active_tab == TabKind::Folder; }

// The parent row is excluded here, so conditions built on this cannot hold for the cursor entry
// while the cursor is on that row.
bool current_not_parent(const CommandStateSnapshot& s)
{
    return folder_listing(s) && s.has_current_entry && !s.current_is_parent;
}

bool current_is_file(const CommandStateSnapshot& s) { return current_not_parent(s) && !s.current_is_directory; }

// 14: something to transfer, nothing else writing, and providers only when remote.
bool transferable(const CommandStateSnapshot& s)
{
    // Marks are enough even with the cursor on the parent row. An archive passes whether or not it
    // is writable, because this covers reading entries out; removable adds the write test.
    return folder_listing(s) && (s.has_marked || current_not_parent(s)) && !busy(s)
        && (s.location != LocationKind::Provider || s.provider_remote_connection || s.provider_extension);
}

bool removable(const CommandStateSnapshot& s)
{
    // An extension's provider that is not writable passes transferable but stops here: its files
    // can be copied, not moved or deleted.
    return transferable(s)
        && (s.location == LocationKind::Local || (s.location == LocationKind::Archive && s.archive_writable)
            || (s.location == LocationKind::Provider && (s.provider_remote_connection || s.provider_extension_writable)));
}

bool writable_place(const CommandStateSnapshot& s)
{
    // Local is left out on purpose: callers test it themselves, since they combine it differently
    // with busy().
    return (s.location == LocationKind::Archive && s.archive_writable)
        || (s.location == LocationKind::Provider && (s.provider_can_create_folders || s.provider_extension_writable));
}

bool savable(const CommandStateSnapshot& s) { return s.panels_shown && s.active_tab_savable; }

// The condition number doubles as the array index, so c must stay below the array's 53 elements;
// callers pass 28 to 45.
bool capability(const CommandStateSnapshot& s, CommandCondition c) { return s.panels_shown && s.language_capability[c]; }

bool editable_editor(const CommandStateSnapshot& s) { return s.editor_active && !s.editor_read_only && !s.editor_saving; }

// View as Hex and View as Dump switch the layout of a hex view only while it is read-only.
bool read_only_hex_view(const CommandStateSnapshot& s)
{
    return s.active_tab == TabKind::HexView && s.hex_view_ready && s.hex_view_read_only;
}

bool is_reference_listing(TabKind kind) { return kind == TabKind::TemporaryPanel || kind == TabKind::ExtensionListing; }

} // namespace

bool condition_holds(CommandCondition c, const CommandStateSnapshot& s)
{
    // These numbers are the last column of the command table, so a case and the rows that carry
    // its number have to change together.
    switch (c) {
    case 0:
        return true;
    case 2:
        return s.panels_shown && folder_listing(s);
    case 3:
        // On a local folder this holds even while a job runs; archives and providers must also be
        // idle.
        return folder_listing(s) && (s.location == LocationKind::Local || (!busy(s) && writable_place(s)));
    case 4:
        // Here a local location must be idle too, but needs no folder tab: with an editor tab
        // active and a Local location, 4 can hold while 3 cannot.
        return !busy(s) && (s.location == LocationKind::Local || (folder_listing(s) && writable_place(s)));
    case 5:
        return s.location == LocationKind::Local;
    case 6:
        return folder_listing(s) && s.has_current_entry;
    case 7:
        // The parent column alone is enough, so moving left still works where no entry is current.
        return (folder_listing(s) && s.has_current_entry) || (folder_listing(s) && s.columns_parent_column);
    case 8:
        return current_not_parent(s);
    case 9:
        return current_is_file(s);
    case 10:
        return current_is_file(s) || read_only_hex_view(s);
    case 11:
        // A read-only hex view of a file that can be written switches to editing.
        return (current_is_file(s) && s.location == LocationKind::Local) || (read_only_hex_view(s) && s.hex_view_writable);
    case 12:
        return current_is_file(s)
            && (s.location == LocationKind::Local || (s.location == LocationKind::Archive && s.archive_writable)
                || (s.location == LocationKind::Provider && (s.provider_writable || s.provider_extension)));
    case 13:
        return folder_listing(s) && s.has_entries_besides_parent;
    case 14:
        return transferable(s);
    case 15:
        return s.panels_shown && ((folder_listing(s) && (s.has_marked || current_not_parent(s))) || s.active_tab_has_location);
    case 16:
        // Marks do not count here. With three marked entries and the cursor on the parent row, 14
        // holds and 16 does not.
        return transferable(s) && current_not_parent(s);
    case 17:
        return removable(s) && current_not_parent(s);
    case 19:
        return removable(s);
    case 20:
        return transferable(s) && s.archive_format_can_create && s.location != LocationKind::Provider;
    case 21:
        return folder_listing(s) && s.location_has_parent;
    case 22:
        // A saved connection's entry is renamed on the server, as Shift+F6 does.
        return (current_not_parent(s) && !busy(s)
                && (s.location == LocationKind::Local
                    || (s.location == LocationKind::Provider && (s.provider_remote_connection || s.provider_extension_writable))))
            || savable(s);
    case 23:
        return savable(s);
    case 24:
        return s.panels_shown && s.back_history;
    case 25:
        return s.panels_shown && s.forward_history;
    case 26:
        return s.panels_shown && s.editor_active;
    case 27:
        return s.panels_shown && s.editor_active && s.language_sessions > 0;
    case 28:
        return capability(s, c) && editable_editor(s);
    case 39:
        // Unlike 28 and 41 to 45, a save in progress does not block this one.
        return capability(s, c) && s.editor_active && !s.editor_read_only;
    case 41:
    case 42:
    case 43:
    case 44:
        return capability(s, c) && editable_editor(s);
    case 45:
        return capability(s, c) && editable_editor(s) && s.editor_has_selection;
    case 46:
        return s.panels_shown && s.pane_focus && s.active_pane_tabs > 0;
    case 47:
        // With a single tab in the pane, 46 holds and 47 does not: it can be closed, but there is
        // no other to go to.
        return s.panels_shown && s.pane_focus && s.active_pane_tabs > 1;
    case 48:
        return s.panels_shown && s.preview_tab_exists;
    case 49:
        return s.active_tab == TabKind::MediaViewer;
    case 50:
        return s.active_tab == TabKind::MediaViewer && s.media_has_previous;
    case 51:
        return s.active_tab == TabKind::MediaViewer && s.media_has_next;
    case 52:
        return s.active_tab == TabKind::MediaViewer && s.media_playable;
    default:
        // 39 lies inside this range but has its own case above, so only 29 to 38 and 40 get here
        // with the capability test.
        if (c >= 29 && c <= 40)
            return capability(s, c);
        return s.panels_shown;
    }
}

// The order matters: the first matching rule returns, and the row's condition is read only when
// none matched. Rows such as "temp-save" and "process-tree" carry condition 0, which always holds,
// so their limits exist only here.
bool builtin_command_enabled(const CommandSpec& row, const CommandStateSnapshot& s)
{
    const std::string_view id = row.id;
    if (id == "temp-send")
        return (s.active_tab == TabKind::SearchResults && s.search_results_nonempty) || current_not_parent(s);
    if (id == "temp-save")
        return s.active_tab == TabKind::TemporaryPanel;
    if (id == "temp-forget")
        return s.active_tab == TabKind::TemporaryPanel && s.temporary_panel_saved;
    if (id == "process-tree")
        return s.active_tab == TabKind::Processes;
    if (id == "terminal-open-link")
        return s.terminal_visible;
    // An id with this prefix that matches none of the five names is disabled rather than passed on
    // to its row's condition.
    if (id.starts_with("custom-editor-")) {
        const auto& offers = s.custom_editor;
        return (id == "custom-editor-show" && offers.show) || (id == "custom-editor-new-view" && offers.another)
            || (id == "custom-editor-save-copy" && offers.save_as) || (id == "custom-editor-revert" && offers.revert)
            || (id == "custom-editor-backup" && offers.backup);
    }
    // The table conditions of these ids require a folder tab and would fail here; other ids still
    // fall through to theirs.
    if (s.active_tab == TabKind::Processes) {
        if (id == "open" || id == "view")
            return s.has_current_row;
        if (id == "trash" || id == "delete-permanently")
            return s.has_current_row && s.current_process_stoppable;
        if (id == "refresh")
            return true;
    }
    // Beside a Temporary Panel, copy looks only at the current entry: marks and running jobs are
    // not consulted, and move is off.
    if (!is_reference_listing(s.active_tab) && s.opposite_tab == TabKind::TemporaryPanel && folder_listing(s)) {
        if (id == "copy" || id == "copy-cursor")
            return current_not_parent(s);
        if (id == "move")
            return false;
    }
    // Copy accepts a folder view or a Temporary Panel opposite, move only a folder view. Ids not
    // listed fall through to their row's condition.
    if (is_reference_listing(s.active_tab)) {
        if (id == "open" || id == "view" || id == "temp-reveal")
            return s.has_current_row;
        if (id == "trash" || id == "delete-permanently")
            return s.has_current_row && s.active_tab == TabKind::TemporaryPanel;
        if (id == "edit")
            return s.has_current_row && s.current_row_is_editable_file;
        if (id == "copy")
            return s.has_current_row && (s.opposite_folder_view || s.opposite_tab == TabKind::TemporaryPanel);
        if (id == "move")
            return s.has_current_row && s.opposite_folder_view;
    }
    return condition_holds(row.condition, s);
}

bool command_enabled(std::string_view id, const CommandStateSnapshot& state, const ExtensionCommandFacts& extensions)
{
    // The table is asked first, so an extension cannot take over a built-in id.
    if (const CommandSpec* row = find_command(id))
        return builtin_command_enabled(*row, state);
    constexpr std::string_view vscode = "vscode:";
    // The callback gets the id without its prefix: "vscode:a.b" is passed as "a.b". An empty
    // std::function is tested first, since calling one throws, and counts as disabled.
    if (id.starts_with(vscode))
        return extensions.runnable && extensions.runnable(id.substr(vscode.size()));
    return extensions.declared_unrestricted && extensions.declared_unrestricted(id);
}

std::optional<std::string> unavailable_reason(std::string_view id, const CommandStateSnapshot& state)
{
    // Mirrors the archive part of condition 12, so the two must change together. A folder under
    // the cursor gives no reason.
    if ((id == "edit" || id == "quick-edit") && current_is_file(state) && state.location == LocationKind::Archive
        && !state.archive_writable)
        return std::string(read_only_archive_edit);
    return std::nullopt;
}

} // namespace app::commands
