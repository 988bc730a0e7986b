// The window's recent folder listings, shared with the views that show them: going back to
// a folder listed a moment ago shows its listing at once while a fresh one loads. A reload
// marks the folder's listing and those of its direct children stale instead of dropping
// them, so they can still be drawn until their own reload lands. The cache holds at most
// `capacity` listings and about `byte_budget` bytes of entries (a folder of 100,000 files
// takes some 50 MB), whichever bound comes first: the least recently shown go first, but
// the newest listing always stays.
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
    std::size_t bytes { 0 };
};

// The memory a listing's entries take, roughly: records, names and locations with the
// allocator's overhead on every string that does not fit in place.
std::size_t listing_bytes(const std::vector<FolderEntry>& entries);

class ListingCache {
public:
    static constexpr std::size_t default_byte_budget = std::size_t(256) << 20;

    explicit ListingCache(std::size_t capacity = 64, std::size_t byte_budget = default_byte_budget)
        : m_capacity(capacity)
        , m_byte_budget(byte_budget)
    {
    }

    // The cached listing of `location`, most recent first afterwards.
    const CachedListing* find(const PanelLocation& location);
    void store(const PanelLocation& location, SharedListing entries);
    // The listing of `location` and those directly inside it become stale.
    void mark_stale_around(const PanelLocation& location);
    void mark_all_stale();
    std::size_t size() const { return m_entries.size(); }
    // What the cached entries take in memory, roughly: their records and their strings.
    std::size_t bytes() const { return m_bytes; }

private:
    void evict();

    std::size_t m_capacity;
    std::size_t m_byte_budget;
    std::size_t m_bytes { 0 };
    std::list<CachedListing> m_entries; // most recently used first
};

} // namespace app::panels
