/*
 * Decides which addresses README media may come from, and fetches it. A reference is resolved into
 * candidate URLs that are filtered, and the fetch normalises its address again before sending
 * anything. While policy restricts marketplaces, the allowed-registry test is the gate and the
 * registry client makes the request. Otherwise two hooks steer the transfer: one ties a request to
 * a resolved address the network object accepts, the other vets a redirect. That object bundles
 * resolver, address test and port, so the three can be replaced together.
 */
#include "app/packages/media_client.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/packages/registry_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_store.hpp"
#include "base/utf8.hpp"
#include "remote/api/http.hpp"

namespace app::packages {

using base::fail;
using base::Result;

namespace {

std::string_view unbracketed(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

bool is_ip_literal(std::string_view host)
{
    // URL hosts carry brackets round IPv6 addresses, which inet_pton does not accept; the string
    // also supplies the terminating zero it needs.
    std::string text(unbracketed(host));
    in_addr v4 {};
    in6_addr v6 {};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// Takes the address in host byte order, so the top byte is the first octet. Whole first octets are
// refused up front, including 224 and above (multicast and reserved); the table holds the narrower
// ranges.
bool public_ipv4(std::uint32_t a)
{
    const std::uint32_t first = a >> 24;
    if (first == 0 || first == 10 || first == 127 || first >= 224)
        return false;
    struct Range {
        std::uint32_t base;
        int bits;
    };
    static constexpr std::array<Range, 10> refused { {
        { 0x64400000, 10 }, // 100.64.0.0/10
        { 0xA9FE0000, 16 }, // 169.254.0.0/16
        { 0xAC100000, 12 }, // 172.16.0.0/12
        { 0xC0000000, 24 }, // 192.0.0.0/24
        { 0xC0000200, 24 }, // 192.0.2.0/24
        { 0xC0586300, 24 }, // 192.88.99.0/24
        { 0xC0A80000, 16 }, // 192.168.0.0/16
        { 0xC6120000, 15 }, // 198.18.0.0/15
        { 0xC6336400, 24 }, // 198.51.100.0/24
        { 0xCB007100, 24 }, // 203.0.113.0/24
    } };
    return std::none_of(refused.begin(), refused.end(), [&](const Range& r) {
        const std::uint32_t mask = ~std::uint32_t(0) << (32 - r.bits);
        return (a & mask) == r.base;
    });
}

// Reads the current policy on each call, so two calls within one operation may answer differently.
bool marketplaces_restricted() { return marketplace_restricted(*settings::current_extension_policy()); }

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_scheme(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(text[0]))
        return false;
    // Every character before the colon must suit a scheme, so "images/a:b.png" counts as relative
    // because of its slash.
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(colon), [](char c) {
        return ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// An address the registry serves itself (its README and its files) is vouched for by it.
bool registry_asset(std::string_view address)
{
    return check_registry_asset_url(address, *settings::current_extension_policy()).has_value();
}

std::optional<std::string> contactable(std::string_view address, const MediaNetwork& network)
{
    // A registry asset passes unchanged and skips the host checks; other addresses must survive
    // normalisation.
    if (registry_asset(address))
        return std::string(address);
    return normalize_media_url(address, network);
}

Result<std::vector<std::string>> system_resolve(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo can list an address once per type. Repeats that remain are
    // dropped below, and the resolver's order is kept.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int code = getaddrinfo(host.c_str(), nullptr, &hints, &found); code != 0)
        return fail(fmt::format("Resolving {}: {}", host, gai_strerror(code)));
    std::vector<std::string> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, raw, text, sizeof text)
            && std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
    freeaddrinfo(found);
    return out;
}

bool visible_text(std::string_view text)
{
    // Bytes above 0x7E fail whether char is signed or not, so non-ASCII text is refused along with
    // line breaks and control characters other than tab.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

} // namespace

bool is_public_address(std::string_view address)
{
    std::string text(unbracketed(address));
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return public_ipv4(ntohl(v4.s_addr));
    in6_addr v6 {};
    // Text that is not an IP literal counts as not public, so a host name has to be resolved
    // before it is asked about here.
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return false;
    const unsigned char* b = v6.s6_addr;
    if (std::all_of(b, b + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xFF && b[11] == 0xFF)
        return public_ipv4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
    // Keeps addresses whose top three bits are 001. Loopback ::1 and link-local fe80::1 drop out
    // here, so the tests below need to name just the exceptions inside that block.
    if ((b[0] & 0xE0) != 0x20)
        return false; // outside 2000::/3
    if (b[0] == 0x20 && b[1] == 0x02)
        return false; // 2002::/16
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8)
        return false; // 2001:db8::/32
    // The mask ignores the lowest bit of the third byte, so 2001:0000 to 2001:01ff are covered.
    if (b[0] == 0x20 && b[1] == 0x01 && (b[2] & 0xFE) == 0x00)
        return false; // 2001::/23
    return true;
}

const MediaNetwork& system_media_network()
{
    static const MediaNetwork network { system_resolve, is_public_address, 443 };
    return network;
}

std::optional<std::string> normalize_media_url(std::string_view address, const MediaNetwork& network, const CodeHosts& hosts)
{
    // Under the restriction the policy's verdict is final: the address is returned as given,
    // without the host checks or the rewriting below.
    if (marketplaces_restricted()) {
        if (is_allowed_registry_url(address, *settings::current_extension_policy()))
            return std::string(address);
        return std::nullopt;
    }
    auto parsed = remote_api::parse_http_url(std::string(address));
    // The connection entry built during the fetch is written for port 443, so an address naming
    // another port would not match it.
    if (!parsed || parsed->scheme != "https" || parsed->credentials || (!parsed->port.empty() && parsed->port != "443"))
        return std::nullopt;
    const std::string host = base::utf8::to_ascii_lower(parsed->host);
    if (host.empty() || host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local"))
        return std::nullopt;
    // A literal address can be judged at once; a name is judged after it has been resolved, in the
    // prepare hook.
    if (is_ip_literal(host) && !network.allowed(unbracketed(host)))
        return std::nullopt;
    if (host == hosts.primary) {
        std::vector<std::string_view> segments;
        std::string_view path = parsed->path;
        // Starts at 1 to pass over the leading slash; a trailing slash yields an empty last
        // segment.
        for (std::size_t at = 1; at <= path.size();) {
            std::size_t end = std::min(path.find('/', at), path.size());
            segments.push_back(path.substr(at, end - at));
            at = end + 1;
        }
        // Moves a blob path to the raw host and drops the "blob" segment: "/o/r/blob/main/a.png"
        // splits into five segments and becomes "/o/r/main/a.png". Fewer than five would leave no
        // file after the fourth segment.
        if (segments.size() >= 5 && segments[2] == "blob") {
            std::string raw = fmt::format("https://{}/{}/{}", hosts.primary_raw, segments[0], segments[1]);
            for (std::size_t i = 3; i < segments.size(); ++i)
                raw += "/" + std::string(segments[i]);
            if (!remote_api::parse_http_url(raw))
                return std::nullopt;
            return raw;
        }
    }
    return std::string(address);
}

std::optional<std::vector<std::string>> resolve_media_sources(std::string_view readme_address,
                                                              const std::optional<std::string>& raw_base,
                                                              std::string_view reference, const MediaNetwork& network)
{
    const std::string_view text = base::utf8::trim_ascii_space(reference);
    // A reference starting with "#" points within the document and names no media.
    if (text.empty() || text.front() == '#')
        return std::nullopt;
    std::vector<std::string> out;
    if (auto first = resolve_readme_reference(text, readme_address))
        if (auto usable = contactable(*first, network))
            out.push_back(std::move(*usable));
    if (!has_scheme(text) && !text.starts_with("//") && raw_base) {
        std::string_view relative = text;
        // Leading slashes are dropped so that "/img/a.png" is looked up beneath the raw base and
        // not at the root of its host.
        while (relative.starts_with('/'))
            relative.remove_prefix(1);
        if (auto second = resolve_readme_reference(relative, *raw_base))
            if (auto usable = normalize_media_url(*second, network); usable && std::find(out.begin(), out.end(), *usable) == out.end())
                out.push_back(std::move(*usable));
    }
    // The first candidate may have come in through the registry asset test, so the restricted rule
    // is applied to the whole list.
    if (marketplaces_restricted())
        std::erase_if(out, [](const std::string& a) { return !is_allowed_registry_url(a, *settings::current_extension_policy()); });
    if (out.empty())
        return std::nullopt;
    return out;
}

Result<MediaFetch> fetch_readme_media(std::string_view address, std::uint64_t cap, const MediaNetwork& network)
{
    auto first = normalize_media_url(address, network);
    if (!first)
        return fail("Unsupported media URL");
    FetchedBody fetched;
    if (marketplaces_restricted()) {
        // The normalisation above read the policy separately, and the restriction may have begun
        // since; the address is therefore tested under the policy in force now.
        if (!is_allowed_registry_url(*first, *settings::current_extension_policy()))
            return fail("Media origin blocked by organization policy");
        fetched = TRY(registry_get_media(*first, cap));
    } else {
        MediaRequestHooks hooks;
        // Every request connects only to an address checked here: curl never resolves the name
        // itself, so a name that also (or later) answers with a private address reaches nothing.
        hooks.prepare = [&network](const std::string& url) -> Result<std::string> {
            auto parsed = TRY(remote_api::parse_http_url(url));
            const std::string host(unbracketed(parsed.host));
            std::vector<std::string> addresses;
            if (is_ip_literal(host))
                addresses.push_back(host);
            else
                addresses = TRY(network.resolve(host));
            // One refused address does not rule out the host: it is dropped, and the first of the
            // remaining ones is used.
            std::erase_if(addresses, [&](const std::string& a) { return !network.allowed(a); });
            if (addresses.empty())
                return fail("No public media address");
            const std::string& to = addresses.front();
            // The fields are host, port, address to connect to and port to connect to. An IPv6
            // address, recognised by its colon, is bracketed so that its own colons are not read
            // as separators.
            return fmt::format("{}:443:{}:{}", parsed.host, to.find(':') == std::string::npos ? to : "[" + to + "]", network.port);
        };
        hooks.redirect = [&network](std::size_t requested, const std::optional<std::string>& location) -> Result<std::string> {
            if (requested >= media_request_budget)
                return fail("Too many media redirects");
            if (!location)
                return fail("Missing media redirect");
            if (!visible_text(*location))
                return fail("Invalid media redirect");
            // A redirect target must meet the same rules as the first address, and may be
            // rewritten to the raw host in the same way.
            auto next = normalize_media_url(*location, network);
            if (!next)
                return fail("Unsupported media redirect");
            return *next;
        };
        fetched = TRY(media_get(*first, cap, hooks));
    }
    std::string_view type = fetched.media_type;
    // Parameters are cut off, so "Image/PNG; q=1" ends as "image/png". The view points into the
    // media type, which stays intact when the body is moved out.
    type = base::utf8::trim_ascii_space(type.substr(0, type.find(';')));
    return MediaFetch { std::move(fetched.body), base::utf8::to_ascii_lower(type) };
}

} // namespace app::packages
