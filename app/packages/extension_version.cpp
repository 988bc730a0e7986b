/*
 * Pulls version parts lazily: the walker hands out text pieces, the component reader turns one
 * into a number, and the collector loops until the walker reports its end.
 */
#include "app/packages/extension_version.hpp"

#include <charconv>

namespace app::packages {

std::optional<std::string_view> VersionParts::next()
{
    if (m_done)
        return std::nullopt;
    auto dot = m_rest.find('.');
    std::string_view part = m_rest.substr(0, dot);
    // A flag marks the end, not an empty rest, so "1." still yields a last, empty part.
    if (dot == std::string_view::npos)
        m_done = true;
    else
        m_rest.remove_prefix(dot + 1);
    return part;
}

std::optional<std::uint32_t> next_version_component(VersionParts& parts)
{
    auto part = parts.next();
    if (!part)
        return std::nullopt;
    std::uint32_t value = 0;
    // from_chars takes no sign, so "+1" and "-1" are not numbers here either.
    auto [end, ec] = std::from_chars(part->data(), part->data() + part->size(), value);
    // Parsing stops at the first non-digit, so "1x" would read as 1; comparing the end makes it 0.
    if (part->empty() || ec != std::errc {} || end != part->data() + part->size())
        return 0u;
    return value;
}

std::vector<std::uint32_t> version_components(std::string_view version)
{
    VersionParts parts(version.substr(0, version.find('-')));
    std::vector<std::uint32_t> out;
    while (auto component = next_version_component(parts))
        out.push_back(*component);
    return out;
}

} // namespace app::packages
