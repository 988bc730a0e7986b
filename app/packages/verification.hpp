// Installed packages under an organization's package restrictions: an installed extension is
// trusted only while its files are exactly those of the approved copy kept beside it, whose
// digest the administrator listed. Also the removal of every installed copy of an extension
// to the trash. Blocking; run on workers only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/packages/package_folder.hpp"
#include "app/settings/machine_policy.hpp"
#include "base/result.hpp"

namespace app::packages {

// Relative path of every regular file under a folder to the SHA-256 of its contents.
using TreeDigest = std::map<std::string, std::string>;

// Whether approved copies are required: local packages refused, or approved digests listed.
bool requires_approved_copies(const settings::ExtensionPolicy& policy);

// "{qualified id}@{version}@{platform or universal}", the key of the approved digests.
std::string package_hash_key(const app::state::Entry& identity);

base::Result<void> check_approved_package_hash(
    const settings::ExtensionPolicy& policy, const app::state::Entry& identity, std::string_view digest);

// Links, devices, pipes and sockets anywhere in the tree are refused.
base::Result<TreeDigest> package_tree_digest(const std::filesystem::path& root);

// Re-proves an installed package from its package folder: the policy allows it and, under
// package restrictions, its files equal those of its approved copy.
base::Result<void> verify_installed_package(
    const InstalledExtension& extension, const settings::ExtensionPolicy& policy);

// Before a colour or icon theme file loads: under a policy that restricts packages the file
// must lie in a package (the nearest folder above it with a `package.json`) that passes
// verification; "An extension approval list requires a theme with a package identity" when
// it lies in none.
base::Result<void> check_theme_package_approved(const std::filesystem::path& theme_file, const settings::ExtensionPolicy& policy);

// Before an extension's code starts: verifies the folder when the current policy restricts
// packages at all.
base::Result<void> verify_package_before_run(const std::filesystem::path& extension_folder);

// Moves every installed copy (each package folder) of the extension to the trash and returns
// the extension folders removed, with their canonical paths where those differ. The
// Extensions page's uninstall worker sends the outcome to the window.
base::Result<std::vector<std::filesystem::path>> uninstall_extension(
    const std::filesystem::path& extensions_folder, std::string_view qualified_id);

} // namespace app::packages
