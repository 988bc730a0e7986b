// The content of a folder tab: `LocationList`, its folder columns (`FolderView`) with a
// current column and the back and forward history of folder visits. Used by the file
// panel view, the pane listing loader and the navigation commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "app/panels/listing.hpp"
#include "app/panels/model.hpp"
#include "base/time.hpp"

namespace app::panels {

inline constexpr std::size_t folder_history_limit = 256;

using SharedListing = std::shared_ptr<const std::vector<FolderEntry>>;

// What a column showed before a navigation, drawn for a moment so that a fast load never
// flashes an empty list.
struct FolderSnapshot {
    PanelLocation location;
    SharedListing entries;
    std::size_t cursor { 0 };
    std::size_t top { 0 };
    std::set<std::string> marked;
    base::Instant taken {};
};

// The status-bar totals of a listing, kept with the key they were computed for so that a
// frame recomputes them only after the listing or the marks changed.
struct FolderTotals {
    std::size_t files { 0 };
    std::uint64_t file_bytes { 0 };
    std::size_t marked { 0 };
    std::uint64_t marked_bytes { 0 };
};
struct FolderTotalsCache {
    const void* listing { nullptr };
    std::uint64_t generation { ~std::uint64_t(0) };
    std::size_t marks_key { 0 };
    bool marks_valid { false };
    FolderTotals totals;
};

// The icon grid's scroll, in grid rows: what it shows now and its glide to the target.
struct IconGridScroll {
    float shown { 0 };
    float from { 0 };
    float target { 0 };
    std::size_t columns { 0 };
    std::optional<base::Instant> since {};
};

// Moves the grid towards `target` rows for a grid of `columns` per row: a new target with the
// same grid glides there over 0.15 s easing out (at once with `jump`); another grid jumps.
// Returns the rows shown now and whether the glide goes on.
std::pair<float, bool> icon_grid_offset(IconGridScroll& scroll, float target, std::size_t columns, base::Instant now,
                                        bool jump);

inline constexpr base::Duration icon_grid_glide_time = std::chrono::milliseconds(150);

struct FolderView {
    PanelLocation location;
    std::uint64_t view_id { 0 };
    std::shared_ptr<const std::vector<FolderEntry>> entries { std::make_shared<const std::vector<FolderEntry>>() };
    std::size_t cursor { 0 };
    std::size_t top { 0 };
    std::optional<std::string> cursor_name {};
    std::optional<std::string> top_name {};
    std::set<std::string> marked {};
    std::optional<std::string> error {};
    // The real path of a local folder (links resolved) as its latest listing found it; none
    // for other locations, or when it could not be resolved.
    std::optional<std::filesystem::path> canonical_path {};
    bool loading { false };
    // Only the first column of a tab lists the parent entry.
    bool parent_entry { true };
    std::uint64_t generation { 0 };
    SortKey sort { SortKey::Name };
    // Fractional wheel rows not yet turned into cursor moves.
    float wheel_remainder { 0 };
    std::optional<FolderSnapshot> snapshot {};
    mutable FolderTotalsCache totals_cache {};
    mutable IconGridScroll icon_scroll {};
};

// Files (neither folders nor the parent entry) with their bytes, and the marked entries
// with theirs; recomputed only when the listing, its generation or the marks changed.
const FolderTotals& folder_totals(const FolderView& view);

// One element of the back and forward histories.
struct FolderHistoryRecord {
    PanelLocation location;
    std::optional<std::string> cursor_name {};
    std::optional<std::string> top_name {};
};

FolderHistoryRecord history_record_of(const FolderView& view);

struct LocationList {
    std::deque<FolderHistoryRecord> back;
    std::deque<FolderHistoryRecord> forward;
    std::vector<FolderView> columns; // never empty
    std::uint64_t id { 0 };
    std::size_t current { 0 };

    // A new tab's list with one column.
    static LocationList single(PanelLocation location, std::uint64_t list_id, std::uint64_t view_id);
};

FolderView& location_list_current(LocationList& list);
const FolderView& location_list_current(const LocationList& list);

// Before the list moves to another location: records the current column on the back
// history (at most 256 kept) and clears the forward history; nothing for the same place.
void location_list_record_navigation(LocationList& list, const PanelLocation& next);

// Makes another column current, recording the move.
void location_list_select(LocationList& list, std::size_t index);

// Columns presentation: opens the folder under the current column's cursor as the next
// column with `new_view_id`; returns the id, or none when nothing was added.
std::optional<std::uint64_t> open_folder_in_next_column(LocationList& list, std::uint64_t new_view_id);

// Applies a finished listing to the column when its generation is still current; the
// parent entry goes when the column does not list it, and the cursor returns to the
// remembered name. Returns false for a stale result.
bool apply_folder_listing(FolderView& view, std::uint64_t generation,
                          base::Result<std::vector<FolderEntry>> listing);
// The same for a listing that is shared with the listing cache (never copied).
bool apply_folder_listing(FolderView& view, std::uint64_t generation, base::Result<SharedListing> listing);

} // namespace app::panels
