/*
 * Builds the command palette's list for a query and picks command titles that fit the current
 * state. `palette_entries` walks the command table, then the manifest commands, then the VS Code
 * ones, and passes each candidate through `palette_entry_matches`. Built-in rows get their title
 * from `contextual_title` before matching, so a search sees the same wording as the user. A final
 * step moves exact title matches to the front.
 */
#include "app/commands/palette.hpp"

#include <algorithm>
#include <array>

#include "app/panels/text_case.hpp"

namespace app::commands {

namespace {

// Commands that `palette_entries` leaves out even when they are enabled. `command_title` does not
// consult this list, so they still have titles.
constexpr std::array<std::string_view, 17> navigation_ids { "up", "down", "left-panel-menu", "right-panel-menu", "left",
                                                            "right", "first", "last", "mark-down", "mark-up", "mark-left",
                                                            "mark-right", "mark-first", "mark-last", "mark-page-up",
                                                            "mark-page-down", "escape" };

bool is_navigation_id(std::string_view id)
{
    for (std::string_view n : navigation_ids)
        if (n == id)
            return true;
    return false;
}

bool inside_remote(const CommandStateSnapshot& s)
{
    return s.location == LocationKind::Provider && s.provider_remote_connection;
}

} // namespace

// The tests within a command run in order of precedence: for `trash`, a Processes or temporary tab
// decides before the location is looked at. When no case applies, control falls through to the
// row's own title. The returned view points at a literal or at the row's title, so it must not
// outlive the row.
std::string_view contextual_title(const CommandSpec& row, const CommandStateSnapshot& s, const TitleFacts& facts)
{
    const std::string_view id = row.id;
    const bool processes = s.active_tab == TabKind::Processes;
    const bool temporary = s.active_tab == TabKind::TemporaryPanel;
    if (id == "view") {
        if (processes)
            return "View Process Information";
        if (s.active_tab == TabKind::Folder && s.has_current_entry && s.current_is_directory && !s.current_is_parent)
            return "Calculate Folder Size";
    } else if (id == "trash") {
        if (processes)
            return "Terminate Process…";
        if (temporary)
            return "Remove references";
        if (inside_remote(s))
            return "Delete Remote Entries";
        if (s.location == LocationKind::Archive)
            return "Delete Archive Entries";
    } else if (id == "delete-permanently") {
        if (processes)
            return "Force Terminate Process…";
        if (temporary)
            return "Remove references";
    } else if (id == "open") {
        if (processes)
            return "Reveal Executable";
    } else if (id == "copy") {
        if (s.opposite_tab == TabKind::TemporaryPanel)
            return "Add to Temporary Panel";
        // Copying from an archive is called extraction only when the opposite side is not a
        // writable archive; otherwise the later cases or the plain title apply.
        if (s.location == LocationKind::Archive && !facts.opposite_archive_writable)
            return "Extract Archive";
        if (inside_remote(s))
            return "Copy Remote Entries";
    } else if (id == "toggle-line-wrap") {
        if (s.editor_active)
            return s.editor_wraps_lines ? "Disable Line Wrap" : "Enable Line Wrap";
    } else if (id == "toggle-keystrokes") {
        if (s.keystroke_overlay_on)
            return "Hide Keystrokes";
    }
    return row.title;
}

// Built-in commands win over toolbar commands with the same id, and `extension_title` is used only
// when neither table knows the id. With no extension title either, the result is none.
std::optional<std::string> command_title(std::string_view id, const CommandStateSnapshot& state,
                                         const std::optional<std::string>& extension_title, const TitleFacts& facts)
{
    if (const CommandSpec* row = find_command(id))
        return std::string(contextual_title(*row, state, facts));
    if (const ToolbarCommandSpec* row = find_toolbar_command(id))
        return std::string(row->title);
    return extension_title;
}

// Every word of the query must occur in the title, id or category, in any order and not
// necessarily in the same field: "fold calc" finds "Calculate Folder Size". A blank query matches
// everything. Only the entry is lowered here, so `query` must already be in lower case.
bool palette_entry_matches(const PaletteEntry& entry, std::string_view query)
{
    const std::string title = panels::to_lower_full(entry.title);
    const std::string id = panels::to_lower_full(entry.id);
    const std::string category = entry.category ? panels::to_lower_full(*entry.category) : std::string();
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t start = query.find_first_not_of(" \t\n\r\f\v", at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = query.find_first_of(" \t\n\r\f\v", start);
        // The last word has no whitespace after it, so `end` is `npos` and the rest of the query
        // is taken.
        std::string_view word = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (title.find(word) == std::string::npos && id.find(word) == std::string::npos
            && category.find(word) == std::string::npos)
            return false;
        if (end == std::string_view::npos)
            break;
        at = end;
    }
    return true;
}

std::vector<PaletteEntry> palette_entries(std::string_view query, const CommandStateSnapshot& state,
                                          const PaletteSources& sources, const TitleFacts& facts)
{
    // Lowered once for all entries, as `palette_entry_matches` expects; the exact-title step below
    // uses the same text.
    const std::string lower = panels::to_lower_full(query);
    std::vector<PaletteEntry> out;
    auto offer = [&](PaletteEntry entry) {
        if (palette_entry_matches(entry, lower))
            out.push_back(std::move(entry));
    };
    for (const CommandSpec& row : command_table()) {
        // Disabled commands are left out altogether rather than listed as unavailable.
        if (is_navigation_id(row.id) || !builtin_command_enabled(row, state))
            continue;
        offer({ std::string(row.id), std::string(contextual_title(row, state, facts)), "", std::nullopt });
    }
    for (const PaletteEntry& entry : sources.manifest_commands) {
        // The sources are read-only, so a copy is labelled; the label replaces whatever `source`
        // the entry carried.
        PaletteEntry e = entry;
        e.source = "Extension";
        offer(std::move(e));
    }
    for (const PaletteEntry& entry : sources.vscode_commands) {
        PaletteEntry e = entry;
        e.source = "VS Code";
        offer(std::move(e));
    }
    // The command whose title is exactly what was typed (with or without its "Group: "
    // prefix) comes first; the rest keep their order.
    std::string wanted;
    // Collapses whitespace so that stray blanks do not prevent an exact match: "  Copy   Path "
    // becomes "copy path".
    for (std::size_t at = 0; at < lower.size();) {
        std::size_t start = lower.find_first_not_of(" \t\n\r\f\v", at);
        if (start == std::string::npos)
            break;
        // `npos` is the largest value, so for the last word the minimum yields the length of the
        // text.
        std::size_t end = std::min(lower.find_first_of(" \t\n\r\f\v", start), lower.size());
        if (!wanted.empty())
            wanted += ' ';
        wanted.append(lower, start, end - start);
        at = end;
    }
    // A blank query has no exact title to promote. The partition is stable, so several exact
    // matches keep their order among themselves, as do the remaining entries.
    if (!wanted.empty())
        std::stable_partition(out.begin(), out.end(), [&](const PaletteEntry& entry) {
            std::string title = panels::to_lower_full(entry.title);
            if (title == wanted)
                return true;
            // Only the first ": " separates the group. "Git: Push" is promoted for "push" as well
            // as for "git: push", while "a: b: c" needs "b: c" or the full title.
            auto colon = title.find(": ");
            return colon != std::string::npos && std::string_view(title).substr(colon + 2) == wanted;
        });
    return out;
}

} // namespace app::commands
