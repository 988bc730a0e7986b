// The window's archive side of file operations: folder listings that read archives,
// Enter on an archive file, and the jobs that copy, move, delete and create where an
// archive is on either side (each a job of the window's one operation slot, with its
// progress, conflict question and Cancel).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/archives/unlock.hpp"
#include "app/operations/jobs.hpp"
#include "app/panels/listing.hpp"

namespace app::window {

// The archive context every window of the process shares (the opened archives and their
// remembered passwords live behind it).
const archives::FileSystemContext& window_archive_context();

// How the archive layer reaches the files and folders of providers.
std::shared_ptr<const archives::ProviderFiles> window_provider_files();

// How the window lists folders: local ones directly, archive folders through the backends.
panels::ListingContext window_listing_context();

// The archive folder at the root of the archive file `path`, when a backend takes its name.
std::optional<panels::PanelLocation> archive_root_for(const std::filesystem::path& path);
// The same for an archive file anywhere: in another archive or in a provider.
std::optional<panels::PanelLocation> archive_root_of(const panels::PanelLocation& file);

// Whether a transfer needs the archive routes (an archive on either side).
bool transfer_involves_archive(const std::vector<panels::PanelLocation>& sources,
                               const panels::PanelLocation& destination);

operations::Job archive_transfer_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination,
                                     bool is_move, core::CopyOptions options,
                                     std::optional<std::string> new_name = std::nullopt);
operations::Job archive_delete_job(std::vector<panels::PanelLocation> entries);
operations::Job archive_create_job(std::vector<panels::PanelLocation> entries, panels::PanelLocation destination,
                                   bool folders);

} // namespace app::window
