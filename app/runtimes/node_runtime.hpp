// The Node.js executables the extension hosts run on: every candidate on the machine and among
// the runtimes the program installed itself, each probed once with "--version", listed newest
// first; the choice among them by the program's minimum and an extension group's `engines.node`
// ranges; and the lease that keeps a chosen download from being removed while it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/semver.hpp"

namespace app::runtimes {

struct NodeExecutable {
    base::semver::Version version;
    // As discovered, not canonicalised: the preferred executable keeps the path as configured.
    std::filesystem::path path;
    // A runtime the program installed in its runtimes folder.
    bool managed { false };
};

// `<config>/runtimes/node`: one folder per installed release, named by its version, holding
// "node" and the marker `.ostrel-node`. Not created here.
std::filesystem::path node_runtimes_directory(const std::filesystem::path& config_dir);

bool is_managed_node_runtime(const std::filesystem::path& runtimes_dir, const std::filesystem::path& exe);

// Runs `exe --version` (without NODE_OPTIONS, for at most about 4 s) unless the process already
// probed this path at the same modification time and size. None: not a usable Node.js.
std::optional<base::semver::Version> probe_node_versions(const std::filesystem::path& exe);

// Where discovery looks; `from_process` reads the environment of this process.
struct DiscoveryPlaces {
    std::optional<std::string> path_variable;
    std::optional<std::filesystem::path> program_files;
    std::optional<std::filesystem::path> nvm_symlink;
    std::optional<std::filesystem::path> nvm_home;
    std::optional<std::filesystem::path> nvm_dir;
    std::optional<std::filesystem::path> home;
    std::vector<std::filesystem::path> fixed_folders { "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin" };
    std::filesystem::path runtimes_dir;

    static DiscoveryPlaces from_process(const std::filesystem::path& config_dir);
};

// Every usable executable once (by canonical path, the first name reached wins), newest
// first, a system executable before a download of the same version. Blocks while it probes:
// worker threads only.
std::vector<NodeExecutable> discover_node_executables(const DiscoveryPlaces& places,
                                                      const std::optional<std::filesystem::path>& preferred);

// The program's own minimum: no pre-release, and 22.15 or newer.
bool meets_node_baseline(const base::semver::Version& version);

// `["a", "b"]`: the requirement list as the messages show it.
std::string requirement_list_text(const std::vector<std::string>& requirements);

// "No installed Node.js matches >=22.15 and [\"a\"] (found Node.js 20.20.2). Open Manage Node.js
// Runtimes.": no list when the extensions ask for nothing more, and the versions discovery found
// (newest first), so that the user sees what is there and what is missing.
std::string no_matching_node_text(const std::vector<NodeExecutable>& runtimes, const std::vector<std::string>& requirements);

// The runtime for one extension group: an index into `runtimes`, none when no runtime
// qualifies, or "Invalid engines.node range {text}" / "Conflicting Node.js requirements. …".
base::Result<std::optional<std::size_t>> node_requirement_for_extensions(
    const std::vector<NodeExecutable>& runtimes, const std::optional<std::filesystem::path>& preferred,
    const std::vector<std::string>& requirements);

// A shared lock on a managed runtime's marker, held until the process ends, so that removal
// by any instance waits for this one to end. Nothing for other executables.
base::Result<void> hold_node_runtime_lease(const std::filesystem::path& runtimes_dir,
                                           const std::filesystem::path& exe);

// Discovery, choice and lease in one: the executable a host of this group starts.
base::Result<std::filesystem::path> find_compatible_node(const DiscoveryPlaces& places,
                                                         const std::optional<std::filesystem::path>& preferred,
                                                         const std::vector<std::string>& requirements);

} // namespace app::runtimes
