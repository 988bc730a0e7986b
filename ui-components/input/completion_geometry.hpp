// Where the code editor's completion popup goes: the list's width, place and visible rows
// beside the caret, kept inside the window with room for the documentation pane, and the
// pane beside the list (level with the selected row) or, without room, above or below it.
// Plain numbers in logical pixels, so that the rules are tested without a window.
#pragma once

#include <cstddef>

namespace ui_components::input::completion_geometry {

inline constexpr float margin = 5;
inline constexpr float row_height = 27;
inline constexpr std::size_t max_rows = 9;
inline constexpr float list_width_cap = 320;
inline constexpr float wide_window = 460;
inline constexpr float wide_list_factor = 0.45f;
inline constexpr float info_min_side_width = 210;
inline constexpr float info_preferred_room = 300;
inline constexpr float info_max_width = 410;
inline constexpr float info_room_kept = 215;
inline constexpr float description_share = 0.4f;

struct Window {
    float width { 0 };
    float height { 0 };
};

struct Caret {
    float left { 0 };
    float top { 0 };
    float line_height { 0 };
};

struct ListPlacement {
    float width { 0 };
    float x { 0 };
    std::size_t rows { 0 };  // visible rows
    std::size_t first { 0 }; // index of the first visible item
};

// Everything about the list that its height does not decide.
ListPlacement place_list(Window window, Caret caret, std::size_t items, std::size_t selected);
// Below the caret's line, or above it when it does not fit below and there is more room
// there; never above the window's top margin.
float list_y(Window window, Caret caret, float list_height);

struct InfoPlacement {
    bool side { true }; // beside the list; else stacked over or under it
    float width { 0 };
    float max_height { 0 };
    float x { 0 };
};
struct ListBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};
InfoPlacement place_info(Window window, ListBox list);
// The pane's top once its height is known: level with the selected row beside the list,
// else under the list (over it when under would pass the bottom); kept inside the window.
float info_y(Window window, ListBox list, const InfoPlacement& info, std::size_t selected, std::size_t first, float pane_height);

// The rows a wheel delta (in pixels) moves the selection by, signed; 0 for none.
long wheel_rows(float delta_pixels);

} // namespace ui_components::input::completion_geometry
