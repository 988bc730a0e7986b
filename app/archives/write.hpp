// Writing archives: creating a new archive from files, folders and archive members, and
// rewriting an existing one (additions, replacements, removals) so that the new file
// replaces the old only when complete and only when the old one did not change meanwhile.
// Nested archives are rewritten in memory and written back into their parent. Everything
// that writes archives holds the one process-wide archive lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/archives/opened.hpp"
#include "core/operations.hpp"

namespace app::archives {

// Held while an operation reads an archive's fingerprint and rewrites it, and by creation
// from start to end.
std::mutex& archive_write_lock();

base::Result<void> validate_archive_path(std::string_view path);

struct PreparedEntry {
    std::string relative {};
    panels::PanelLocation source;
    std::optional<archive_api::Timestamp> modified {};
    std::optional<std::uint32_t> mode {};
    std::optional<core::FileFingerprint> fingerprint {};
    bool is_dir { false };
    std::uint64_t size { 0 };
    std::shared_ptr<OpenedArchive> archive {}; // for an archive member source
};

struct WriteProgress {
    std::uint64_t bytes_done { 0 }, bytes_total { 0 };
    std::uint32_t entries_done { 0 }, entries_total { 0 };
    std::string current {};
};
using WriteProgressSink = std::function<void(const WriteProgress&)>;

base::Result<std::vector<PreparedEntry>> archive_selected_entries(const std::vector<panels::PanelLocation>& sources,
                                                                  const FileSystemContext& context,
                                                                  const core::CancelFlag& cancel,
                                                                  const std::optional<std::string>& new_name = {});
base::Result<void> ensure_transfer_source_unchanged(const PreparedEntry& entry);

// The input entries of a write, reading each source with size and change checks.
std::vector<archive_api::ArchiveInputEntry> to_input_entries(const std::vector<PreparedEntry>& entries,
                                                             const FileSystemContext& context,
                                                             const core::CancelFlag& cancel,
                                                             std::shared_ptr<WriteProgress> progress,
                                                             WriteProgressSink sink);

struct CreateArchiveRequest {
    std::vector<panels::PanelLocation> sources {};
    std::filesystem::path archive_path {};
    const archive_api::ArchiveBackend* backend { nullptr };
    std::map<std::string, std::string> options {};
    FileSystemContext context;
};

base::Result<void> create_archive(const CreateArchiveRequest& request, const core::CancelFlag& cancel,
                                  const WriteProgressSink& sink = {});

// Rewrites the archive at `handle` with `edit`; the caller holds archive_write_lock().
base::Result<core::FileFingerprint> rewrite_archive(const std::shared_ptr<const panels::ArchiveSource>& handle,
                                                    const archive_api::ArchiveEdit& edit,
                                                    const core::FileFingerprint& fingerprint,
                                                    const FileSystemContext& context, const core::CancelFlag& cancel);

// Removes the members of `sources` (all in one archive) in one rewrite.
base::Result<void> delete_archive_entries(const std::vector<panels::PanelLocation>& sources,
                                          const FileSystemContext& context, const core::CancelFlag& cancel);

// Worker bodies: each ends with one Finished event on the channel.
void run_create_archive_operation(CreateArchiveRequest request, base::Sender<core::OperationEvent> events,
                                  core::CancelFlag cancel);
void run_delete_archive_entries_operation(std::vector<panels::PanelLocation> sources, FileSystemContext context,
                                          base::Sender<core::OperationEvent> events, core::CancelFlag cancel);

} // namespace app::archives
