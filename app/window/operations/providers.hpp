// The file-system providers of the program's own extensions: every folder of the profile's
// `extensions` folder whose `extension.json` names the runtime "node" serves the URI schemes it
// lists through its entry script, one Node.js process per request (the file-system helper).
// A rescan checks every manifest before anything is registered and reports each refusal as a
// problem line; panels list provider folders through the registry it installs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "app/panels/model.hpp"
#include "app/state/log_store.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::window {

// `extension.json` of a "node" extension: the fields this reads (other keys are ignored).
struct NodeManifest {
    std::string id;
    std::uint32_t api_version { 0 };
    std::string main;
    std::vector<std::string> filesystems;
};
base::Result<NodeManifest> read_node_manifest(const base::json::Node& node);

class FileSystemProvider {
public:
    virtual ~FileSystemProvider() = default;
    virtual base::Result<std::vector<panels::ProviderEntry>> list_directory(const locations::ProviderPath& path) const = 0;
    // The file's bytes; files larger than `limit` are refused.
    virtual base::Result<std::string> read_file(const locations::ProviderPath& path, std::uint64_t limit) const = 0;
};

// An extension's provider, shared by all its schemes.
struct NodeFilesystemExtension final : FileSystemProvider {
    std::string id;
    std::filesystem::path entry;   // canonical
    std::filesystem::path package; // canonical
    std::optional<std::filesystem::path> preferred_node;
    std::filesystem::path config_dir;
    // Where its processes' standard error and failures go; none keeps them nowhere.
    std::shared_ptr<state::ExtensionLogs> logs;

    base::Result<std::vector<panels::ProviderEntry>> list_directory(const locations::ProviderPath& path) const override;
    base::Result<std::string> read_file(const locations::ProviderPath& path, std::uint64_t limit) const override;
};

// "ext-logs": a folder per source of the log store, each holding "output.log" with the
// lines of that source the store still keeps.
struct ExtensionLogsProvider final : FileSystemProvider {
    explicit ExtensionLogsProvider(std::shared_ptr<state::ExtensionLogs> store) : logs(std::move(store)) { }
    std::shared_ptr<state::ExtensionLogs> logs;

    base::Result<std::vector<panels::ProviderEntry>> list_directory(const locations::ProviderPath& path) const override;
    base::Result<std::string> read_file(const locations::ProviderPath& path, std::uint64_t limit) const override;
};

using ProviderRegistry = std::map<std::string, std::shared_ptr<const FileSystemProvider>, std::less<>>;

struct ProviderScan {
    ProviderRegistry registry;
    std::vector<std::string> problems; // "{folder}: {error}"
};

// The schemes of saved remote connections, which no extension may claim.
inline constexpr std::string_view remote_schemes[] = { "ftp", "webdav", "smb", "s3" };

// Checks the "node" manifests of `extensions` (folders in path order, one per canonical
// folder) and registers their schemes; the first failing check of a manifest is its problem
// and registers none of its schemes. The schemes "bundled" (the TypeScript standard library
// declarations of the built-in server) and, with a log store, "ext-logs" are always the
// program's own; each accepted extension's log folder is registered with the store.
ProviderScan scan_node_extensions(const std::filesystem::path& extensions,
                                  const std::optional<std::filesystem::path>& preferred_node,
                                  const std::filesystem::path& config_dir,
                                  std::shared_ptr<state::ExtensionLogs> logs = nullptr);

// The registry the panels list provider folders through (process-wide: every window scans the
// one profile folder); installing replaces the previous one, whose readers keep theirs.
void install_provider_registry(ProviderRegistry registry);
std::shared_ptr<const ProviderRegistry> provider_registry();

} // namespace app::window
