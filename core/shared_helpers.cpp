/*
 * Holds orderings for sorted lists and two lookups, one over JSON settings and one over protocol
 * names. The comparators return false for equal elements, as std::sort requires.
 * compare_node_candidates builds on the three-way compare_versions, and configuration_reply calls
 * configuration_item_value for each item, so a reply keeps one slot per request even where a
 * setting is missing.
 */
#include "core/shared_helpers.hpp"

#include <algorithm>
#include <tuple>

namespace core {

bool compare_ranges(const LineRange& a, const LineRange& b)
{
    return std::tie(a.start_line, a.start_character, a.end_line, a.end_character)
        < std::tie(b.start_line, b.start_character, b.end_line, b.end_character);
}

bool compare_severity(std::uint8_t a, std::uint8_t b)
{
    // 1, 2, 3 first in their own order, then 0 (and anything unknown) last.
    auto rank = [](std::uint8_t s) { return s >= 1 && s <= 3 ? s : 4; };
    return rank(a) < rank(b);
}

namespace {

bool numeric(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// <0, 0, >0 in semantic-version precedence.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
        return c < 0 ? -1 : 1;
    // At equal numbers a release outranks a pre-release: 1.0.0 against 1.0.0-rc gives 1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        bool xn = numeric(x), yn = numeric(y);
        if (xn && yn) {
            // Numeric identifiers are compared as digit strings, so a long one cannot overflow.
            // Without leading zeros the longer one is larger: "9" sorts below "10", which a plain
            // text comparison would reverse.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (x != y)
                return x < y ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1; // numeric identifiers sort below alphanumeric ones
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // When the shared identifiers are equal the shorter list is lower: "alpha" before "alpha.1".
    if (a.pre_release.size() != b.pre_release.size())
        return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
    return 0;
}

} // namespace

bool compare_node_candidates(const NodeCandidate& a, const NodeCandidate& b)
{
    int c = compare_versions(a.version, b.version);
    // The sign is turned round so that the higher version sorts first.
    if (c != 0)
        return c > 0;
    return a.flag == 0 && b.flag == 1;
}

nlohmann::json configuration_item_value(const nlohmann::json& item, const nlohmann::json& settings)
{
    const nlohmann::json* section = item.is_object() && item.contains("section") ? &item["section"] : nullptr;
    if (!section || !section->is_string() || section->get_ref<const std::string&>().empty())
        return settings;
    const std::string& path = section->get_ref<const std::string&>();
    const nlohmann::json* at = &settings;
    std::size_t start = 0;
    // For "a.b" the members are "a" and "b", and start ends at 4, past the size of 3. The <= lets
    // a trailing dot still look up an empty member name.
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        std::string member = path.substr(start, dot - start);
        if (!at->is_object() || !at->contains(member))
            return nullptr;
        at = &(*at)[member];
        start = dot + 1;
    }
    return *at;
}

nlohmann::json configuration_reply(const nlohmann::json& items, const nlohmann::json& settings)
{
    auto reply = nlohmann::json::array();
    if (items.is_array())
        for (const auto& item : items)
            reply.push_back(configuration_item_value(item, settings));
    return reply;
}

const char* protocol_title(RemoteProtocol protocol)
{
    switch (protocol) {
    case RemoteProtocol::Ftp:
        return "FTP / FTPS";
    case RemoteProtocol::Webdav:
        return "WebDAV";
    case RemoteProtocol::Smb:
        return "SMB";
    case RemoteProtocol::S3:
        return "S3";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

} // namespace core
