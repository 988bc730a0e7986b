// Official Node.js releases from a distribution over HTTPS: its release index read and the
// compatible releases chosen, single files fetched within a byte limit, and the three files of
// one release handed to the verified installation.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/runtimes/node_install.hpp"
#include "base/result.hpp"
#include "base/semver.hpp"

namespace app::runtimes {

inline constexpr std::uint64_t node_index_limit = 16 * 1024 * 1024;
inline constexpr std::uint64_t node_checksums_limit = 2 * 1024 * 1024;
inline constexpr std::uint64_t node_signature_limit = 1024 * 1024;
inline constexpr std::uint64_t node_archive_limit = 200 * 1024 * 1024;

// How files are fetched. Tests trust their own authority and shorten the times.
struct NodeDownloadClient {
    // Certificates to trust instead of the system's.
    std::optional<std::filesystem::path> ca_file;
    std::chrono::seconds connect_timeout { 12 };
    // A transfer that moves nothing for this long fails.
    std::chrono::seconds read_timeout { 20 };
    std::chrono::seconds total_timeout { 180 };
    // The organisation's policy, read before, during and after each transfer.
    std::function<bool()> downloads_allowed;
};

struct NodeRelease {
    base::semver::Version version;
    bool lts { false };
};

base::Result<std::string> download_node_file(const NodeDownloadClient& client, std::string_view base_url,
                                             std::string_view file_name, std::uint64_t limit);

inline constexpr std::string_view node_mirror_refusal
    = "Enter an HTTPS distribution URL without credentials, query or fragment.";

// The distribution source to save from what the user typed: trimmed, without trailing "/", an
// https URL with no user name, password, query or fragment (else `node_mirror_refusal`); the
// official address is saved as no mirror.
base::Result<std::optional<std::string>> node_mirror_setting(std::string_view text);

// Compatible releases for this platform, LTS first, newest first within each group.
base::Result<std::vector<NodeRelease>> fetch_node_release_index(const NodeDownloadClient& client,
                                                                std::string_view base_url,
                                                                const std::vector<std::string>& requirements);

// Fetches the checksum list, its signature and the archive, one after the other, and installs.
base::Result<std::filesystem::path> download_node_release_files(const NodeDownloadClient& client,
                                                                const NodeInstallContext& context,
                                                                std::string_view base_url,
                                                                const base::semver::Version& version);

// The dialog's task: the given version, or the first of the index.
base::Result<std::filesystem::path> install_latest_node_release(const NodeDownloadClient& client,
                                                                const NodeInstallContext& context,
                                                                std::string_view base_url,
                                                                const std::vector<std::string>& requirements,
                                                                const std::optional<base::semver::Version>& version);

} // namespace app::runtimes
