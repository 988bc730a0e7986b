// What the file, view and selection commands collect and say before the operation they
// start: the entries of a command (marked or current), the deletion questions, the base
// name a new archive proposes, the copy-path text and status, the selection summary and
// inspector rows, and the folder-size job's one-per-window rule. The entry points of the
// operations and dialogs call these.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/location_list.hpp"

namespace app::commands {

enum class WhichEntries : bool { MarkedOrCurrent, CurrentOnly };

// Marked entries in row order, without the parent entry; when nothing is marked (or for
// `CurrentOnly`), the current entry unless it is the parent entry.
std::vector<panels::FolderEntry> collect_entries(const panels::FolderView& view, WhichEntries which);

// "{count} item(s) from {location}".
std::string items_label(std::size_t count, std::string_view location);

enum class DeletionPlace : std::uint8_t { Local, Archive, RemoteConnection };

struct DeletionPrompt {
    std::string title;
    std::string message;
    bool permanent { false };
};

// The confirmation of `trash` or `delete-permanently` (`permanent`) for the entries of
// the folder shown as `location` (its display text).
DeletionPrompt deletion_prompt(const std::vector<panels::FolderEntry>& entries, std::string_view location,
                               DeletionPlace place, bool permanent);

// The single entry's name, or the folder's name for several; "Archive" for a name that
// cannot be a file name.
std::string archive_base_name(const std::vector<panels::FolderEntry>& entries, std::string_view folder_name);

struct CopiedPaths {
    std::string clipboard;
    std::string status;
};
// The paths joined by line feeds; "Path copied" or "{count} paths copied". None for no paths.
std::optional<CopiedPaths> copy_paths(const std::vector<std::string>& paths);

// "{count} item(s) selected in {location}".
std::string selection_summary(std::size_t count, std::string_view location);

// One row of the Selection Inspector: Name, Kind, Size.
struct InspectorRow {
    std::string name;
    std::string kind;
    std::string size;
    panels::PanelLocation source;
    bool directory { false };
};
std::vector<InspectorRow> inspector_rows(const std::vector<panels::FolderEntry>& entries);

// The window's folder-size job: one at a time; F3 on the folder being sized does nothing,
// on another folder it cancels the running one first.
struct FolderSizeJob {
    panels::PanelLocation folder;
    std::uint64_t job_id { 0 };
    std::shared_ptr<std::atomic<bool>> cancel { std::make_shared<std::atomic<bool>>(false) };
};
enum class SizeJobStart : std::uint8_t { AlreadyRunning, Started, Replaced };
SizeJobStart start_folder_size(std::optional<FolderSizeJob>& slot, const panels::PanelLocation& folder, std::uint64_t job_id);

} // namespace app::commands
