// A folder view's listing comes back from the listing worker as a ListingLoaded app event;
// the frame applies it when it still answers the view's latest request.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/panels/location_list.hpp"
#include "gui/forward.hpp"

namespace app::window {

class Ostrel;

// ListingLoaded: the rows (or the error) of one listing request of a folder view.
struct ListingLoaded {
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
    // A listing the user asked for shows its failure as a notice.
    bool user_initiated { true };
    panels::PanelLocation location;
    // The listed local folder's real path; none for other locations or when it cannot be resolved.
    std::optional<std::filesystem::path> canonical_path;
    base::Result<panels::SharedListing> listed;
};

// A result for a view that is gone, or that was asked to list again since, is released.
void handle_listing_loaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
