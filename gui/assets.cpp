#include "gui/assets.hpp"

#include <algorithm>

namespace gui {

EmbeddedAssets::EmbeddedAssets(std::span<const EmbeddedAsset> assets)
    : m_assets(assets.begin(), assets.end())
{
    std::sort(m_assets.begin(), m_assets.end(), [](auto& a, auto& b) { return a.path < b.path; });
}

base::Result<std::string_view> EmbeddedAssets::load(std::string_view path) const
{
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), path, [](auto& a, std::string_view p) { return a.path < p; });
    if (it == m_assets.end() || it->path != path)
        return base::fail("no asset at " + std::string(path));
    return it->bytes;
}

std::vector<std::string> EmbeddedAssets::list(std::string_view path) const
{
    std::string prefix(path);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> out;
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), std::string_view(prefix),
        [](auto& a, std::string_view p) { return a.path < p; });
    for (; it != m_assets.end() && it->path.substr(0, prefix.size()) == prefix; ++it)
        out.emplace_back(it->path);
    return out;
}

} // namespace gui
