// The column layouts of listing tabs kept in `panel_layouts`, one per kind of listing: a tab
// takes the stored layout the first frame it is shown (when it fits its columns), and a
// user's change of widths, hidden columns or sort is written back in the frame after it.
#pragma once

#include "app/panels/listing_state.hpp"
#include "app/state/panel_layouts.hpp"

namespace app::window {

class Ostrel;

state::ListingDescription listing_description(const panels::ListingState& listing);
state::PanelLayout layout_of(const panels::ListingState& listing);
void apply_layout(panels::ListingState& listing, const state::PanelLayout& layout);
// Loads and saves the layouts of this window's listing tabs; true when one was applied.
bool sync_listing_layouts(Ostrel& ostrel);

} // namespace app::window
