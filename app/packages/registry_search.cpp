/*
 * Builds registry API addresses, fetches JSON through the registry client and turns it into
 * entries the caller can use. A search first tries the query as an exact extension id and falls
 * back to text search when no such extension exists. Looking up one release compares per-platform
 * answers with sort keys, while listing versions gathers raw pages first and filters them
 * afterwards. No state is kept between calls; the current policy is read anew, so a long listing
 * sees changes to it.
 */
#include "app/packages/registry_search.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "app/packages/extension_version.hpp"
#include "app/packages/package_folder.hpp"
#include "app/packages/registry_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"
#include "remote/api/http.hpp"

namespace app::packages {

using app::state::Entry;
using base::fail;
using base::Result;

namespace {

// Must agree with the publisher test in marketplace_base_url, which ignores case in the same way.
bool is_maker(std::string_view publisher) { return base::utf8::to_ascii_lower(publisher) == "ostrelfm"; }

// A namespace and name in the query: the path of an allowed registry address
// ("/extension/ns/name"), else the text around its first ".".
std::optional<std::pair<std::string, std::string>> direct_lookup_id(std::string_view query)
{
    std::string first, second;
    auto url = remote_api::parse_http_url(std::string(query));
    if (url && is_allowed_registry_url(query, *settings::current_extension_policy())) {
        std::vector<std::string> segments;
        std::string_view path = url->path;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t slash = path.find('/', start);
            std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            // Dropping empty segments makes the leading slash, doubled slashes and a trailing
            // slash harmless to the positions used below.
            if (!segment.empty())
                segments.emplace_back(segment);
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        if (segments.size() < 3 || segments[0] != "extension")
            return std::nullopt;
        first = segments[1];
        second = segments[2];
    } else {
        auto dot = query.find('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        first = std::string(query.substr(0, dot));
        // Only the first dot splits: "a.b.c" becomes "a" and "b.c", and the check below decides
        // whether such a name is valid.
        second = std::string(query.substr(dot + 1));
    }
    if (!is_valid_extension_id_part(first) || !is_valid_extension_id_part(second))
        return std::nullopt;
    return std::pair { first, second };
}

Result<std::optional<std::string>> lookup_get(const std::string& url)
{
    return base::context(registry_get_json(url), "registry release lookup failed");
}

} // namespace

Result<SearchPage> read_search_page(std::string_view body)
{
    auto node = TRY(base::json::parse_document(body));
    auto record = TRY(base::json::ObjectReader::open(node, "SearchPage"));
    SearchPage page;
    TRY(record.required("extensions", page.extensions));
    TRY(record.required("totalSize", page.total_size));
    return page;
}

bool is_installable(const Entry& entry) { return entry.files.download && is_supported_target_platform(entry.target_platform); }

// "1.10.0-beta" gives the numbers 1, 10, 0 and a false `release`; a bare trailing dash still
// counts as a release. Reading stops at the first part that is empty, not a plain number or too
// large for 32 bits, so "1.x.3" keeps only 1.
ReleaseKey release_sort_key(const Entry& entry)
{
    ReleaseKey key;
    std::string_view version = entry.version;
    auto dash = version.find('-');
    VersionParts parts(version.substr(0, dash));
    while (auto part = parts.next()) {
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(part->data(), part->data() + part->size(), value);
        if (part->empty() || ec != std::errc {} || end != part->data() + part->size())
            break;
        key.numbers.push_back(value);
    }
    key.release = dash == std::string_view::npos || dash + 1 == version.size();
    key.platform_specific = entry.target_platform && *entry.target_platform != "universal";
    return key;
}

// Numbers compare as integers, so 1.10 is above 1.9. The text after the dash is not compared:
// 1.2.0-alpha and 1.2.0-beta come out equal.
std::strong_ordering compare_release_keys(const ReleaseKey& a, const ReleaseKey& b)
{
    if (auto order = a.numbers <=> b.numbers; order != 0)
        return order;
    return a.release <=> b.release;
}

Result<std::optional<Entry>> registry_extension_request(std::string_view namespace_, std::string_view name)
{
    if (!is_valid_extension_id_part(namespace_) || !is_valid_extension_id_part(name))
        return fail("Invalid extension identifier");
    const std::string base = marketplace_base_url(namespace_, *settings::current_extension_policy());
    const std::string root = fmt::format("{}/api/{}/{}", base, namespace_, name);
    std::optional<Entry> candidate;
    // The order matters: outside the maker's namespace the first matching record is returned, so a
    // linux-x64 build wins even over a newer universal one.
    for (const char* platform : { "linux-x64", "universal" }) {
        auto body = TRY(lookup_get(fmt::format("{}/{}/latest", root, platform)));
        if (!body)
            continue;
        Entry entry = TRY(read_registry_entry(*body, namespace_, name));
        if (entry.target_platform && *entry.target_platform != platform)
            continue;
        if (!is_maker(namespace_))
            return std::optional<Entry> { std::move(entry) };
        if (!is_supported_target_platform(entry.target_platform))
            continue;
        if (!candidate) {
            candidate = std::move(entry);
            continue;
        }
        // For the maker the newer release wins: universal 1.3.0 replaces linux-x64 1.2.0. With
        // equal keys the platform build is kept.
        auto order = compare_release_keys(release_sort_key(entry), release_sort_key(*candidate));
        if (order > 0 || (order == 0 && release_sort_key(entry).platform_specific && !release_sort_key(*candidate).platform_specific))
            candidate = std::move(entry);
    }
    if (candidate)
        return candidate;
    // Reached when neither platform address gave a usable record. A 404 here too means an empty
    // result, not an error.
    auto body = TRY(lookup_get(root + "/latest"));
    if (!body)
        return std::optional<Entry> {};
    return std::optional<Entry> { TRY(read_registry_entry(*body, namespace_, name)) };
}

Result<SearchPage> search_registry(std::string_view query, std::uint64_t offset, RegistrySource source)
{
    // Only the first page tries the exact lookup. A missing extension falls through to text
    // search, but a failed lookup ends the whole search with its error.
    if (offset == 0)
        if (auto id = direct_lookup_id(query)) {
            auto found = TRY(registry_extension_request(id->first, id->second));
            if (found)
                return SearchPage { { std::move(*found) }, 1 };
        }
    auto policy = settings::current_extension_policy();
    const std::string base = marketplace_base_url(source == RegistrySource::Maker ? "ostrelfm" : "", *policy);
    std::string url = fmt::format("{}/api/-/search?size={}&offset={}", base, search_page_size, offset);
    // An organization marketplace that is not a plain HTTPS origin leaves `base` empty, so the
    // address is parsed before it is used.
    TRY(remote_api::parse_http_url(url));
    if (query.empty())
        url += "&sortBy=downloadCount";
    else
        url += "&query=" + remote_api::form_encode(query);
    if (source == RegistrySource::Maker)
        url += "&targetPlatform=linux-x64";
    auto body = TRY(block_on_registry_request(url, registry_page_limit));
    SearchPage page = TRY(read_search_page(body));
    // Drops entries whose publisher belongs to another registry, such as the maker's namespace in
    // public results. `total_size` stays the registry's own count, so a page may hold fewer
    // entries than were served.
    std::erase_if(page.extensions, [&](const Entry& e) {
        return marketplace_base_url(e.namespace_, *policy) != base || !is_valid_extension_id_part(e.namespace_)
            || !is_valid_extension_id_part(e.name);
    });
    return page;
}

void search_registry_job(std::string query, std::uint64_t offset, RegistrySource source, std::uint64_t token,
                         base::Sender<SearchFinished> results)
{
    // The search must finish before `query` is moved into the message, since it reads the string
    // through a view.
    auto result = search_registry(query, offset, source);
    (void)results.send(SearchFinished { std::move(result), std::move(query), token });
}

Result<std::vector<Entry>> list_extension_versions(std::string_view qualified_id, const std::optional<std::string>& wanted)
{
    auto updates_allowed = [] {
        return settings::extension_updates_allowed(settings::current_extension_policy()->distribution.allow_extension_updates);
    };
    TRY(updates_allowed());
    const std::string publisher(qualified_id.substr(0, qualified_id.find('.')));
    const std::string base = marketplace_base_url(publisher, *settings::current_extension_policy());
    std::vector<Entry> collected;
    // The offset is the count of raw entries so far, so filtering must wait until after the loop.
    // With 120 entries in full pages of 50 the offsets are 0, 50 and 100. The cap of 100 requests
    // ends the loop even if a registry keeps sending entries.
    for (int page_number = 0; page_number < 100; ++page_number) {
        TRY(updates_allowed());
        std::string url = fmt::format("{}/api/-/query?extensionId={}&includeAllVersions=true&size={}&offset={}", base,
                                      qualified_id, version_page_size, collected.size());
        auto body = TRY(block_on_registry_request(url, registry_page_limit));
        SearchPage page = TRY(read_search_page(body));
        if (page.extensions.empty())
            break;
        for (auto& entry : page.extensions)
            collected.push_back(std::move(entry));
        if (collected.size() >= page.total_size)
            break;
        if (wanted && std::any_of(collected.begin(), collected.end(),
                                  [&](const Entry& e) { return e.version == *wanted && is_installable(e); }))
            break;
    }
    // Entries the policy refuses are left out rather than failing the list.
    auto policy = settings::current_extension_policy();
    std::map<base::semver::Version, Entry, std::greater<>> kept;
    for (auto& entry : collected) {
        if (extension_qualified_id(entry.namespace_, entry.name) != qualified_id || !is_installable(entry))
            continue;
        if (!settings::check_extension(*policy, settings::PolicySubject { entry.namespace_, entry.name, entry.version,
                                                                          entry.target_platform, entry.pre_release }))
            continue;
        auto version = base::semver::parse(entry.version);
        if (!version)
            continue;
        // One entry is kept per version: the first seen, unless a later one is built for
        // linux-x64. The map's descending order puts the newest version first.
        auto found = kept.find(*version);
        if (found == kept.end())
            kept.emplace(std::move(*version), std::move(entry));
        else if (entry.target_platform == "linux-x64")
            found->second = std::move(entry);
    }
    std::vector<Entry> out;
    for (auto& [version, entry] : kept)
        out.push_back(std::move(entry));
    return out;
}

} // namespace app::packages
