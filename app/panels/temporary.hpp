// The Temporary Panel: a listing panel of references to files and folders from anywhere a
// panel can go (local folders, archive members, provider locations). Nothing is copied:
// adding holds a location at most once, removing drops references only. A panel linked to a
// saved collection carries its row id in `ListingState::collection`; the window writes the
// rows back and spreads them to every panel of that collection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/panels/listing_state.hpp"

namespace app::panels {

inline constexpr std::string_view temporary_panel_title = "Temporary Panel";
inline constexpr std::string_view temporary_panel_help = "temp://  ·  F5 adds references. Delete removes references only.";

// The first `count` references.
inline void keep_first(std::vector<Reference>& references, std::size_t count)
{
    if (references.size() > count)
        references.erase(references.begin() + static_cast<std::ptrdiff_t>(count), references.end());
}

// A fresh, unlinked, empty Temporary Panel.
ListingState temporary_panel_header();
bool is_temporary_panel(const ListingState& state);

// One reference row: "Name", "Kind" ("Folder", "File", or "Missing" for a local path that
// is not on disk; archives and providers are never checked) and "Original path".
ListingEntry reference_row(const Reference& reference);

// Every row of the panel, also those a filter hides, in panel order.
const std::vector<ListingEntry>& temporary_all_rows(const ListingState& state);
// The references of all rows in panel order.
std::vector<Reference> temporary_references(const ListingState& state);
// The panel's entries in their saved form, in panel order.
std::vector<std::pair<SavedLocation, bool>> temporary_panel_entries(const ListingState& state);

// Appends the references not yet held; the filter, sort and cursor rules apply. True when a
// row was added.
bool add_references(ListingState& state, const std::vector<Reference>& references);
// Removes the rows of these locations; true when one went.
bool remove_references(ListingState& state, const std::vector<PanelLocation>& locations);
// A file operation removed these local paths: the rows at or under one go, and so do the
// members of an archive file that went (at any depth of nesting). True when one went.
bool drop_removed_paths(ListingState& state, const std::vector<std::filesystem::path>& removed);
// A file operation moved `from` to `to`: the rows at or under it, and the members of an
// archive file there, name the new place. True when one changed.
bool follow_moved_path(ListingState& state, const std::filesystem::path& from, const std::filesystem::path& to);
// The marked visible rows' references, or the cursor row's when nothing visible is marked.
std::vector<Reference> selected_references(const ListingState& state);
// The reference under the cursor.
std::optional<Reference> cursor_reference(const ListingState& state);

// The rows of saved entries: those that can be brought back, duplicates once.
std::vector<ListingEntry> rows_from_saved_entries(const std::vector<std::pair<SavedLocation, bool>>& entries);

// A panel showing saved entries, linked to `collection` with `name` as its title when given.
ListingState temporary_panel_from_saved(const std::vector<std::pair<SavedLocation, bool>>& entries,
                                        std::optional<std::int64_t> collection, std::string name);
// Links the panel to a collection (its title becomes the name), or unlinks it with none.
void link_temporary_panel(ListingState& state, std::optional<std::int64_t> collection, std::string name);

} // namespace app::panels
