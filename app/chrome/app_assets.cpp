/*
 * Serves compiled-in SVG bytes by path from two places: a short fixed table that is searched
 * first, and a copied component table that the constructor sorts once so lookups can binary-search
 * it. `load` builds on `find`, and the table does not change after construction.
 */
#include "app/chrome/app_assets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui-components/icon.hpp"

extern const std::string_view ostrel_chrome_lightbulb_svg;
extern const std::string_view ostrel_chrome_shield_svg;

namespace app::chrome {

namespace {

struct OwnAsset {
    std::string_view path;
    // Holds the view's address because the view is defined in another source file and may be
    // initialised later; it is read only during a lookup.
    const std::string_view* bytes;
};

const OwnAsset own_assets[] = {
    { "icons/lightbulb.svg", &ostrel_chrome_lightbulb_svg },
    { "icons/shield.svg", &ostrel_chrome_shield_svg },
};

} // namespace

AppAssets::AppAssets()
    : AppAssets(ui_components::icon_assets())
{
}

AppAssets::AppAssets(std::span<const gui::EmbeddedAsset> component_icons)
    : m_table(component_icons.begin(), component_icons.end())
{
    // The binary search in `find` relies on this order, so both comparisons must stay the same.
    std::sort(m_table.begin(), m_table.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
}

base::Result<std::optional<std::string_view>> AppAssets::find(std::string_view path) const
{
    for (const auto& own : own_assets)
        if (path == own.path)
            return *own.bytes;
    if (path.empty())
        return std::nullopt;
    std::string wanted(path);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    // On a miss this lands on the next larger path or the end, hence both checks below.
    auto it = std::lower_bound(m_table.begin(), m_table.end(), wanted,
                               [](const gui::EmbeddedAsset& entry, const std::string& key) { return entry.path < key; });
    if (it == m_table.end() || it->path != wanted)
        return base::fail(fmt::format("could not find asset at path \"{}\"", path));
    return it->bytes;
}

base::Result<std::string_view> AppAssets::load(std::string_view path) const
{
    auto found = TRY(find(path));
    return found.value_or(std::string_view {});
}

std::vector<std::string> AppAssets::list(std::string_view prefix) const
{
    std::vector<std::string> out;
    for (const auto& entry : m_table)
        if (entry.path.starts_with(prefix))
            out.emplace_back(entry.path);
    for (const auto& own : own_assets)
        if (own.path.starts_with(prefix))
            out.emplace_back(own.path);
    return out;
}

} // namespace app::chrome
