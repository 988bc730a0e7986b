// Which VS Code extensions are installed: one scan of the extensions folder into one record
// per qualified id, the copy that wins when several versions or copies lie there, and where
// an extension's icon comes from. Scanning never fails: what does not read is left out.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/packages/package_folder.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/state/update_records.hpp"
#include "base/json.hpp"

namespace app::packages {

// Qualified id to the installed copy, iterated in key order.
using InstalledMap = std::map<std::string, InstalledExtension>;

// The folder name of the built-in TypeScript package's copy.
inline constexpr std::string_view builtin_typescript_folder = "ostrelfm.typescript-1.0.0-builtin";

// Blocking; takes one policy snapshot. Under package restrictions a copy that fails
// verification stays in the map, marked blocked.
InstalledMap scan_installed_extensions(const std::filesystem::path& extensions_folder);

// Which of two copies of one extension the program uses: an allowed one over a blocked or
// refused one, then the higher version (a release over its pre-release), then anything over
// the built-in TypeScript copy, then the greater folder path. True when `candidate` wins.
bool installed_copy_wins(const InstalledExtension& candidate, bool candidate_allowed,
                         const InstalledExtension& current, bool current_allowed);

// Not blocked, and the policy accepts this version.
bool installed_copy_allowed(const InstalledExtension& copy, const settings::ExtensionPolicy& policy);

// Orders versions by their numbers before the first '-'; on equal numbers a release is above
// a pre-release. Negative, zero or positive.
int compare_extension_versions(std::string_view a, std::string_view b);

// Exactly this qualified id and version.
bool same_extension_version(const InstalledExtension& record, std::string_view qualified_id, std::string_view version);

// Where an icon comes from: the registry's address, or an installed copy's own file.
struct IconSource {
    std::optional<std::string> address;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> relative_path;
};
std::optional<IconSource> extension_icon_source(const app::state::Entry& entry, const InstalledMap& installed);

// Why no extension host would ever run the extension `id` of `manifest`: a string `main` that
// is not a path inside its package, or an `extensionDependencies` entry that names no
// installed extension (`installed` answers for a lower-case id) nor one the hosts carry
// themselves ("vscode.git", "vscode.git-base"). None when nothing stands in its way.
inline constexpr std::string_view entry_point_outside_package = "Extension entry point is outside its package";
std::optional<std::string> never_runs_reason(const std::string& id, const base::json::Value& manifest,
                                             const std::function<bool(const std::string&)>& installed);

// The hosts carry fallbacks of their own for these.
bool hosts_carry_extension(std::string_view id);

} // namespace app::packages
