/*
 * Keeps a folder tab's columns and visit history in step with navigation and with listings that
 * arrive later. A move is recorded from the current column before it changes, so the back history
 * holds the place being left. A finished listing is accepted only if its generation matches the
 * column's, and cursor, top row and marks are carried over by entry name, because positions shift
 * between listings. The icon scroll and the totals keep their state between calls to continue a
 * glide or reuse a count.
 */
#include "app/panels/location_list.hpp"

#include <algorithm>
#include <cmath>

namespace app::panels {

namespace {

std::optional<std::string> name_at(const FolderView& view, std::size_t index)
{
    if (index < view.entries->size())
        return (*view.entries)[index].name;
    return std::nullopt;
}

void push_back_limited(std::deque<FolderHistoryRecord>& history, FolderHistoryRecord record)
{
    history.push_back(std::move(record));
    while (history.size() > folder_history_limit)
        history.pop_front();
}

} // namespace

FolderHistoryRecord history_record_of(const FolderView& view)
{
    // A name still waiting in the view wins over the position, which may point into older entries
    // until the next listing is applied.
    return FolderHistoryRecord { view.location, view.cursor_name ? view.cursor_name : name_at(view, view.cursor),
                                 view.top_name ? view.top_name : name_at(view, view.top) };
}

LocationList LocationList::single(PanelLocation location, std::uint64_t list_id, std::uint64_t view_id)
{
    LocationList list;
    list.id = list_id;
    list.columns.push_back(FolderView { std::move(location), view_id });
    return list;
}

FolderView& location_list_current(LocationList& list)
{
    // A current past the last column is clamped and the repaired value kept. The list must hold a
    // column, as size() - 1 wraps around at zero.
    list.current = std::min(list.current, list.columns.size() - 1);
    return list.columns[list.current];
}

const FolderView& location_list_current(const LocationList& list)
{
    return list.columns[std::min(list.current, list.columns.size() - 1)];
}

// Reads location and names from the current column, so it has to run before the caller changes
// either the column or current.
void location_list_record_navigation(LocationList& list, const PanelLocation& next)
{
    const FolderView& current = location_list_current(list);
    if (current.location == next)
        return;
    push_back_limited(list.back, history_record_of(current));
    list.forward.clear();
}

void location_list_select(LocationList& list, std::size_t index)
{
    if (index == list.current || index >= list.columns.size())
        return;
    PanelLocation target = list.columns[index].location;
    // Recorded while current still names the old column. Two columns with the same location leave
    // no record, yet the selection still moves.
    location_list_record_navigation(list, target);
    list.current = index;
}

std::optional<std::uint64_t> open_folder_in_next_column(LocationList& list, std::uint64_t new_view_id)
{
    const FolderView& current = location_list_current(list);
    if (current.cursor >= current.entries->size())
        return std::nullopt;
    const FolderEntry& entry = (*current.entries)[current.cursor];
    if (!entry.directory || entry.parent)
        return std::nullopt;
    if (list.current + 1 < list.columns.size() && list.columns[list.current + 1].location == entry.location)
        return std::nullopt;
    PanelLocation folder = entry.location;
    // Columns further right belong to the path opened before: with current 0 of three, both others
    // go and the new one gets index 1. The current column stays the same.
    list.columns.erase(list.columns.begin() + static_cast<std::ptrdiff_t>(list.current) + 1, list.columns.end());
    FolderView next { std::move(folder), new_view_id };
    next.parent_entry = false;
    list.columns.push_back(std::move(next));
    return new_view_id;
}

bool apply_folder_listing(FolderView& view, std::uint64_t generation, base::Result<std::vector<FolderEntry>> listing)
{
    if (!listing)
        return apply_folder_listing(view, generation, base::Result<SharedListing>(tl::unexpected(listing.error())));
    return apply_folder_listing(view, generation,
        base::Result<SharedListing>(std::make_shared<const std::vector<FolderEntry>>(std::move(*listing))));
}

bool apply_folder_listing(FolderView& view, std::uint64_t generation, base::Result<SharedListing> listing)
{
    if (generation != view.generation)
        return false;
    view.loading = false;
    // A failure keeps the old entries, marks and waiting names, so a later successful listing can
    // still use them.
    if (!listing) {
        view.error = listing.error().message();
        return true;
    }
    view.error.reset();
    SharedListing entries = std::move(*listing);
    // A later column never lists the parent entry: only then is the shared listing copied.
    if (!view.parent_entry && !entries->empty() && entries->front().parent) {
        auto copy = std::make_shared<std::vector<FolderEntry>>(entries->begin() + 1, entries->end());
        entries = std::move(copy);
    }
    auto index_of = [&](const std::optional<std::string>& name) -> std::optional<std::size_t> {
        if (!name)
            return std::nullopt;
        for (std::size_t i = 0; i < entries->size(); ++i)
            if ((*entries)[i].name == *name)
                return i;
        return std::nullopt;
    };
    // Without a name asked for, the cursor and the top row stay on the entries they are on:
    // an entry that appears above them must not slide the cursor onto another file.
    if (!view.cursor_name)
        view.cursor_name = name_at(view, view.cursor);
    if (!view.top_name)
        view.top_name = name_at(view, view.top);
    // Names taken from the old entries are looked up in the new ones: cursor 2 on c in a, b, c
    // becomes 3 once aa is listed after a. A name that is gone leaves the position as it was.
    if (auto at = index_of(view.cursor_name))
        view.cursor = *at;
    if (auto at = index_of(view.top_name))
        view.top = *at;
    // Positions kept from a longer listing are pulled in: 4 becomes 2 when three entries remain,
    // and 0 when none do.
    std::size_t last = entries->empty() ? 0 : entries->size() - 1;
    view.cursor = std::min(view.cursor, last);
    view.top = std::min(view.top, last);
    // Left set, these names would pull the cursor back at the next reload, whatever moves came
    // between.
    view.cursor_name.reset();
    view.top_name.reset();
    // Marks of entries that are gone go with them.
    if (!view.marked.empty()) {
        std::set<std::string> kept;
        for (const FolderEntry& entry : *entries)
            if (view.marked.contains(entry.name))
                kept.insert(entry.name);
        view.marked = std::move(kept);
    }
    // Comes last because name_at above must still read the old entries.
    view.entries = std::move(entries);
    return true;
}

std::pair<float, bool> icon_grid_offset(IconGridScroll& scroll, float target, std::size_t columns, base::Instant now,
                                        bool jump)
{
    // A row holds other items once the number of columns changes, so there is nothing to glide
    // between.
    if (columns != scroll.columns || jump) {
        scroll = IconGridScroll { target, target, target, columns, std::nullopt };
        return { target, false };
    }
    if (target != scroll.target) {
        // A glide under way starts over from the row shown now, so a new target causes no visible
        // jump.
        scroll.from = scroll.shown;
        scroll.target = target;
        scroll.since = now;
    }
    if (!scroll.since)
        return { scroll.shown = target, false };
    double t = std::min(1.0, std::chrono::duration<double>(now - *scroll.since).count()
                                 / std::chrono::duration<double>(icon_grid_glide_time).count());
    // Fast at first, slow at the end: halfway in time this is 1 - 0.125 = 0.875, so a glide from
    // row 0 to row 8 shows row 7 after 75 ms.
    double eased = 1 - std::pow(1 - t, 3);
    scroll.shown = static_cast<float>(scroll.from + (scroll.target - scroll.from) * eased);
    if (t >= 1)
        scroll.since.reset();
    return { scroll.shown, t < 1 };
}

const FolderTotals& folder_totals(const FolderView& view)
{
    FolderTotalsCache& cache = view.totals_cache;
    const void* listing = view.entries.get();
    // The cache holds a bare address, which a new listing may reuse once the old one is freed, so
    // the generation is compared as well. The reset also clears marks_valid, as the marked totals
    // come from the same entries.
    if (cache.listing != listing || cache.generation != view.generation) {
        cache = FolderTotalsCache {};
        cache.listing = listing;
        cache.generation = view.generation;
        for (const FolderEntry& entry : *view.entries)
            if (!entry.directory && !entry.parent) {
                ++cache.totals.files;
                cache.totals.file_bytes += entry.size;
            }
    }
    // The marks are few next to the entries: a key over them is cheap per frame, and the
    // walk over the listing runs only when it changed.
    std::size_t key = view.marked.size();
    // The set iterates in sorted order, so the same marks give the same key however they were
    // added.
    for (const std::string& name : view.marked)
        key = key * 1099511628211ull ^ std::hash<std::string> {}(name);
    if (!cache.marks_valid || cache.marks_key != key) {
        cache.marks_valid = true;
        cache.marks_key = key;
        cache.totals.marked = 0;
        cache.totals.marked_bytes = 0;
        if (!view.marked.empty())
            for (const FolderEntry& entry : *view.entries)
                if (!entry.parent && view.marked.contains(entry.name)) {
                    ++cache.totals.marked;
                    cache.totals.marked_bytes += entry.size;
                }
    }
    return cache.totals;
}

} // namespace app::panels
