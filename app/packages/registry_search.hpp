// The registry client of the Extensions page: one page of search results, the newest release
// of one extension this machine can use, and every usable version of one extension. The
// records are those of the Open VSX interface. Blocking; run on workers only.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/update_records.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"

namespace app::packages {

inline constexpr std::uint64_t search_page_size = 24;
inline constexpr std::uint64_t version_page_size = 50;
inline constexpr std::uint64_t registry_page_limit = 4'194'304;

struct SearchPage {
    std::vector<app::state::Entry> extensions;
    std::uint64_t total_size { 0 };
};
base::Result<SearchPage> read_search_page(std::string_view body);

// A download address and a platform this machine runs.
bool is_installable(const app::state::Entry& entry);

struct ReleaseKey {
    std::vector<std::uint32_t> numbers;
    bool release { false };
    bool platform_specific { false };
};
ReleaseKey release_sort_key(const app::state::Entry& entry);
// Numbers first (1.2 below 1.2.0), then a release above a pre-release; the platform flag is
// the callers' tie-break.
std::strong_ordering compare_release_keys(const ReleaseKey& a, const ReleaseKey& b);

enum class RegistrySource { Public, Maker };

struct SearchFinished {
    base::Result<SearchPage> result;
    std::string query;
    std::uint64_t token { 0 };
};

// One page of results for the query (a "publisher.name" or an extension's address on the
// registry looks that one up first).
base::Result<SearchPage> search_registry(std::string_view query, std::uint64_t offset, RegistrySource source);
void search_registry_job(std::string query, std::uint64_t offset, RegistrySource source, std::uint64_t token,
                         base::Sender<SearchFinished> results);

// The newest release for this machine, none when the registry has no such extension.
base::Result<std::optional<app::state::Entry>> registry_extension_request(std::string_view namespace_, std::string_view name);

// Every usable version, newest first; stops early once `wanted` is among them.
base::Result<std::vector<app::state::Entry>> list_extension_versions(std::string_view qualified_id,
                                                                      const std::optional<std::string>& wanted);

} // namespace app::packages
