/*
 * Chooses where a window opens, how small it may get and whether it starts maximized. A display is
 * picked first, then the size and position are fitted to it; with no display listed, the saved
 * placement is used unchanged, then a freshly queried primary display, then a fixed default at the
 * origin. The minimum size is derived last because it depends on the chosen bounds.
 */
#include "app/window/core/bounds.hpp"

#include <algorithm>

namespace app::window {

namespace {

// Origin included, far edge excluded, on both axes.
bool holds(const gui::Bounds<gui::Pixels>& b, float x, float y)
{
    return x >= b.origin.x.value && x < b.origin.x.value + b.size.width.value && y >= b.origin.y.value
        && y < b.origin.y.value + b.size.height.value;
}

gui::Bounds<gui::Pixels> bounds(float x, float y, float w, float h)
{
    return { { gui::px(x), gui::px(y) }, { gui::px(w), gui::px(h) } };
}

gui::Bounds<gui::Pixels> centred_default(const gui::Bounds<gui::Pixels>& d, float share)
{
    float dw = d.size.width.value, dh = d.size.height.value;
    float w = std::min(share * dw, default_window_width);
    float h = std::min(share * dh, default_window_height);
    return bounds(d.origin.x.value + dw * 0.5f - w * 0.5f, d.origin.y.value + dh * 0.5f - h * 0.5f, w, h);
}

} // namespace

WindowBoundsChoice choose_window_bounds(const std::vector<gui::PlatformDisplay>& displays,
    const std::optional<state::WindowPlacement>& placement,
    const std::function<std::optional<gui::PlatformDisplay>()>& primary_again)
{
    WindowBoundsChoice choice;
    const gui::PlatformDisplay* display = nullptr;
    if (placement) {
        // The centre decides, so a window whose corner hangs off one display still belongs to the
        // display holding its middle.
        float cx = placement->x + placement->width * 0.5f, cy = placement->y + placement->height * 0.5f;
        for (const auto& d : displays)
            if (!display && holds(d.bounds, cx, cy))
                display = &d;
    }
    // Also reached when the saved centre lies on no listed display; the clamping below then moves
    // the window onto the fallback display.
    if (!display)
        for (const auto& d : displays)
            if (!display && d.primary)
                display = &d;
    if (!display && !displays.empty())
        display = &displays.front();

    if (display) {
        const auto& d = display->bounds;
        float dx = d.origin.x.value, dy = d.origin.y.value, dw = d.size.width.value, dh = d.size.height.value;
        if (!placement) {
            choice.bounds = centred_default(d, default_display_share);
        } else {
            // The floor is capped by the display, so a small display wins over the minimum size.
            float floor_w = std::min(minimum_window_width, dw), floor_h = std::min(minimum_window_height, dh);
            float w = std::min(std::max(placement->width, floor_w), dw);
            float h = std::min(std::max(placement->height, floor_h), dh);
            // Since w is at most dw, the upper limit does not drop below the lower one, as
            // std::clamp requires. On a display from 0 to 1920, an 800 wide window saved at x 1500
            // moves to 1120.
            float x = std::clamp(placement->x, dx, dx + dw - w);
            float y = std::clamp(placement->y, dy, dy + dh - h);
            choice.bounds = bounds(x, y, w, h);
        }
        choice.display = display->id;
    } else if (placement) {
        choice.bounds = bounds(placement->x, placement->y, placement->width, placement->height);
    } else if (auto primary = primary_again ? primary_again() : std::nullopt) {
        // Full size, capped by the display, centred on it; no display is named.
        choice.bounds = centred_default(primary->bounds, 1.0f);
    } else {
        choice.bounds = bounds(0, 0, default_window_width, default_window_height);
    }
    // Capped by the chosen size, so the window never opens smaller than its own minimum.
    choice.minimum_size = { gui::px(std::min(minimum_window_width, choice.bounds.size.width.value)),
        gui::px(std::min(minimum_window_height, choice.bounds.size.height.value)) };
    choice.maximized = placement && placement->maximized;
    return choice;
}

} // namespace app::window
