#include "app/panels/listing_cache.hpp"

namespace app::panels {

const CachedListing* ListingCache::find(const PanelLocation& location)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->location == location) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return &m_entries.front();
        }
    return nullptr;
}

void ListingCache::store(const PanelLocation& location, SharedListing entries)
{
    if (find(location)) {
        m_entries.front().entries = std::move(entries);
        m_entries.front().stale = false;
        return;
    }
    m_entries.push_front(CachedListing { location, std::move(entries), false });
    // The least recently used listings go first once the cache is full.
    while (m_entries.size() > m_capacity)
        m_entries.pop_back();
}

void ListingCache::mark_stale_around(const PanelLocation& location)
{
    for (CachedListing& cached : m_entries) {
        if (cached.location == location) {
            cached.stale = true;
            continue;
        }
        auto parent = cached.location.parent();
        if (parent && *parent == location)
            cached.stale = true;
    }
}

void ListingCache::mark_all_stale()
{
    for (CachedListing& cached : m_entries)
        cached.stale = true;
}

} // namespace app::panels
