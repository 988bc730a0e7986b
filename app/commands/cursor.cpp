/*
 * Turns movement ids into cursor steps and marks over the rows of a folder view, and works out
 * target rows for listing panels. A parsed id goes to move_cursor, which computes a target row,
 * shifts the top row in Brief, marks the rows passed when the id extends, then stores the cursor
 * and brings it into view. Marks are a set of entry names in the view, and parent entries are kept
 * out of it. The caller holds one RangedMarking across calls, so consecutive extending movements
 * on one listing go on marking or unmarking alike.
 */
#include "app/commands/cursor.hpp"

#include "app/panels/folder_cursor.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace app::commands {

namespace {

using Entries = std::vector<panels::FolderEntry>;

// Counts below one are raised to one, so a page holds at least one row whatever geometry arrives.
std::size_t page_rows(const PageGeometry& page)
{
    return std::max<std::size_t>(1, page.rows_per_column) * std::max<std::size_t>(1, page.columns);
}

// The signed step of a movement in a presentation.
std::ptrdiff_t step_of(Movement movement, const PageGeometry& page)
{
    // Signed, because Up, Left and PageUp negate these counts; negating the unsigned originals
    // would wrap.
    auto r = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, page.rows_per_column));
    auto c = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, page.columns));
    // Large icons run row by row, so with 5 columns Up leads from 12 to 7. Brief runs column by
    // column, so there Left and Right jump a column's worth of rows.
    switch (movement) {
    case Movement::Up:
        return page.presentation == Presentation::LargeIcons ? -c : -1;
    case Movement::Down:
        return page.presentation == Presentation::LargeIcons ? c : 1;
    case Movement::Left:
        return page.presentation == Presentation::Brief ? -r : page.presentation == Presentation::LargeIcons ? -1 : 0;
    case Movement::Right:
        return page.presentation == Presentation::Brief ? r : page.presentation == Presentation::LargeIcons ? 1 : 0;
    case Movement::PageUp:
        return -r * c;
    case Movement::PageDown:
        return r * c;
    default:
        return 0;
    }
}

void keep_in_view(panels::FolderView& view, const PageGeometry& page)
{
    panels::keep_cursor_on_page(view, { std::max<std::size_t>(1, page.rows_per_column), std::max<std::size_t>(1, page.columns),
                                        page.presentation == Presentation::LargeIcons });
}

void set_mark(panels::FolderView& view, const panels::FolderEntry& entry, bool mark)
{
    // Lets callers pass whole ranges without testing for the parent entry themselves.
    if (entry.parent)
        return;
    if (mark)
        view.marked.insert(mark_key(entry));
    else
        view.marked.erase(mark_key(entry));
}

} // namespace

std::optional<MovementCommand> parse_movement(std::string_view id)
{
    static constexpr std::array<std::pair<std::string_view, Movement>, 8> names { {
        { "up", Movement::Up },
        { "down", Movement::Down },
        { "left", Movement::Left },
        { "right", Movement::Right },
        { "first", Movement::First },
        { "last", Movement::Last },
        { "page-up", Movement::PageUp },
        { "page-down", Movement::PageDown },
    } };
    // "mark-next" also has the prefix, but its rest "next" is no movement name, so it yields none
    // and stays a marking command.
    bool extend = id.starts_with("mark-");
    std::string_view base = extend ? id.substr(5) : id;
    for (auto [name, movement] : names)
        if (name == base)
            return MovementCommand { movement, extend };
    return std::nullopt;
}

std::string mark_key(const panels::FolderEntry& entry) { return entry.name; }

bool is_marked(const panels::FolderView& view, const panels::FolderEntry& entry)
{
    return !entry.parent && view.marked.contains(mark_key(entry));
}

bool move_cursor(panels::FolderView& view, std::uint64_t listing_id, MovementCommand command, const PageGeometry& page,
                 RangedMarking& marking)
{
    const Entries& rows = *view.entries;
    const bool horizontal = command.movement == Movement::Left || command.movement == Movement::Right;
    // Done before the early returns, so a plain movement ends the ranged mark even in an empty
    // listing.
    if (!command.extend)
        marking.mode = MarkMode::None;
    if (command.extend && horizontal
        && (page.presentation == Presentation::Details || page.presentation == Presentation::Columns))
        return false;
    if (rows.empty())
        return false;
    const std::size_t n = rows.size();
    const std::size_t last = n - 1;
    const std::size_t old = view.cursor;

    std::size_t target = old;
    if (command.movement == Movement::First)
        target = 0;
    else if (command.movement == Movement::Last)
        target = last;
    else {
        std::ptrdiff_t step = step_of(command.movement, page);
        // Comparing before subtracting keeps the unsigned index from wrapping: a step of -20 leads
        // from row 25 to 5, and from row 7 to 0.
        if (step < 0)
            target = old > static_cast<std::size_t>(-step) ? old - static_cast<std::size_t>(-step) : 0;
        else
            target = std::min(old + static_cast<std::size_t>(step), last);
    }

    // Brief pages by whole columns: at the edge of the visible columns, scroll one column first.
    if (page.presentation == Presentation::Brief && horizontal) {
        const std::size_t r = std::max<std::size_t>(1, page.rows_per_column);
        // With 20 rows per column, 3 columns and top 0, Right from row 45 is in the last visible
        // column (45 + 20 >= 60), so top becomes 20. The minimum stops scrolling once the last
        // page is filled.
        const std::size_t visible = page_rows(page);
        if (command.movement == Movement::Left && old < view.top + r)
            view.top = view.top > r ? view.top - r : 0;
        else if (command.movement == Movement::Right && old + r >= view.top + visible)
            view.top = std::min(view.top + r, n > visible ? n - visible : 0);
    }

    if (command.extend) {
        if (old >= n) {
            marking.mode = MarkMode::None;
        } else {
            MarkMode mode = marking.mode;
            // The first movement of a run takes the opposite of the old row's state, and later
            // ones repeat that mode whatever they pass over. Another listing id starts a new run.
            if (mode == MarkMode::None || marking.anchor_listing != listing_id)
                mode = is_marked(view, rows[old]) ? MarkMode::Unmark : MarkMode::Mark;
            std::size_t from = std::min(old, target);
            std::size_t to = std::max(old, target);
            const bool vertical_step = command.movement == Movement::Up || command.movement == Movement::Down;
            for (std::size_t i = from; i <= to; ++i) {
                // Down from row 3 marks 3 and lands on an untouched 4, which the next step marks.
                // At the edge the target equals the old row, and that row is still marked.
                if (vertical_step && i == target && target != old)
                    continue;
                set_mark(view, rows[i], mode == MarkMode::Mark);
            }
            marking.mode = mode;
        }
        marking.anchor_listing = listing_id;
    }

    view.cursor = target;
    view.cursor_name = rows[target].name;
    keep_in_view(view, page);
    return true;
}

bool toggle_mark(panels::FolderView& view)
{
    const Entries& rows = *view.entries;
    if (view.cursor >= rows.size() || rows[view.cursor].parent)
        return false;
    set_mark(view, rows[view.cursor], !is_marked(view, rows[view.cursor]));
    return true;
}

bool mark_next(panels::FolderView& view, const PageGeometry& page)
{
    // On the parent entry the cursor stays put too. Success proves that a row exists, so size() -
    // 1 below cannot wrap.
    if (!toggle_mark(view))
        return false;
    const Entries& rows = *view.entries;
    view.cursor = std::min(view.cursor + 1, rows.size() - 1);
    view.cursor_name = rows[view.cursor].name;
    keep_in_view(view, page);
    return true;
}

bool select_all(panels::FolderView& view)
{
    // Built afresh rather than added to, so marks whose names are no longer among the rows
    // disappear.
    std::set<std::string> all;
    for (const panels::FolderEntry& entry : *view.entries)
        if (!entry.parent)
            all.insert(all.end(), mark_key(entry));
    view.marked = std::move(all);
    return true;
}

bool clear_marks(panels::FolderView& view)
{
    bool had = !view.marked.empty();
    view.marked.clear();
    return had;
}

std::optional<std::size_t> listing_panel_target(Movement movement, std::size_t cursor, std::size_t rows)
{
    const std::size_t last = rows > 0 ? rows - 1 : 0;
    std::size_t target = cursor;
    switch (movement) {
    case Movement::Up:
        target = cursor > 0 ? cursor - 1 : 0;
        break;
    case Movement::Down:
        target = std::min(cursor + 1, last);
        break;
    case Movement::First:
        target = 0;
        break;
    case Movement::Last:
        target = last;
        break;
    case Movement::PageUp:
        target = cursor > 10 ? cursor - 10 : 0;
        break;
    case Movement::PageDown:
        target = std::min(cursor + 10, last);
        break;
    default:
        return std::nullopt;
    }
    // Catches the empty panel, where last and target are both 0, and a cursor left far beyond a
    // shrunken list: Up from 50 among 10 rows gives 49, hence none.
    if (target >= rows)
        return std::nullopt;
    return target;
}

} // namespace app::commands
