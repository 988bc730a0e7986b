// Requests to the extension registries and for application updates: HTTPS only, every address and every redirect judged
// by the organization's marketplace rules, bodies read under a byte limit (one byte over is
// refused). Each call blocks its worker thread until the request ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/result.hpp"

namespace app::packages {

inline constexpr std::uint64_t registry_metadata_limit = 2'097'152;

// The body, or none when the registry answers 404.
base::Result<std::optional<std::string>> registry_get_json(std::string_view url);
// A registry document stored on disk, read whole from its open file: one byte over `limit`
// is refused. The file is closed on every path.
base::Result<std::string> read_registry_body_capped(base::Fd file, std::uint64_t limit);
// An asset of the registry (its path under "/api/").
base::Result<std::string> block_on_registry_request(std::string_view url, std::uint64_t limit);
// The body written into an open file.
base::Result<void> download_registry_file(std::string_view url, std::uint64_t limit, int fd);

// A body with its `content-type` header as sent.
struct FetchedBody {
    std::string body;
    std::string media_type;
};

// A client that reaches hosts no registry vouches for (README media) decides itself where each
// request connects and whether a redirect is followed.
struct MediaRequestHooks {
    // The curl "connect to" entry ("HOST:443:ADDRESS:PORT") pinning the checked address of `url`.
    std::function<base::Result<std::string>(const std::string& url)> prepare;
    // The address to ask next after a 3xx (`requested` requests made so far), or the error.
    std::function<base::Result<std::string>(std::size_t requested, const std::optional<std::string>& location)> redirect;
};
// HTTPS GET under those hooks: 6 s to connect, 10 s between data, 30 s in all; the body under
// `limit`, a status outside 200-299 an error.
base::Result<FetchedBody> media_get(std::string_view url, std::uint64_t limit, const MediaRequestHooks& hooks);
// One request to an allowed registry address (no redirects), with its media type.
base::Result<FetchedBody> registry_get_media(std::string_view url, std::uint64_t limit);

// Application update files: the organization's update gate is asked before the request and
// at every redirect.
base::Result<std::string> download_update_file(std::string_view url, std::uint64_t limit, bool user_initiated);
base::Result<void> download_update_package(std::string_view url, std::uint64_t limit, bool user_initiated, int fd);

} // namespace app::packages
