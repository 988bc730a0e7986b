/*
 * Prepares the data and texts that file commands work with: the entries to act on, deletion
 * questions, archive names, clipboard text, inspector rows and the bookkeeping of a folder size
 * job. Nothing here touches the file system; callers get values back, and only start_folder_size
 * changes state, in the slot passed to it.
 */
#include "app/commands/file_commands.hpp"

#include <fmt/format.h>

#include "app/commands/cursor.hpp"

namespace app::commands {

// Returns copies in row order, never the parent entry.
std::vector<panels::FolderEntry> collect_entries(const panels::FolderView& view, WhichEntries which)
{
    const auto& rows = *view.entries;
    std::vector<panels::FolderEntry> out;
    if (which == WhichEntries::MarkedOrCurrent && !view.marked.empty())
        for (const panels::FolderEntry& entry : rows)
            if (is_marked(view, entry))
                out.push_back(entry);
    // Also reached when marks exist but match no row, so stale marks fall back to the current
    // entry. The result may still be empty.
    if (out.empty() && view.cursor < rows.size() && !rows[view.cursor].parent)
        out.push_back(rows[view.cursor]);
    return out;
}

std::string items_label(std::size_t count, std::string_view location) { return fmt::format("{} item(s) from {}", count, location); }

DeletionPrompt deletion_prompt(const std::vector<panels::FolderEntry>& entries, std::string_view location,
                               DeletionPlace place, bool permanent)
{
    const std::string label = items_label(entries.size(), location);
    // One entry is named, as the permanent question names it: "1 item(s)" says too little.
    const std::string target = entries.size() == 1 ? entries.front().location.to_display_string() : label;
    // The `permanent` argument counts only for local entries; archive and remote deletions always
    // get the wording and flag of a permanent one.
    switch (place) {
    case DeletionPlace::Archive:
        return { "Delete Archive Entries", target + "\nSelected entries will be permanently removed from the archive.", true };
    case DeletionPlace::RemoteConnection:
        return { "Delete Remote Entries", target + "\nSelected entries and their contents will be deleted from the server.", true };
    case DeletionPlace::Local:
        break;
    }
    if (!permanent)
        return { "Move to Trash", entries.size() == 1 ? fmt::format("Move {} to the Trash?", target) : label, false };
    return { "Delete Permanently",
             fmt::format("Permanently delete {}? This bypasses the Trash. Selected folders and their contents will be removed.", target),
             true };
}

std::string archive_base_name(const std::vector<panels::FolderEntry>& entries, std::string_view folder_name)
{
    // A single entry gives its full name, extension included; several entries, or none, take the
    // folder's name. A root folder named "/" contains a separator and so becomes "Archive".
    std::string name = entries.size() == 1 ? entries.front().name : std::string(folder_name);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return "Archive";
    return name;
}

std::optional<CopiedPaths> copy_paths(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return std::nullopt;
    CopiedPaths out;
    for (const std::string& path : paths) {
        // Separates without a trailing break: "a" and "b" give "a\nb" and the status "2 paths
        // copied".
        if (!out.clipboard.empty())
            out.clipboard += '\n';
        out.clipboard += path;
    }
    out.status = paths.size() == 1 ? std::string("Path copied") : fmt::format("{} paths copied", paths.size());
    return out;
}

std::string selection_summary(std::size_t count, std::string_view location)
{
    return fmt::format("{} item(s) selected in {}", count, location);
}

std::vector<InspectorRow> inspector_rows(const std::vector<panels::FolderEntry>& entries)
{
    std::vector<InspectorRow> out;
    out.reserve(entries.size());
    for (const panels::FolderEntry& entry : entries) {
        // One line: a name with a line break would break the row.
        std::string name = entry.name;
        // Only the displayed copy changes; the row's location still comes from the entry as it is.
        for (char& c : name)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        out.push_back({ std::move(name), entry.directory ? "Folder" : "File", std::to_string(entry.size), entry.location,
                        entry.directory });
    }
    return out;
}

SizeJobStart start_folder_size(std::optional<FolderSizeJob>& slot, const panels::PanelLocation& folder, std::uint64_t job_id)
{
    SizeJobStart outcome = SizeJobStart::Started;
    if (slot) {
        // The running job keeps its own id, and `job_id` goes unused.
        if (slot->folder == folder)
            return SizeJobStart::AlreadyRunning;
        // Must come before the assignment below, which drops the old job and its cancel flag from
        // the slot.
        slot->cancel->store(true);
        outcome = SizeJobStart::Replaced;
    }
    slot = FolderSizeJob { folder, job_id };
    return outcome;
}

} // namespace app::commands
