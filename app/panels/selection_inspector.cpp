/*
 * Turns selected folder entries into a ready listing state: one row of three cells per entry,
 * keyed by the entry's location. The state is tied to a single static descriptor, and that
 * descriptor's address is what later tells an inspector from other listings.
 */
#include "app/panels/selection_inspector.hpp"

#include "app/panels/display.hpp"

namespace app::panels {

const ListingDescriptor& selection_inspector_listing()
{
    // The action builds the panel again from what is selected now.
    static const ListingDescriptor descriptor { "Selection Inspector",
        { { "Name", 0.5f }, { "Kind", 0.25f }, { "Size", 0.25f } }, { { "Refresh selection", "selection.inspect" } } };
    return descriptor;
}

// Compares addresses, not contents, so `selection_inspector_listing` must keep returning the same
// object.
bool is_selection_inspector(const ListingState& state) { return state.descriptor == &selection_inspector_listing(); }

std::vector<ListingEntry> selection_inspector_rows(const std::vector<FolderEntry>& entries)
{
    std::vector<ListingEntry> rows;
    rows.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        ListingEntry row;
        row.cells.push_back(ListingCell { std::nullopt, display_safe_name(entry.name) });
        row.cells.push_back(ListingCell { std::nullopt, entry.directory ? "Folder" : "File" });
        // The size goes in as a number beside its text; the other two cells have text only.
        row.cells.push_back(ListingCell { entry.size, std::to_string(entry.size) });
        row.key = LocationKey { entry.location };
        row.folder = entry.directory;
        rows.push_back(std::move(row));
    }
    return rows;
}

ListingState selection_inspector(std::string location, const std::vector<FolderEntry>& entries)
{
    return ListingState::make(selection_inspector_listing(), std::move(location), selection_inspector_rows(entries));
}

} // namespace app::panels
