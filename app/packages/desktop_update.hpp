// The program's own updates: a feed signed by the maker names the newest version and the
// size and SHA-256 of its AppImage, which is downloaded into the application update folder
// and verified before it is kept. Nothing of an unverified feed is used. Blocking; run on
// workers only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::packages {

inline constexpr std::string_view appimage_name = "Ostrel-Linux-x86_64.AppImage";
inline constexpr std::uint64_t update_feed_limit = 65'536;
inline constexpr std::uint64_t max_update_package_size = 1'073'741'824;

// What the build fixes: the maker's signing key (a PEM public key), the update server and the
// release page used as its fallback, and the running version.
struct DesktopUpdateConfig {
    std::string signing_key_pem;
    std::string update_server;
    std::string release_page;
    std::string running_version;
};

struct UpdatePackage {
    std::uint64_t size { 0 };
    std::string sha256;
};

struct DesktopUpdate {
    std::string version;
    UpdatePackage package;
    std::optional<std::filesystem::path> path; // the verified package on disk
};

using ReleaseVersion = std::array<std::uint64_t, 3>;
// Three decimal numbers without signs, spaces or leading zeros; "Invalid release version".
base::Result<ReleaseVersion> parse_release_version(std::string_view text);

// "desktop-updates" in the configuration folder.
std::filesystem::path desktop_updates_directory(const std::filesystem::path& config_folder);

base::Result<void> verify_update_package(const std::filesystem::path& path, const UpdatePackage& package);

base::Result<void> download_desktop_update(bool user_initiated, const std::filesystem::path& version_folder,
                                           const UpdatePackage& package, const std::filesystem::path& target,
                                           std::string_view address);

// None when the running version is current; with `download`, a missing package is fetched.
base::Result<std::optional<DesktopUpdate>> check_desktop_update(const DesktopUpdateConfig& config, bool download,
                                                                const std::filesystem::path& updates_folder,
                                                                bool user_initiated);

} // namespace app::packages
