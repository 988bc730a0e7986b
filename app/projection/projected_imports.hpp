// The files a projected document imports, opened on the TypeScript server as projected
// documents of their own (under their file URI followed by ".tsx") so that the server can
// follow the imports; re-opened when they change on disk and closed once nothing imports
// them. One refresh visits at most 128 files and reads at most 16 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/language/document_projector.hpp"
#include "app/projection/native_edits.hpp"
#include "app/projection/projection.hpp"

namespace app::projection {

inline constexpr std::size_t max_projected_imports = 128;
inline constexpr std::uint64_t projected_import_budget = 16 * 1024 * 1024;

struct ProjectedImportEntry {
    std::shared_ptr<const ProjectedDocument> record;
    std::string text;
    WallTime modified;
    std::uint64_t size { 0 };
};

// A document open on the server: the URI the server knows it by, and its projection if any.
struct OpenServerDocument {
    std::string server_uri;
    const ProjectedDocument* projection { nullptr };
};

using language::NotificationSender;

class ProjectedImports {
public:
    // Brings the server's projected import documents in line with what the open projected
    // documents import. Fails only when a notification cannot be sent or a projection
    // cannot be made at all; every other problem skips the file concerned.
    base::Result<void> refresh(std::span<const OpenServerDocument> open, const std::optional<std::filesystem::path>& root,
                               const NotificationSender& send);

    const std::map<std::string, ProjectedImportEntry, std::less<>>& entries() const { return m_entries; }
    const ProjectedDocument* find(std::string_view projected_uri) const;
    // Drops an entry without telling the server (an editor opened that file itself).
    bool forget(std::string_view projected_uri);

private:
    std::map<std::string, ProjectedImportEntry, std::less<>> m_entries;
};

} // namespace app::projection
