/*
 * Works out in plain numbers where the completion list and its documentation pane stand in the
 * window. The caller goes step by step: place_list fixes the width, x and visible rows, the rows
 * give a height, list_y turns that into a top, and the finished box goes to place_info. info_y
 * comes last, because it needs the pane's laid-out height. No state is kept between calls, so the
 * same numbers give the same places.
 */
#include "ui-components/input/completion_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ui_components::input::completion_geometry {

ListPlacement place_list(Window window, Caret caret, std::size_t items, std::size_t selected)
{
    ListPlacement out;
    float avail = std::max(window.width - 2 * margin, 1.0f);
    // From 460 px on, the list takes 45 % of the room to leave some for the pane: 460 gives 207,
    // and 800 would give 360 but is capped at 320.
    out.width = std::min(avail >= wide_window ? avail * wide_list_factor : avail, list_width_cap);
    out.x = std::min(std::max(caret.left - margin, margin), window.width - margin - out.width);
    // Keep room for the documentation pane on one side when the window has it at all.
    if (avail >= out.width + info_room_kept && out.x - margin < info_room_kept && window.width - margin - out.x - out.width < info_room_kept)
        out.x = out.x + out.width / 2 <= window.width / 2 ? window.width - (info_room_kept + margin) - out.width : info_room_kept + margin;
    float below = caret.top + caret.line_height + margin;
    float room = std::max(window.height - below, caret.top - margin);
    // A room of 200 px gives 190 / 27, so 7 rows. The clamp keeps at least one row in a tiny
    // window; an empty list still ends with none.
    auto rows = static_cast<long>(std::floor((room - 2 * margin) / row_height));
    out.rows = static_cast<std::size_t>(std::clamp(rows, 1L, static_cast<long>(max_rows)));
    out.rows = std::min(out.rows, items);
    // Past the first page the selection stays on the last visible row.
    out.first = out.rows > 0 && selected + 1 > out.rows ? selected + 1 - out.rows : 0;
    return out;
}

float list_y(Window window, Caret caret, float list_height)
{
    float below = caret.top + caret.line_height + margin;
    float room_below = window.height - below;
    float room_above = caret.top - margin;
    float y = below;
    if (below + list_height > window.height && room_above > room_below)
        y = caret.top - margin - list_height;
    return std::max(y, margin);
}

InfoPlacement place_info(Window window, ListBox list)
{
    InfoPlacement out;
    float right_room = window.width - list.x - list.width - 2 * margin;
    float left_room = list.x - 2 * margin;
    bool right = right_room >= info_preferred_room || left_room <= right_room;
    float room = right ? right_room : left_room;
    if (room >= info_min_side_width) {
        out.side = true;
        out.width = std::min(room, info_max_width);
        out.max_height = 0.47f * window.height;
        out.x = right ? list.x + list.width + margin : list.x - margin - out.width;
    } else {
        out.side = false;
        out.width = list.width;
        out.max_height = std::max(std::min(std::max(list.y, window.height - list.y - list.height) - 2 * margin, 0.3f * window.height), 1.0f);
        out.x = list.x;
    }
    return out;
}

float info_y(Window window, ListBox list, const InfoPlacement& info, std::size_t selected, std::size_t first, float pane_height)
{
    float y = 0;
    // The inner min keeps the unsigned difference from wrapping when the list has scrolled past
    // the selection; the pane is then level with the first row.
    if (info.side)
        y = list.y + static_cast<float>(selected - std::min(selected, first)) * row_height;
    else {
        y = list.y + list.height + margin;
        if (y + pane_height > window.height)
            y = list.y - pane_height - margin;
    }
    // The bottom limit comes first and the top margin last, so a pane taller than the window keeps
    // its top in view.
    y = std::min(y, window.height - margin - pane_height);
    return std::max(y, margin);
}

long wheel_rows(float delta_pixels)
{
    if (delta_pixels == 0)
        return 0;
    // A small delta still moves one row: 10 px rounds to 0 and is raised to 1, while 60 px gives
    // 2.
    long k = std::max(1L, std::lround(std::fabs(delta_pixels) / row_height));
    return delta_pixels < 0 ? -k : k;
}

} // namespace ui_components::input::completion_geometry
