/*
 * Serves compiled-in files from a path-sorted table, turns SVG sources into parsed documents and
 * looks up translated texts. A request for an SVG goes through the cache, which settles on the
 * source bytes, takes a document already parsed from the same bytes if one is waiting, and parses
 * them itself otherwise. The thread that parses ahead and the cache share one mutex-guarded map,
 * and a document leaves that map when it is taken.
 */
#include "gui/assets.hpp"

#include <algorithm>
#include <mutex>

#include "gui/svg_library.hpp"

namespace gui {

EmbeddedAssets::EmbeddedAssets(std::span<const EmbeddedAsset> assets)
    : m_assets(assets.begin(), assets.end())
{
    // Both lookups below are binary searches and rely on this order. Only views are copied, so the
    // paths and bytes behind them must outlive this object.
    std::sort(m_assets.begin(), m_assets.end(), [](auto& a, auto& b) { return a.path < b.path; });
}

base::Result<std::string_view> EmbeddedAssets::load(std::string_view path) const
{
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), path, [](auto& a, std::string_view p) { return a.path < p; });
    // The search yields the first path not less than the wanted one, which may be a different
    // file, hence the equality check.
    if (it == m_assets.end() || it->path != path)
        return base::fail("no asset at " + std::string(path));
    return it->bytes;
}

std::vector<std::string> EmbeddedAssets::list(std::string_view path) const
{
    std::string prefix(path);
    // With the slash, "icons" matches "icons/a.svg" but not "icons-old/a.svg". An empty prefix
    // stays empty and matches every path.
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> out;
    auto it = std::lower_bound(m_assets.begin(), m_assets.end(), std::string_view(prefix),
        [](auto& a, std::string_view p) { return a.path < p; });
    // Sorting puts paths with a common prefix side by side, so the first mismatch ends the
    // listing.
    for (; it != m_assets.end() && it->path.substr(0, prefix.size()) == prefix; ++it)
        out.emplace_back(it->path);
    return out;
}

} // namespace gui

#include "gui/image.hpp"

namespace gui {

namespace {

// 24 × 24 view box, 2 px round strokes in the current colour.
constexpr std::string_view chevron_right
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="m9 18 6-6-6-6"/></svg>)";
constexpr std::string_view chevron_down
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="m6 9 6 6 6-6"/></svg>)";

} // namespace

std::optional<std::string_view> SvgCache::builtin(std::string_view name)
{
    if (name == "input-fold-chevron-right")
        return chevron_right;
    if (name == "input-fold-chevron-down")
        return chevron_down;
    return std::nullopt;
}

namespace {

// What `read_svgs_ahead` read, by path, with the bytes it read; taken once.
struct SvgsReadAhead {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const SvgImage>>, std::less<>> documents;
};

// Never destroyed, as the thread that fills it is never joined.
SvgsReadAhead& svgs_read_ahead()
{
    static SvgsReadAhead& ahead = *new SvgsReadAhead;
    return ahead;
}

std::shared_ptr<const SvgImage> take_read_ahead(std::string_view path, std::string_view bytes)
{
    SvgsReadAhead& ahead = svgs_read_ahead();
    std::lock_guard lock(ahead.mutex);
    auto it = ahead.documents.find(path);
    // On differing bytes the entry stays in the map and the caller parses its own source.
    if (it == ahead.documents.end() || it->second.first != bytes)
        return nullptr;
    auto image = std::move(it->second.second);
    ahead.documents.erase(it);
    return image;
}

} // namespace

void read_svgs_ahead(std::vector<SvgReadAhead> documents)
{
    svg_library::after_background_load([documents = std::move(documents)] {
        for (const auto& document : documents) {
            // The first document read and drawn on a thread costs that thread several times
            // what each later one does: this thread has paid it, the window's would pay it again.
            auto image = SvgImage::parse(document.bytes);
            // A document that fails to parse is not recorded here; the cache parses it again and
            // keeps the error.
            if (!image)
                continue;
            (*image)->rasterize_ahead(document.sizes);
            SvgsReadAhead& ahead = svgs_read_ahead();
            // Locked only for the insertion, so a cache asking meanwhile never waits for parsing
            // or rasterising.
            std::lock_guard lock(ahead.mutex);
            ahead.documents.try_emplace(document.path, document.bytes, std::move(*image));
        }
    });
}

const SvgCache::Entry& SvgCache::get(std::string_view path, const AssetSource* assets, std::optional<std::string_view> bytes)
{
    // A hit is decided by path alone: other `bytes` under a known path still return the first
    // document.
    if (auto it = m_entries.find(path); it != m_entries.end())
        return it->second;
    auto make = [&]() -> Entry {
        std::optional<std::string_view> source = bytes ? bytes : builtin(path);
        if (!source) {
            if (!assets)
                return base::fail("no asset source for " + std::string(path));
            source = TRY(assets->load(path));
        }
        if (auto ahead = take_read_ahead(path, *source))
            return ahead;
        return TRY_CONTEXT(SvgImage::parse(*source), std::string(path));
    };
    // Map nodes do not move, so the returned reference survives later insertions, until `clear()`.
    return m_entries.emplace(std::string(path), make()).first->second;
}

std::optional<std::string_view> Translations::lookup(std::string_view key) const
{
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        return std::nullopt;
    return it->second;
}

} // namespace gui
