// Where a panel points: `PanelLocation` (a local path, a member inside an archive, or a
// path inside a file-system provider), its companions `ArchiveSource` and `ProviderEntry`,
// and `to_saved`/`from_saved` between it and the persisted `SavedLocation`. Every panel,
// tab, listing entry, file operation and breadcrumb names its place with these values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "app/locations/saved_location.hpp"
#include "base/result.hpp"

namespace app::panels {

using locations::is_valid_provider_component;
using locations::is_valid_scheme;
using locations::ProviderPath;
using locations::SavedLocation;

// One entry a provider lists for a folder.
struct ProviderEntry {
    std::string name;
    bool directory { false };
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified_ms;

    bool operator==(const ProviderEntry&) const = default;
};

// The descriptor of a built-in archive backend; the backends themselves live with the
// archive layer, which attaches to these entries.
struct ArchiveBackend {
    std::string_view id;
    // The format's writer can change archives in place (ZIP only).
    bool writable { false };
};

// The built-in backends in table order: ISO, ZIP, 7z, TAR.
const std::vector<ArchiveBackend>& archive_backends();
// Exact, case-sensitive lookup of a descriptor id.
const ArchiveBackend* archive_backend_by_id(std::string_view id);

class ArchiveSource;
// Opened archive state; defined by the archive layer.
struct ArchiveIndex;

enum class WantFile { No, Yes };

// A local path kept as its raw bytes. A `std::filesystem::path` splits itself into a list of
// components (about 300 bytes for a typical path), which a listing of 100,000 entries cannot
// afford; one is built only where a file-system call needs it.
class LocalPath {
public:
    LocalPath() = default;
    // Explicit, so that a choice between a LocalPath and a std::filesystem::path (as in
    // `local ? local->path : fallback`) converts one way only.
    explicit LocalPath(const std::filesystem::path& path)
        : m_bytes(path.native())
    {
    }
    LocalPath(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    LocalPath(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    // `local({})` arrives here as a null pointer: an empty path.
    LocalPath(const char* bytes)
        : m_bytes(bytes ? bytes : "")
    {
    }

    const std::string& native() const { return m_bytes; }
    const char* c_str() const { return m_bytes.c_str(); }
    const std::string& string() const { return m_bytes; }
    bool empty() const { return m_bytes.empty(); }
    std::filesystem::path path() const { return std::filesystem::path(m_bytes); }
    operator std::filesystem::path() const { return path(); }
    std::filesystem::path filename() const { return path().filename(); }
    std::filesystem::path parent_path() const { return path().parent_path(); }
    friend std::filesystem::path operator/(const LocalPath& folder, const std::filesystem::path& name)
    {
        return folder.path() / name;
    }

private:
    std::string m_bytes;
};

class PanelLocation {
public:
    struct Local {
        LocalPath path; // raw bytes, normally UTF-8
    };
    struct Archive {
        std::string member; // relative member path, empty for the archive root
        std::shared_ptr<const ArchiveSource> source;
    };
    struct Provider {
        ProviderPath path;
    };

    static PanelLocation local(LocalPath path) { return PanelLocation(Local { std::move(path) }); }
    static PanelLocation local(const std::filesystem::path& path) { return local(LocalPath(path)); }
    static PanelLocation local(std::string bytes) { return local(LocalPath(std::move(bytes))); }
    static PanelLocation local(std::string_view bytes) { return local(LocalPath(bytes)); }
    static PanelLocation local(const char* bytes) { return local(LocalPath(bytes)); }
    static PanelLocation archive(std::shared_ptr<const ArchiveSource> source, std::string member)
    {
        return PanelLocation(Archive { std::move(member), std::move(source) });
    }
    static PanelLocation provider(ProviderPath path) { return PanelLocation(Provider { std::move(path) }); }

    const Local* as_local() const { return std::get_if<Local>(&m_value); }
    const Archive* as_archive() const { return std::get_if<Archive>(&m_value); }
    const Provider* as_provider() const { return std::get_if<Provider>(&m_value); }

    // Display text: the lossy local path, the provider URI, or the source's text, "!/"
    // and the member path.
    std::string to_display_string() const;
    // Short name for tabs, column headers and breadcrumbs.
    std::string display_name() const;
    // The raw final component of the innermost path; none at a top.
    std::optional<std::string> file_name() const;
    std::optional<PanelLocation> parent() const;
    // The local file at the bottom of the location: the path, or the archive's own file.
    std::optional<std::filesystem::path> root_local_path() const;
    // The path of a local location (no recursion into archives), else none.
    std::optional<std::filesystem::path> local_path() const;
    // The member path of an archive location, else none.
    std::optional<std::string> archive_member() const;
    // The innermost path text: a local path, an archive member (the archive file's path
    // text at the archive root), or a provider path's last component (empty at its root).
    std::string path_str() const;
    // The extension of the last component of `path_str`, as the panel sees it.
    std::optional<std::string> extension() const;
    // Whether the location can be written in place: local paths; archive members of a
    // writable format inside a writable location; never provider paths.
    bool is_writable() const;
    // What a path input shows for the location: its text form.
    std::string to_input_text() const { return to_display_string(); }

    // Equality ignores repeated "/", a trailing "/" and "." components of local paths.
    bool operator==(const PanelLocation& other) const;
    std::size_t hash() const;

private:
    explicit PanelLocation(std::variant<Local, Archive, Provider> value)
        : m_value(std::move(value))
    {
    }
    std::variant<Local, Archive, Provider> m_value;
};

// Shared by every location inside one opened archive; immutable but for the lazily
// opened index.
class ArchiveSource {
public:
    ArchiveSource(PanelLocation location, const ArchiveBackend& backend, std::uint32_t depth)
        : m_location(std::move(location))
        , m_backend(&backend)
        , m_depth(depth)
    {
    }

    const PanelLocation& location() const { return m_location; }
    const ArchiveBackend& backend() const { return *m_backend; }
    std::uint32_t depth() const { return m_depth; }

    std::shared_ptr<ArchiveIndex> opened_index() const
    {
        std::lock_guard lock(m_mutex);
        return m_index;
    }
    void set_opened_index(std::shared_ptr<ArchiveIndex> index) const
    {
        std::lock_guard lock(m_mutex);
        m_index = std::move(index);
    }

private:
    PanelLocation m_location;
    const ArchiveBackend* m_backend;
    std::uint32_t m_depth;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<ArchiveIndex> m_index;
};

// Makes a new archive source for the archive file at `location`.
std::shared_ptr<const ArchiveSource> make_archive_source(PanelLocation location, const ArchiveBackend& backend);

// The persisted form of a location (`app/locations`, below the panels, so that settings
// keep locations without the panel model).
SavedLocation to_saved(const PanelLocation& location);

// Brings a saved location back; none when the folder or file is gone, the archive format
// is unknown, the nesting is deeper than 8 levels or a source fails.
std::optional<PanelLocation> from_saved(const SavedLocation& saved, std::uint32_t depth, WantFile want_file);
// The two entry points: a panel folder, and the location of a file.
inline std::optional<PanelLocation> from_saved_folder(const SavedLocation& saved)
{
    return from_saved(saved, 0, WantFile::No);
}
inline std::optional<PanelLocation> from_saved_top(const SavedLocation& saved)
{
    return from_saved(saved, 0, WantFile::Yes);
}

// Joins relative text to a location: paths for local ones, checked components inside
// archives and providers ("." skipped, ".." drops one).
base::Result<PanelLocation> join_location(const PanelLocation& location, std::string_view relative);

// Whether `location` is `folder` itself or an entry directly inside it: what a reload of
// `folder` makes out of date (a location at a top matches only itself).
bool location_or_parent_matches(const PanelLocation& folder, const PanelLocation& location);

// A relative archive member path made only of plain components.
base::Result<void> validate_member_path(std::string_view member);

} // namespace app::panels

template <>
struct std::hash<app::panels::PanelLocation> {
    std::size_t operator()(const app::panels::PanelLocation& location) const noexcept { return location.hash(); }
};
