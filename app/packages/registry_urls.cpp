/*
 * Decides which registry origins requests may reach and which registry serves a publisher.
 * Addresses are reduced to a serialised origin, and those strings are compared whole, so a host
 * that merely begins like an allowed one does not match. Organization policy can replace the
 * built-in origins, narrow them with a list, or both. The built-in pair is shared between threads
 * behind a mutex and handed out as a copy.
 */
#include "app/packages/registry_urls.hpp"

#include <mutex>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "remote/api/http.hpp"

#ifndef OSTREL_PUBLIC_REGISTRY_ORIGIN
// A build may define its own origin. It is compared as text with serialised_origin output, so it
// needs a lower-case host, no default port and no trailing slash.
#define OSTREL_PUBLIC_REGISTRY_ORIGIN "https://open-vsx.org"
#endif
#ifndef OSTREL_MAKER_MARKETPLACE_ORIGIN
#define OSTREL_MAKER_MARKETPLACE_ORIGIN "https://marketplace.ostrel.app"
#endif

namespace app::packages {

namespace {

std::mutex origins_mutex;

// Returns a reference to the shared pair, so callers must hold `origins_mutex` while they use it.
RegistryOrigins& origins_slot()
{
    static RegistryOrigins origins { OSTREL_PUBLIC_REGISTRY_ORIGIN, OSTREL_MAKER_MARKETPLACE_ORIGIN };
    return origins;
}

std::string serialised_origin(const remote_api::HttpUrl& url)
{
    std::string host = base::utf8::to_ascii_lower(url.host);
    bool default_port = url.port.empty() || (url.scheme == "https" && url.port == "443") || (url.scheme == "http" && url.port == "80");
    return url.scheme + "://" + host + (default_port ? "" : ":" + url.port);
}

std::optional<remote_api::HttpUrl> https_without_credentials(std::string_view text)
{
    auto url = remote_api::parse_http_url(std::string(text));
    if (!url || url->scheme != "https" || url->credentials)
        return std::nullopt;
    return std::move(*url);
}

} // namespace

// A copy: a test may point the origins elsewhere while a worker reads them.
RegistryOrigins builtin_registry_origins()
{
    std::lock_guard lock(origins_mutex);
    return origins_slot();
}

void set_builtin_registry_origins(RegistryOrigins origins)
{
    std::lock_guard lock(origins_mutex);
    origins_slot() = std::move(origins);
}

std::optional<std::string> normalize_marketplace_origin(std::string_view text)
{
    auto url = https_without_credentials(text);
    if (!url || url->path != "/" || url->query || url->fragment)
        return std::nullopt;
    return serialised_origin(*url);
}

base::Result<std::string> url_origin(std::string_view text)
{
    auto url = TRY(remote_api::parse_http_url(std::string(text)));
    return serialised_origin(url);
}

bool is_allowed_registry_url(std::string_view text, const settings::ExtensionPolicy& policy)
{
    auto url = https_without_credentials(text);
    if (!url)
        return false;
    const std::string origin = serialised_origin(*url);
    const auto& d = policy.distribution;
    // A configured marketplace replaces both built-in registries. If it does not normalize to an
    // origin, it equals nothing and every address is refused.
    if (d.marketplace) {
        if (normalize_marketplace_origin(*d.marketplace) != origin)
            return false;
    } else {
        const auto builtin = builtin_registry_origins();
        if (origin != builtin.public_registry && origin != builtin.maker)
            return false;
    }
    // The list narrows the choice above and never widens it; an empty list refuses every address.
    if (d.allowed_marketplaces) {
        bool listed = false;
        for (const auto& entry : *d.allowed_marketplaces)
            listed |= normalize_marketplace_origin(entry) == origin;
        if (!listed)
            return false;
    }
    return true;
}

// A configured marketplace serves all publishers, the maker included. The result is empty when
// that setting is not a plain HTTPS origin, and callers must expect this.
std::string marketplace_base_url(std::string_view publisher, const settings::ExtensionPolicy& policy)
{
    if (const auto& marketplace = policy.distribution.marketplace)
        return normalize_marketplace_origin(*marketplace).value_or("");
    const auto builtin = builtin_registry_origins();
    return base::utf8::to_ascii_lower(publisher) == "ostrelfm" ? builtin.maker : builtin.public_registry;
}

bool marketplace_restricted(const settings::ExtensionPolicy& policy)
{
    return policy.distribution.marketplace.has_value() || policy.distribution.allowed_marketplaces.has_value();
}

base::Result<void> check_registry_asset_url(std::string_view text, const settings::ExtensionPolicy& policy)
{
    auto url = TRY(remote_api::parse_http_url(std::string(text)));
    if (!is_allowed_registry_url(text, policy) || !url.path.starts_with("/api/"))
        return base::fail("Unexpected registry asset URL");
    return {};
}

bool registry_redirect_allowed(std::string_view initial, std::size_t requested, std::string_view next,
                               bool restricted_when_built, const settings::ExtensionPolicy& policy)
{
    // The count includes the first address: after 9 requests a tenth is still allowed, after 10 no
    // more.
    if (requested > 9)
        return false;
    auto target = https_without_credentials(next);
    if (!target)
        return false;
    // Without restrictions a redirect may lead to any HTTPS host. Under them it must stay on the
    // first address's origin, and `restricted_when_built` keeps that rule even if the policy
    // passed now restricts nothing.
    if (restricted_when_built || marketplace_restricted(policy)) {
        auto first = url_origin(initial);
        if (!first || *first != serialised_origin(*target) || !is_allowed_registry_url(next, policy))
            return false;
    }
    return true;
}

base::Result<app::state::Entry> read_registry_entry(std::string_view body, std::string_view publisher, std::string_view name)
{
    auto node = TRY(base::json::parse_document(body));
    app::state::Entry entry;
    TRY(app::state::decode(node, entry));
    // Case is ignored here, and the returned entry keeps the registry's own spelling.
    if (base::utf8::to_ascii_lower(entry.namespace_) != base::utf8::to_ascii_lower(publisher)
        || base::utf8::to_ascii_lower(entry.name) != base::utf8::to_ascii_lower(name))
        return base::fail("Registry returned a different extension");
    return entry;
}

bool distribution_equal(const settings::PolicyDistribution& a, const settings::PolicyDistribution& b) { return a == b; }

} // namespace app::packages
