// The pictures and videos a README names by addresses its author wrote: which candidate
// addresses one reference gives, which addresses may be contacted at all (HTTPS on the default
// port, no credentials, no local names, public IP addresses only, also after name resolution
// and at every redirect), and the fetch itself. Under an organization's marketplace only its
// allowed registries are asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/packages/readme.hpp"
#include "base/result.hpp"

namespace app::packages {

inline constexpr std::size_t media_request_budget = 5;
inline constexpr std::uint64_t readme_media_fetch_limit = 16'777'216;

// An IPv4 or IPv6 address (text, IPv6 with or without brackets) outside the private, loopback,
// link-local, shared, documentation, benchmark, multicast and reserved ranges; IPv6 only inside
// 2000::/3. An IPv4-mapped IPv6 address is judged as its IPv4 address. Not an address: false.
bool is_public_address(std::string_view address);

// How the media client reaches a host. The program resolves names with the system resolver
// and keeps public addresses only; tests put a server on loopback behind it.
struct MediaNetwork {
    std::function<base::Result<std::vector<std::string>>(const std::string& host)> resolve;
    std::function<bool(std::string_view address)> allowed { is_public_address };
    std::uint16_t port { 443 };
};
const MediaNetwork& system_media_network();

// The address to contact for an absolute address, or none: under a restricting policy only
// what its registries allow; otherwise HTTPS without credentials or a port other than 443,
// no "localhost", "*.localhost" or "*.local", an IP literal only when `allowed`; a code-hosting
// page link ("owner/repo/blob/REF/path") becomes its raw-content address.
std::optional<std::string> normalize_media_url(std::string_view address, const MediaNetwork& network = system_media_network(),
                                               const CodeHosts& hosts = {});

// The one or two addresses of a README reference: resolved against the README's address, then
// (a relative reference only) against the repository's raw base; none for an empty reference,
// an anchor, or when no address may be contacted. An address the registry itself serves stays
// as it is.
std::optional<std::vector<std::string>> resolve_media_sources(std::string_view readme_address,
                                                              const std::optional<std::string>& raw_base,
                                                              std::string_view reference,
                                                              const MediaNetwork& network = system_media_network());

struct MediaFetch {
    std::string bytes;
    std::string media_type; // `content-type` up to ";", trimmed, lower case; empty when missing
};

// One media file under `cap` bytes: at most five requests (the first and each redirect), every
// address judged again, connections only to the addresses `network` allows. Blocks its thread.
base::Result<MediaFetch> fetch_readme_media(std::string_view address, std::uint64_t cap,
                                            const MediaNetwork& network = system_media_network());

} // namespace app::packages
