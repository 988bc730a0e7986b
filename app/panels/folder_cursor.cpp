/*
 * Turns clicks and wheel movement into changes of a view's cursor, marks and first row, and keeps
 * a short-lived copy of that state. Wheel movement shifts cursor and first row together and then
 * lets keep_cursor_on_page settle both. A click changes the cursor and marks but leaves `top` as
 * it was.
 */
#include "app/panels/folder_cursor.hpp"

#include <algorithm>
#include <cmath>

namespace app::panels {

void keep_cursor_on_page(FolderView& view, PageShape shape)
{
    std::size_t count = view.entries->size();
    std::size_t page = std::max<std::size_t>(1, shape.page());
    std::size_t step = shape.row_major ? std::max<std::size_t>(1, shape.columns) : 1;
    if (count == 0) {
        view.cursor = 0;
        view.top = 0;
        return;
    }
    // The listing may have shrunk since the cursor was set, so it is clamped before `top` is
    // derived from it.
    view.cursor = std::min(view.cursor, count - 1);
    if (view.cursor < view.top)
        view.top = view.cursor;
    else if (view.cursor >= view.top + page)
        view.top = view.cursor + 1 - page;
    // Never leave an empty tail on the page when the listing could fill it.
    if (count >= page)
        view.top = std::min(view.top, count - page);
    else
        view.top = 0;
    // With 3 rows of 4 columns, 30 entries and the cursor at 29, `top` is 18 here and rounds down
    // to 16. That page ends at 27, so the loop below moves `top` to 20.
    view.top -= view.top % step;
    // Rounding down may push the cursor past the page's end by less than one grid row.
    while (view.cursor >= view.top + page)
        view.top += step;
}

bool click_folder_entry(FolderView& view, std::size_t index, ExtendMarks extend, ToggleMark toggle)
{
    const auto& entries = *view.entries;
    if (index >= entries.size())
        return false;
    std::size_t old = std::min(view.cursor, entries.size() - 1);
    // Extending wins when both modifiers are given, and it only adds marks.
    if (extend == ExtendMarks::Yes) {
        for (std::size_t i = std::min(old, index); i <= std::max(old, index); ++i)
            if (!entries[i].parent)
                view.marked.insert(entries[i].name);
    } else if (toggle == ToggleMark::Yes && !entries[index].parent) {
        // A result of zero from erase means the name was not marked, so it gets marked instead.
        if (!view.marked.erase(entries[index].name))
            view.marked.insert(entries[index].name);
    }
    view.cursor = index;
    return true;
}

bool wheel_folder_entries(FolderView& view, float delta_y, float row_height, PageShape shape)
{
    if (row_height <= 0 || !std::isfinite(delta_y))
        return false;
    // With 20-pixel rows, a delta of -30 gives 1.5: one row moves and 0.5 waits for the next
    // event.
    view.wheel_remainder -= delta_y / row_height;
    float whole = std::trunc(view.wheel_remainder);
    view.wheel_remainder -= whole;
    if (whole == 0)
        return false;
    std::size_t count = view.entries->size();
    if (count == 0)
        return false;
    std::size_t per_row = shape.row_major ? std::max<std::size_t>(1, shape.columns) : 1;
    auto rows = static_cast<long long>(whole);
    long long moved = rows * static_cast<long long>(per_row);
    std::size_t before = view.cursor;
    long long cursor = static_cast<long long>(std::min(view.cursor, count - 1)) + moved;
    view.cursor = static_cast<std::size_t>(std::clamp<long long>(cursor, 0, static_cast<long long>(count) - 1));
    long long top = static_cast<long long>(view.top) + moved;
    view.top = static_cast<std::size_t>(std::clamp<long long>(top, 0, static_cast<long long>(count) - 1));
    keep_cursor_on_page(view, shape);
    // Pulling a cursor from beyond the end back into range also counts as movement.
    return view.cursor != before;
}

void take_navigation_snapshot(FolderView& view, base::Instant now)
{
    view.snapshot = FolderSnapshot { view.location, view.entries, view.cursor, view.top, view.marked, now };
}

const FolderSnapshot* live_navigation_snapshot(FolderView& view, base::Instant now)
{
    if (!view.snapshot)
        return nullptr;
    // A snapshot aged exactly the limit is already expired. The pointer returned below refers into
    // the view, so dropping or replacing the snapshot invalidates it.
    if (now - view.snapshot->taken >= navigation_snapshot_time) {
        view.snapshot.reset();
        return nullptr;
    }
    return &*view.snapshot;
}

} // namespace app::panels
