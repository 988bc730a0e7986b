// Requests to the extension registries and for application updates: HTTPS only, every address and every redirect judged
// by the organization's marketplace rules, bodies read under a byte limit (one byte over is
// refused). Each call blocks its worker thread until the request ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::packages {

inline constexpr std::uint64_t registry_metadata_limit = 2'097'152;

// The body, or none when the registry answers 404.
base::Result<std::optional<std::string>> registry_get_json(std::string_view url);
// An asset of the registry (its path under "/api/").
base::Result<std::string> block_on_registry_request(std::string_view url, std::uint64_t limit);
// The body written into an open file.
base::Result<void> download_registry_file(std::string_view url, std::uint64_t limit, int fd);

// Application update files: the organization's update gate is asked before the request and
// at every redirect.
base::Result<std::string> download_update_file(std::string_view url, std::uint64_t limit, bool user_initiated);
base::Result<void> download_update_package(std::string_view url, std::uint64_t limit, bool user_initiated, int fd);

} // namespace app::packages
