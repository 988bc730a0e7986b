// Cursor movement and marking in a folder listing (the current column of a folder tab) and
// the target row of a movement in a listing panel; the ranged-marking mode that continues
// over "mark-" movements on one listing. The dispatcher runs these for the movement and
// marking commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/panels/location_list.hpp"

namespace app::commands {

enum class Movement : std::uint8_t { Up, Down, Left, Right, First, Last, PageUp, PageDown };

enum class Presentation : std::uint8_t { Brief = 0, LargeIcons = 1, Details = 2, Columns = 3 };

// Rows per column and columns of the pane's page, with its presentation.
struct PageGeometry {
    std::size_t rows_per_column { 1 };
    std::size_t columns { 1 };
    Presentation presentation { Presentation::Details };
};

enum class MarkMode : std::uint8_t { Unmark = 0, Mark = 1, None = 2 };

// Kept by the window: where the last ranged mark happened and what it did.
struct RangedMarking {
    std::optional<std::uint64_t> anchor_listing {};
    MarkMode mode { MarkMode::None };
};

struct MovementCommand {
    Movement movement;
    bool extend { false }; // the id had the prefix "mark-"
};

// "up", "mark-page-down", …; none for other ids.
std::optional<MovementCommand> parse_movement(std::string_view id);

// The key an entry has in the marked set: its name, as the panel's clicks mark it.
std::string mark_key(const panels::FolderEntry& entry);
bool is_marked(const panels::FolderView& view, const panels::FolderEntry& entry);

// One movement in the listing `listing_id` (the view's tab). Returns whether it did
// anything. With extend, the rows passed (old and new cursor included, except the new row
// of `up` and `down`) are marked or unmarked; parent entries never are.
bool move_cursor(panels::FolderView& view, std::uint64_t listing_id, MovementCommand command,
                 const PageGeometry& page, RangedMarking& marking);

// `mark`: toggles the current entry (never the parent entry).
bool toggle_mark(panels::FolderView& view);
// `mark-next`: toggles, then moves one row down (clamped) and keeps it in view.
bool mark_next(panels::FolderView& view, const PageGeometry& page);
// `select-all`: every row but the parent entry.
bool select_all(panels::FolderView& view);
// Escape's last step: no marks.
bool clear_marks(panels::FolderView& view);

// Listing panels: the row a movement leads to from `cursor` among `rows`, with a fixed page
// of 10 rows; none when the target is beyond the rows (an empty panel).
std::optional<std::size_t> listing_panel_target(Movement movement, std::size_t cursor, std::size_t rows);

} // namespace app::commands
