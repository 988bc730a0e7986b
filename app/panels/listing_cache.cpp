/*
 * Keeps listings in a list ordered by recency, with a running byte total beside it. A lookup moves
 * its hit to the front, storing builds on that to replace or add the front entry, and eviction
 * then trims from the back. The total stays right because each entry carries the size it was
 * counted with.
 */
#include "app/panels/listing_cache.hpp"

namespace app::panels {

namespace {

// A heap block of a string, with the allocator's bookkeeping around it.
std::size_t heap_bytes(const std::string& text)
{
    constexpr std::size_t in_place = sizeof(std::string) - 1;
    constexpr std::size_t allocator_overhead = 16;
    return text.capacity() > in_place ? text.capacity() + 1 + allocator_overhead : 0;
}

} // namespace

std::size_t listing_bytes(const std::vector<FolderEntry>& entries)
{
    // Capacity rather than size, since the vector's unused slots take memory too.
    std::size_t bytes = entries.capacity() * sizeof(FolderEntry);
    for (const FolderEntry& entry : entries) {
        bytes += heap_bytes(entry.name);
        if (const auto* local = entry.location.as_local())
            bytes += heap_bytes(local->path.string());
        else if (const auto* archive = entry.location.as_archive())
            bytes += heap_bytes(archive->member);
    }
    return bytes;
}

const CachedListing* ListingCache::find(const PanelLocation& location)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->location == location) {
            // Splicing relinks the node without copying it, so pointers to cached listings stay
            // valid.
            m_entries.splice(m_entries.begin(), m_entries, it);
            return &m_entries.front();
        }
    return nullptr;
}

void ListingCache::store(const PanelLocation& location, SharedListing entries)
{
    // A null listing is stored too and counts as zero bytes.
    std::size_t bytes = entries ? listing_bytes(*entries) : 0;
    // A hit has already been moved to the front, so front() is the entry to replace.
    if (find(location)) {
        CachedListing& cached = m_entries.front();
        m_bytes = m_bytes - cached.bytes + bytes;
        cached.entries = std::move(entries);
        cached.stale = false;
        cached.bytes = bytes;
    } else {
        m_entries.push_front(CachedListing { location, std::move(entries), false, bytes });
        m_bytes += bytes;
    }
    evict();
}

void ListingCache::evict()
{
    // The least recently shown listings go first once either bound is passed.
    while (m_entries.size() > 1 && (m_entries.size() > m_capacity || m_bytes > m_byte_budget)) {
        m_bytes -= m_entries.back().bytes;
        m_entries.pop_back();
    }
}

void ListingCache::mark_stale_around(const PanelLocation& location)
{
    for (CachedListing& cached : m_entries) {
        if (cached.location == location) {
            cached.stale = true;
            continue;
        }
        // Only one level down: for /a, /a/b goes stale but /a/b/c does not.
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
