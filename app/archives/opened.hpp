// Opening and listing archives: the backend table, one shared handle state per archive
// location (the panels' ArchiveSource), opening through the backend (nested archives in
// place when stored plainly, else read into memory up to 64 MiB, at most 8 layers), the
// process-wide recently-used list (16 archives, 128 MiB), and the folder tree built from
// a backend's flat member list. Runs on worker threads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/archives/unlock.hpp"
#include "app/panels/listing.hpp"
#include "app/panels/model.hpp"
#include "archive/api/backend.hpp"
#include "core/cancel_flag.hpp"
#include "core/file_state.hpp"

namespace app::archives {

inline constexpr std::uint32_t max_nesting = 8;
inline constexpr std::uint64_t in_memory_limit = 64ull << 20;

// The four built-in backends in table order (ISO 9660, ZIP, 7z, TAR); those not built
// are absent.
const std::vector<const archive_api::ArchiveBackend*>& backend_table();
const archive_api::ArchiveBackend* backend_for_id(std::string_view id);
const archive_api::ArchiveBackend* backend_for_file_name(std::string_view file_name);
// The panels' descriptor for a backend (what an ArchiveSource names).
const panels::ArchiveBackend& panel_backend(const archive_api::ArchiveBackend& backend);

struct ArchiveNode {
    std::string name {};
    std::uint64_t size { 0 };
    double modified { 0 };
    bool is_dir { false };
    bool is_symlink { false };
    bool encrypted { false };
    std::optional<std::uint32_t> mode {}; // permission bits the archive records
};

// The nodes of a listing sorted by path bytes, in one flat array searched by bisection.
class ArchiveNodes {
public:
    using value_type = std::pair<std::string, ArchiveNode>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return m_sorted.begin(); }
    const_iterator end() const { return m_sorted.end(); }
    bool empty() const { return m_sorted.empty(); }
    std::size_t size() const { return m_sorted.size(); }
    const_iterator lower_bound(std::string_view path) const;
    const_iterator find(std::string_view path) const;
    std::size_t count(std::string_view path) const { return find(path) == end() ? 0 : 1; }

private:
    friend base::Result<void> finish_listing(struct ArchiveListing& listing);
    std::vector<value_type> m_sorted {};
};

struct ArchiveListing {
    ArchiveNodes nodes {}; // by path bytes; no leading, trailing or empty components
    // Entries left out for unsafe names ("..", absolute, backslash, drive letter, NUL).
    std::uint64_t unsafe_entries { 0 };
    // Entries inserted since the last finish, in the order the backend gave them.
    std::vector<ArchiveNodes::value_type> pending {};
};

// Adds one backend entry (the insertion step); unsafe names are counted and left out.
base::Result<void> insert_entry(ArchiveListing& listing, const archive_api::ArchiveEntry& entry);
// Sorts the inserted entries into `nodes` and adds the folders their paths imply. A path
// given twice must be a folder both times (the later one wins); a file or link cannot have
// members under it ("Conflicting archive entries: {path}").
base::Result<void> finish_listing(ArchiveListing& listing);

class OpenedArchive {
public:
    panels::PanelLocation outer = panels::PanelLocation::local({});
    std::string backend_id {};
    const archive_api::ArchiveBackend* backend { nullptr };
    std::unique_ptr<archive_api::ArchiveReader> reader {};
    std::uint64_t cost { 0 };
    bool sensitive { false };

    base::Result<std::shared_ptr<const ArchiveListing>> listing();

private:
    std::mutex m_listing_mutex {};
    std::shared_ptr<const ArchiveListing> m_listing {};
};

// An archive opened already is reused; one opened now hands `take` the members its
// opening pass reads anyway (the backend's `open_taking`).
base::Result<std::shared_ptr<OpenedArchive>> open_archive_source(const std::shared_ptr<const panels::ArchiveSource>& handle,
                                                                 const FileSystemContext& context,
                                                                 const core::CancelFlag& cancel,
                                                                 const archive_api::MemberTaker& take = {});
base::Result<std::shared_ptr<const ArchiveListing>> open_archive_and_list(const std::shared_ptr<const panels::ArchiveSource>& handle,
                                                                          const FileSystemContext& context);
struct FolderChild {
    panels::PanelLocation location;
    ArchiveNode node;
};
base::Result<std::vector<FolderChild>> list_archive_folder(const std::shared_ptr<const panels::ArchiveSource>& handle,
                                                           const std::string& member, const FileSystemContext& context);
base::Result<std::pair<std::filesystem::path, core::FileFingerprint>> archive_local_source(const panels::PanelLocation& location);
bool archive_is_writable(const panels::ArchiveSource& handle);

// A new handle for the archive file at `outer` read by `backend`.
std::shared_ptr<const panels::ArchiveSource> make_handle(panels::PanelLocation outer,
                                                         const archive_api::ArchiveBackend& backend);
const archive_api::ArchiveBackend* handle_backend(const panels::ArchiveSource& handle);
ArchiveKey archive_key(const panels::ArchiveSource& handle);

// The ListingContext hook of the panels: lists an archive folder as FolderEntry records.
panels::ListingContext listing_context(FileSystemContext context);

// Test hooks of the recently-used list.
std::size_t recently_used_count();
void clear_recently_used();

} // namespace app::archives
