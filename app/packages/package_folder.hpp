// Package folders of the profile's extensions folder: the identity an unpacked package
// declares (its `package.json`, checked against the manifest copy beside it), the rules for
// publisher, name, version and platform, the folder a release is installed into, and the
// staging folder a package is assembled in. Blocking; run on workers only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/update_records.hpp"
#include "base/result.hpp"

namespace app::packages {

// One installed (or staged) package.
struct InstalledExtension {
    // From a package folder: namespace (the publisher), name, version, display name,
    // description, target platform and the pre-release flag; the rest keep their defaults.
    app::state::Entry entry;
    std::filesystem::path folder; // the extension folder it was read from
    std::optional<std::string> icon; // relative to the folder
    bool blocked { false }; // set by the catalogue when verification failed
    bool colour_themes { false };
    bool icon_themes { false };
    bool local_vsix { false }; // installed from a local VSIX file
    // `ostrelDependencies` in their order: the dependency's id in lower case and its version
    // requirement (empty when it is not a string).
    std::vector<std::pair<std::string, std::string>> dependencies;
};

// 1 to 128 bytes of ASCII letters, digits, '_' and '-'.
bool is_valid_extension_id_part(std::string_view part);
// Publisher, ".", name, ASCII letters in lower case: the key of an extension everywhere.
std::string extension_qualified_id(std::string_view publisher, std::string_view name);
// 1 to 128 bytes of ASCII letters, digits, '.', '+' and '-'.
bool is_valid_extension_version(std::string_view version);
// Neither '\' nor ':', and no trailing '.' or ' '.
bool is_valid_path_component(std::string_view name);
// An extension's "main" that an extension host runs: a non-empty path relative to the
// extension folder with no ".." anywhere in it.
bool is_hosted_entry_point(std::string_view main);
// Absent, "universal" or "linux-x64".
bool is_supported_target_platform(const std::optional<std::string>& platform);

// Reads the identity of an extension folder. With `check_markers`, a manifest copy in the
// package folder above it must name the same release, and gives the target platform.
base::Result<InstalledExtension> read_package_identity(const std::filesystem::path& folder, bool check_markers);
inline base::Result<InstalledExtension> read_identity(const std::filesystem::path& folder)
{
    return read_package_identity(folder, true);
}

// One entry of the extensions folder: its "extension" subfolder, else the entry itself;
// none when neither reads.
std::optional<InstalledExtension> package_identity_of_folder(const std::filesystem::path& entry);

// The package folder of a release: "{qualified id}-{version}", with "-{platform}" for a
// platform other than "universal".
base::Result<std::filesystem::path> install_directory_for(
    const app::state::Entry& identity, const std::filesystem::path& extensions_folder);

// Whether `folder` is the regular installed copy of the release: an "extension" folder, no
// link on the way, inside a package folder named for that release.
bool installed_folder_matches(const std::filesystem::path& folder, const app::state::Entry& identity);

// A fresh ".ostrel-vsix-XXXXXX" folder in the profile folder (beside the extensions folder,
// so that a finished package moves into place by renaming); removed with everything in it
// when the handle goes.
class StagingFolder {
public:
    explicit StagingFolder(std::filesystem::path path)
        : m_path(std::move(path))
    { }
    StagingFolder(StagingFolder&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    { }
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return m_path; }
    // Leaves the folder on disk (it holds what a failed restore could not put back).
    std::filesystem::path keep() { return std::exchange(m_path, {}); }

private:
    std::filesystem::path m_path;
};

base::Result<StagingFolder> stage_vsix_directory(const std::filesystem::path& extensions_folder);

} // namespace app::packages
