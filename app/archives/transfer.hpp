// Copying and moving where one side is inside an archive, and creating new members: the
// transfer into an archive (every addition gathered and every conflict settled before the
// archive is written once; a move removes its sources only afterwards), the extraction
// route out of an archive (a move rewrites the source archive without what was
// extracted), and Create Folder / Create File inside an archive folder. Runs on the
// window's file-operation thread; conflicts and progress go through the callbacks the
// operation worker gives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/archives/opened.hpp"
#include "core/copy_options.hpp"

namespace app::archives {

struct ArchiveTransfer {
    std::vector<panels::PanelLocation> sources {};
    panels::PanelLocation destination = panels::PanelLocation::local("/");
    bool is_move { false };
    core::CopyOptions options {};
    // The single source's new name when the destination named the entry to create.
    std::optional<std::string> new_name {};
    FileSystemContext context;
};

// The callbacks of the running operation. The asker gets the source and the destination
// as the user reads them (member paths shown as "archive!/member").
struct TransferCalls {
    core::CancelFlag cancel {};
    core::ProgressSink progress {};
    core::ConflictResolver ask {};
};

// `a` is `b` or lies inside it, also across nested archives.
bool location_lies_within(const panels::PanelLocation& a, const panels::PanelLocation& b);

// "name (n).ext" for n = 1…10,000, the first that `taken` refuses; "Missing entry name"
// for a name without a stem, "No available archive entry name" when all are taken.
base::Result<std::string> numbered_entry_name(const std::string& name, const std::function<bool(const std::string&)>& taken);

// Sources (local, or members of any archive) into the archive folder `destination`.
// A cancelled transfer ends without error and, when cancelled at a question, without
// writing anything. The result is the first moved entry's new location.
base::Result<std::optional<panels::PanelLocation>> transfer_into_archive(const ArchiveTransfer& transfer,
                                                                         const TransferCalls& calls);

// Members of one archive into the local folder `destination` (created when missing).
base::Result<void> extract_from_archive(const ArchiveTransfer& transfer, const TransferCalls& calls);

// The route for a copy or move with an archive on either side: into an archive folder, or
// out of one into a local folder.
base::Result<void> run_archive_transfer(const ArchiveTransfer& transfer, const TransferCalls& calls);

// New empty folders (`folders`) or files below the archive folder `destination`; each
// entry is a location inside it. All of them go into the archive in one rewrite.
base::Result<void> create_archive_entries(const std::vector<panels::PanelLocation>& entries,
                                          const panels::PanelLocation& destination, bool folders,
                                          const FileSystemContext& context, const core::CancelFlag& cancel);

} // namespace app::archives
