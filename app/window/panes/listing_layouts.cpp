/*
 * Converts between a listing's live column state and its stored layout, and brings the two in line
 * when a frame asks. A tab met for the first time takes its stored layout if one is found, and a
 * layout marked dirty later is written back. Both directions identify the listing by the same
 * description, built from its title, provider and column names.
 */
#include "app/window/panes/listing_layouts.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"

namespace app::window {

state::ListingDescription listing_description(const panels::ListingState& listing)
{
    state::ListingDescription description;
    if (listing.descriptor)
        description.provider_name = listing.descriptor->title;
    description.source = listing.provider;
    for (const panels::ListingColumn& column : listing.columns)
        description.column_ids.push_back(column.name);
    return description;
}

state::PanelLayout layout_of(const panels::ListingState& listing)
{
    state::PanelLayout layout;
    layout.tree = listing.tree;
    for (std::size_t i = 0; i < listing.columns.size(); ++i)
        layout.widths.push_back(panels::listing_column_width(listing, i));
    layout.hidden.insert(listing.hidden.begin(), listing.hidden.end());
    // A sort column whose direction is None counts as unsorted and is not stored.
    if (listing.sort_column && listing.direction != panels::SortDirection::None)
        layout.sort = std::pair { static_cast<std::uint64_t>(*listing.sort_column),
            listing.direction == panels::SortDirection::Descending };
    return layout;
}

void apply_layout(panels::ListingState& listing, const state::PanelLayout& layout)
{
    listing.widths.clear();
    // A width missing from the layout becomes 0 and is not skipped, so that each width keeps the
    // index of its column.
    for (const auto& width : layout.widths)
        listing.widths.push_back(width.value_or(0));
    listing.hidden.clear();
    for (std::uint64_t column : layout.hidden)
        listing.hidden.insert(static_cast<std::size_t>(column));
    // A layout without a sort leaves the listing's present order alone. Otherwise the sort is
    // reset first, so that the first call below starts from an unsorted listing.
    if (layout.sort) {
        // Sorting by the same column twice gives the descending order.
        listing.sort_column.reset();
        listing.direction = panels::SortDirection::None;
        panels::listing_sort_by_column(listing, static_cast<std::size_t>(layout.sort->first));
        if (layout.sort->second)
            panels::listing_sort_by_column(listing, static_cast<std::size_t>(layout.sort->first));
    }
    // The call flips the tree, so it may run only when the two differ.
    if (layout.tree != listing.tree)
        panels::listing_toggle_tree(listing);
    // Cleared last, so that a layout just taken from the database is not written straight back.
    listing.layout_dirty = false;
}

bool sync_listing_layouts(Ostrel& ostrel)
{
    bool applied = false;
    for (state::Pane& pane : ostrel.panes.panes)
        for (state::PaneTab& tab : pane.tabs) {
            if (!tab.listing_rows() || (tab.listing_rows()->layout_loaded && !tab.listing_rows()->layout_dirty))
                continue;
            panels::ListingState& listing = *tab.listing_rows();
            auto workspace = ostrel.workspace.borrow_mut();
            state::Database& db = workspace->state_db().db();
            auto log = workspace->log_channel();
            if (!listing.layout_loaded) {
                // Set before the lookup, so that a listing with no stored layout is not looked up
                // again in each frame.
                listing.layout_loaded = true;
                if (auto stored = state::stored_layout_for(db, listing_description(listing), log)) {
                    apply_layout(listing, *stored);
                    ++pane.revision;
                    applied = true;
                }
                listing.layout_dirty = false;
                continue;
            }
            state::save_panel_layout(db, listing_description(listing), layout_of(listing), log);
            listing.layout_dirty = false;
        }
    return applied;
}

} // namespace app::window
