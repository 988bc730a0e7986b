/*
 * Turns a window size and a split fraction into pane geometry, and a pointer position back into a
 * split. The content bounds come first, since their width feeds the pane widths and their left
 * edge anchors the drag. Both directions subtract the same row padding and splitter width, so a
 * split from a drag yields panes that put the splitter under the pointer. The row renderer
 * receives its panes ready made and only reports drags and double clicks through the handlers.
 */
#include "app/chrome/root_layout.hpp"

#include <algorithm>
#include <cmath>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/root/render_state.hpp"
#include "ui-base/widgets/resize_indicator.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;

namespace {

// Nothing follows the pointer while the splitter is dragged: the panes themselves move.
struct SplitterDragPreview {
    gui::AnyElement render(gui::Window&, gui::Context<SplitterDragPreview>&) { return gui::AnyElement(gui::div()); }
};

} // namespace

ContentBounds window_content_bounds(gui::Size<gui::Pixels> viewport, const DecorationState& decorations)
{
    std::array<float, 4> inset { 0, 0, 0, 0 };
    if (decorations.client_side) {
        // The extra 1 px applies even when a frame inset of 0 is given. With the default inset, no
        // tiled edge and the own title bar, a 1000 by 700 viewport gives left 21, top 55, width
        // 958 and height 624.
        float frame = decorations.frame_inset.value_or(default_frame_inset) + 1;
        for (std::size_t edge = 0; edge < 4; ++edge)
            inset[edge] = decorations.tiled[edge] ? 0 : frame;
        // Added after the tiling choice, so a window tiled at the top still leaves 34 px for its
        // title bar.
        if (decorations.own_title_bar)
            inset[0] += own_title_bar_height;
    }
    ContentBounds bounds;
    bounds.left = inset[3];
    bounds.top = inset[0];
    bounds.width = std::max(0.0f, viewport.width.value - inset[3] - inset[1]);
    bounds.height = std::max(0.0f, viewport.height.value - inset[0] - inset[2]);
    return bounds;
}

PaneWidths panel_widths(float content_width, float split)
{
    float available = std::max(0.0f, content_width - 2 * panels_row_padding - splitter_width);
    // Capping the minimum at half the space keeps the clamp's lower bound from passing its upper
    // one. A content width of 417 leaves 400, so both panes get 200 whatever the split; 1017
    // leaves 1000, and a split of 0.1 is raised to 260 and 740.
    float minimum = std::min(0.5f * available, pane_minimum_width);
    float left = std::clamp(split * available, minimum, available - minimum);
    return { left, available - left };
}

std::optional<float> split_for_drag(float pointer_x, const ContentBounds& content)
{
    float available = std::max(0.0f, content.width - 2 * panels_row_padding - splitter_width);
    // Also keeps the division below away from zero and its clamp bounds in order.
    if (available <= 2 * pane_minimum_width)
        return std::nullopt;
    float offset = pointer_x - content.left;
    // Snapping is tested in pixels before the minimums apply. At content width 1017 the middle is
    // 508.5, so offsets from 500.5 to 516.5 give exactly 0.5.
    if (std::abs(offset - content.width * 0.5f) <= splitter_snap_distance)
        return 0.5f;
    // Takes the pointer as the splitter's centre: offset 308.5 in a width of 1017 gives (308.5 − 4
    // − 4.5) / 1000 = 0.3.
    float split = (offset - panels_row_padding - splitter_width / 2) / available;
    return std::clamp(split, pane_minimum_width / available, 1 - pane_minimum_width / available);
}

gui::AnyElement render_panels_row(gui::AnyElement left, gui::AnyElement right, const PanelsRowHandlers& handlers,
                                  gui::Window& window, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    auto drag = handlers.drag;
    auto double_click = handlers.double_click;
    // The splitter's line grows a pill while the pointer rests on it and more while it drags.
    auto hovered = ui_base::render_state<bool>(window, "panel-splitter", "hovered", [] { return false; });
    // An active drag outranks hovering, so the indicator stays at its strongest even when the
    // pointer leaves the splitter.
    std::uint8_t level = window.input().active_drag<PanelResize>() ? 3 : *hovered ? 2 : 0;
    gui::Div splitter = gui::div();
    splitter.id("panel-splitter")
        .flex_row()
        .justify_center()
        .flex_none()
        .w(px(splitter_width))
        .h_full()
        .cursor(gui::CursorStyle::ResizeLeftRight)
        .child(ui_base::resizable::render_resize_indicator("panel-splitter", true, 2, level, window, app));
    gui::Div row = gui::div();
    row.id("panels-row")
        .flex_row()
        .flex_1()
        .min_h(px(0))
        .padding_x(px(panels_row_padding))
        .bg(gui::Fill(theme.color(ColorSlot::SecondaryBackground)))
        .child(std::move(left))
        .child(std::move(splitter)
                   .aria_label("Resize file panels")
                   .on_hover([hovered](bool over, gui::Window& w, gui::App&) {
                       // Refreshes only on a real change, so repeated hover reports cause no extra
                       // redraws.
                       if (*hovered != over) {
                           *hovered = over;
                           w.refresh();
                       }
                   })
                   .on_drag(PanelResize {},
                       [](const PanelResize&, gui::Point<gui::Pixels>, gui::Window&, gui::App& a) {
                           return a.new_entity<SplitterDragPreview>([](auto&) { return SplitterDragPreview {}; });
                       })
                   .on_mouse_down(gui::MouseButton::Left,
                       [double_click](const gui::MouseDownEvent& event, gui::Window& w, gui::App& a) {
                           if (event.click_count == 2 && double_click)
                               double_click(w, a);
                       }))
        .child(std::move(right));
    return gui::AnyElement(std::move(row)
                               .on_drag_move<PanelResize>([drag](const gui::DragMoveEvent<PanelResize>& event,
                                                              gui::Window& w, gui::App& a) {
                                   if (drag)
                                       drag(event.position.x.value, w, a);
                               }));
}

} // namespace app::chrome
