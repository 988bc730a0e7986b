// What the mouse does to a folder tab's cursor, marks and first row: clicks with their
// modifiers, the wheel with its fractional remainder, and keeping the cursor on the page.
// The file panel view calls these; keyboard commands change the same `FolderView` fields.
#pragma once

#include <cstddef>

#include "app/panels/location_list.hpp"

namespace app::panels {

// The page a column shows: `rows` rows of `columns` entries (only brief and icons have
// more than one column).
struct PageShape {
    std::size_t rows { 1 };
    std::size_t columns { 1 };
    // In icons the entries flow along a grid row; elsewhere down a list column.
    bool row_major { false };
    std::size_t page() const { return rows * columns; }
};

// Moves `top` so that the cursor lies on the page, keeping `top` on a row boundary when
// the entries flow along grid rows.
void keep_cursor_on_page(FolderView& view, PageShape shape);

enum class ExtendMarks { No, Yes };
enum class ToggleMark { No, Yes };

// A press on entry `index`: the cursor moves there; Shift adds the range from the old
// cursor (the parent entry never), Ctrl toggles the entry. False for an index out of range.
bool click_folder_entry(FolderView& view, std::size_t index, ExtendMarks extend, ToggleMark toggle);

// A vertical wheel movement of `delta_y` pixels (positive towards the start) over rows of
// `row_height`: whole rows move the cursor and the first row, the fraction stays in the
// view's remainder. True when the cursor moved.
bool wheel_folder_entries(FolderView& view, float delta_y, float row_height, PageShape shape);

// Keeps what the column shows now for the moment after a navigation.
void take_navigation_snapshot(FolderView& view, base::Instant now);
// The snapshot while it is younger than 100 ms; none afterwards (and it is dropped).
const FolderSnapshot* live_navigation_snapshot(FolderView& view, base::Instant now);

inline constexpr base::Duration navigation_snapshot_time = std::chrono::milliseconds(100);

} // namespace app::panels
