// InputView: what one view of a text keeps apart from the document and its selections:
// the rows laid out in the last frame and their cache, the display map, the scroll offset
// at full precision with its overscroll, the scrollbar's geometry and markers, pending
// scroll requests and the direction and alignment of the text. `InputBaseState` holds one;
// a second view of the same document holds its own.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/style.hpp"
#include "text/selection.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/editor_scrollbar.hpp"
#include "ui-base/input/input_layout.hpp"
#include "ui-base/scroll/overscroll.hpp"

namespace ui_base::input::state {

// Which way a caret may scroll into view.
enum class ScrollBound { Up, Down, Either };

// A scroll request left for the next prepaint.
struct ScrollRequest {
    ::text::ByteCount offset;
    ScrollBound bound { ScrollBound::Either };
};

struct InputView {
    std::optional<InputLayout> last_layout;
    bool soft_wrap { true };
    bool scrollbar_left { false };
    std::optional<editor_scrollbar::ScrollbarGeometry> scrollbar_geometry;
    editor_scrollbar::MarkerCache marker_cache;
    RowLayoutCache row_cache;
    std::optional<LongestLineCache> longest_line_cache;
    std::optional<ScrollRequest> pending_scroll;
    // The primary selection when the element last asked whether it moved.
    std::optional<::text::Selection> recorded_primary;
    gui::Point<gui::Pixels> scroll_offset {}; // the scroll handle's offset (zero or negative)
    float viewport_height { 0 };
    display_map::DisplayMap display_map;
    double scroll_y_precise { 0 };
    float scroll_y_stored { 0 }; // what was last written to the handle
    float wheel_dx { 0 };        // the horizontal delta of the wheel event in hand
    gui::Size<gui::Pixels> content_size {};
    double content_height_precise { 0 };
    gui::Size<gui::Pixels> visible_size {};
    overscroll::OverscrollTracker overscroll;
    bool right_to_left { false };
    gui::TextAlign text_align { gui::TextAlign::Left };
};

} // namespace ui_base::input::state
