// The Selection Inspector: a listing panel of the entries a folder view has selected (its
// marked entries, else the one under the cursor), one row each with its safe display name,
// its kind ("Folder" or "File") and its size in bytes. The window opens it in a tab
// ("selection.inspect") and builds it again on "Refresh selection".
#pragma once

#include <string>
#include <vector>

#include "app/panels/listing.hpp"
#include "app/panels/listing_state.hpp"

namespace app::panels {

const ListingDescriptor& selection_inspector_listing();
bool is_selection_inspector(const ListingState& state);

// The rows of `entries` in their order.
std::vector<ListingEntry> selection_inspector_rows(const std::vector<FolderEntry>& entries);
// A new inspector showing `entries` of the folder whose display form is `location`.
ListingState selection_inspector(std::string location, const std::vector<FolderEntry>& entries);

} // namespace app::panels
