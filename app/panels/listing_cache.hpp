// The window's recent folder listings, shared with the views that show them: going back to
// a folder listed a moment ago shows its listing at once while a fresh one loads. A reload
// marks the folder's listing and those of its direct children stale instead of dropping
// them, so they can still be drawn until their own reload lands.
#pragma once

#include <cstddef>
#include <list>
#include <optional>

#include "app/panels/location_list.hpp"

namespace app::panels {

struct CachedListing {
    PanelLocation location;
    SharedListing entries;
    bool stale { false };
};

class ListingCache {
public:
    explicit ListingCache(std::size_t capacity = 64)
        : m_capacity(capacity)
    {
    }

    // The cached listing of `location`, most recent first afterwards.
    const CachedListing* find(const PanelLocation& location);
    void store(const PanelLocation& location, SharedListing entries);
    // The listing of `location` and those directly inside it become stale.
    void mark_stale_around(const PanelLocation& location);
    void mark_all_stale();
    std::size_t size() const { return m_entries.size(); }

private:
    std::size_t m_capacity;
    std::list<CachedListing> m_entries; // most recently used first
};

} // namespace app::panels
