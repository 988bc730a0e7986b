// Which registry addresses the program talks to: the two built-in registries (the public
// Open VSX registry and the maker's marketplace, known by their origins) or the
// organization's marketplace, the registry that owns a publisher, the addresses of assets and
// redirects, and the check of a returned extension record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/machine_policy.hpp"
#include "app/state/update_records.hpp"
#include "base/result.hpp"

namespace app::packages {

struct RegistryOrigins {
    std::string public_registry; // the public Open VSX registry
    std::string maker;           // the maker's marketplace, serving the publisher "ostrelfm"
};
// The build's origins; tests point them at their own servers.
RegistryOrigins builtin_registry_origins();
void set_builtin_registry_origins(RegistryOrigins origins);

// "https://host[:port]" of a URL that is an HTTPS origin and nothing more (a trailing "/" is
// the origin); none otherwise.
std::optional<std::string> normalize_marketplace_origin(std::string_view text);
// The origin of any HTTPS or HTTP URL, host in lower case and the default port dropped.
base::Result<std::string> url_origin(std::string_view url);

bool is_allowed_registry_url(std::string_view url, const settings::ExtensionPolicy& policy);
std::string marketplace_base_url(std::string_view publisher, const settings::ExtensionPolicy& policy);
bool marketplace_restricted(const settings::ExtensionPolicy& policy);
// An allowed registry URL whose path starts with "/api/"; "Unexpected registry asset URL".
base::Result<void> check_registry_asset_url(std::string_view url, const settings::ExtensionPolicy& policy);

// Whether a registry request follows a redirect to `next`, after `requested` addresses
// (the first included) were asked for.
bool registry_redirect_allowed(std::string_view initial, std::size_t requested, std::string_view next,
                               bool restricted_when_built, const settings::ExtensionPolicy& policy);

// One JSON extension record that must be the extension asked for.
base::Result<app::state::Entry> read_registry_entry(std::string_view body, std::string_view publisher, std::string_view name);

bool distribution_equal(const settings::PolicyDistribution& a, const settings::PolicyDistribution& b);

} // namespace app::packages
