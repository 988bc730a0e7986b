// Installing an official Node.js release into the runtimes folder, trusting nothing given: the
// checksum list must carry a valid signature by a release key the program carries, the archive
// must match its line there, and the extracted executable must report the expected version
// before one rename makes it visible. Also the import of a local executable or archive, and the
// removal of a runtime the program installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtimes/node_runtime.hpp"
#include "base/result.hpp"
#include "base/semver.hpp"

namespace app::runtimes {

// "linux-x64".
std::string node_platform_tag();
// "node-v22.15.0-linux-x64.tar.gz".
std::string node_archive_name(const base::semver::Version& version);

// The program's minimum and every range of the requirement; each range is parsed, the first
// that does not is "Invalid engines.node range {text}".
base::Result<bool> release_is_compatible(const base::semver::Version& version,
                                         const std::vector<std::string>& requirements);

// The release signing keys of the Node.js project that the program carries.
std::string_view bundled_node_release_keys();

// What an installation trusts and where it writes. Tests give their own keys and clock.
struct NodeInstallContext {
    std::filesystem::path runtimes_dir;
    // OpenPGP public certificates, binary or armored.
    std::string keyring { bundled_node_release_keys() };
    // Whole seconds since the Unix epoch.
    std::function<std::int64_t()> now;
};

// Checks the detached signatures over the checksum list: "Invalid Node checksum signature", or
// "Node checksum signature did not match a bundled release key" with the first rejection.
base::Result<void> verify_node_checksums(const NodeInstallContext& context, std::string_view checksums,
                                         std::string_view signature);

// The path of the installed "node".
base::Result<std::filesystem::path> install_node_release(const NodeInstallContext& context,
                                                         const base::semver::Version& version,
                                                         std::string_view checksums, std::string_view signature,
                                                         std::string_view archive);

struct LocalNode {
    std::filesystem::path path;
    bool checked_executable { false }; // a chosen executable, not an installed archive
};

// "Select executable…" (`is_archive` false) or "Offline archive…" (true).
base::Result<LocalNode> import_node_archive(const NodeInstallContext& context, const std::filesystem::path& chosen,
                                            const std::vector<std::string>& requirements, bool is_archive);

// Only the program's own downloads, and only while no running instance holds a lease.
base::Result<void> remove_node_runtime(const std::filesystem::path& runtimes_dir, const NodeExecutable& runtime);

} // namespace app::runtimes

namespace app::runtimes {

// The requirement strings of one extension group, the unit a runtime is chosen for.
struct ExtensionGroupRequirements {
    std::string id;
    std::vector<std::string> requirements;
};

// Applies a discovery result: every managed runtime that the preferred setting or a group chooses
// is marked "assigned"; one marked "assigned" that none chooses any more is removed (a removal
// that fails, as for a runtime in use, leaves it). Nothing is removed until `groups_known`: before
// the profile's extension groups are all loaded, no download counts as unneeded. Returns the
// runtimes that are still there, in order.
std::vector<NodeExecutable> assign_node_runtimes(const std::filesystem::path& runtimes_dir,
                                                 std::vector<NodeExecutable> runtimes,
                                                 const std::optional<std::filesystem::path>& preferred,
                                                 const std::vector<ExtensionGroupRequirements>& groups,
                                                 bool groups_known);

} // namespace app::runtimes
