// Window bounds against the displays.
#include <gtest/gtest.h>

#include "app/window/core/bounds.hpp"

namespace {

using namespace app::window;
using app::state::WindowPlacement;

gui::PlatformDisplay display(std::uint32_t id, float x, float y, float w, float h, bool primary)
{
    return { id, { { gui::px(x), gui::px(y) }, { gui::px(w), gui::px(h) } }, primary };
}

struct Rect {
    float x, y, w, h;
};

Rect rect(const gui::Bounds<gui::Pixels>& b) { return { b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value }; }

// Compares as floats with a small tolerance, so that a bound computed from fractions of a display
// does not fail on rounding.
void expect_rect(const gui::Bounds<gui::Pixels>& got, Rect want)
{
    Rect r = rect(got);
    EXPECT_FLOAT_EQ(r.x, want.x);
    EXPECT_FLOAT_EQ(r.y, want.y);
    EXPECT_FLOAT_EQ(r.w, want.w);
    EXPECT_FLOAT_EQ(r.h, want.h);
}

TEST(WindowBounds, WithoutPlacementTheWindowIsCentredAndCappedByTheDisplay)
{
    struct Case {
        float dw, dh;
        Rect want;
    } cases[] = { { 1920, 1080, { 360, 140, 1200, 800 } }, { 1280, 720, { 64, 36, 1152, 648 } } };
    // On 1920 x 1080 the default 1200 x 800 fits and is centred: (1920 - 1200) / 2 = 360 and (1080
    // - 800) / 2 = 140. On 1280 x 720 it is cut to nine tenths, 1152 x 648, which leaves margins
    // of 64 and 36.
    for (const Case& c : cases) {
        auto choice = choose_window_bounds({ display(1, 0, 0, c.dw, c.dh, true) }, std::nullopt, {});
        expect_rect(choice.bounds, c.want);
        EXPECT_EQ(choice.display, 1u);
        EXPECT_FALSE(choice.maximized);
        EXPECT_FLOAT_EQ(choice.minimum_size.width.value, 700);
    }
}

TEST(WindowBounds, ASavedPlacementKeepsItsDisplayWithinFloorsAndEdges)
{
    // 300 x 200 is raised to the floor of 700 x 420; the origin stays, as the larger window still
    // fits.
    auto small = choose_window_bounds({ display(1, 0, 0, 1920, 1080, true) }, WindowPlacement { 100, 100, 300, 200, false }, {});
    expect_rect(small.bounds, { 100, 100, 700, 420 });
    // Here the display is smaller than the floor, so the floor gives way to 640 x 400.
    auto tiny_display = choose_window_bounds({ display(1, 0, 0, 640, 400, true) }, WindowPlacement { 0, 0, 300, 200, false }, {});
    expect_rect(tiny_display.bounds, { 0, 0, 640, 400 });
    EXPECT_FLOAT_EQ(tiny_display.minimum_size.width.value, 640);
    EXPECT_FLOAT_EQ(tiny_display.minimum_size.height.value, 400);

    // The second display to the right holds the centre; the far edge of the first does not.
    std::vector<gui::PlatformDisplay> two { display(1, 0, 0, 1920, 1080, true), display(2, 1920, 0, 1280, 1024, false) };
    // The centre is at x = 1420 + 1000 / 2 = 1920, the first column of the second display. The
    // left edge then moves from 1420 to 1920 to lie within it.
    auto right = choose_window_bounds(two, WindowPlacement { 1420, 100, 1000, 600, true }, {});
    EXPECT_EQ(right.display, 2u);
    expect_rect(right.bounds, { 1920, 100, 1000, 600 });
    EXPECT_TRUE(right.maximized);
}

TEST(WindowBounds, APlacementOnADisplayThatIsGoneMovesToThePrimaryDisplay)
{
    // The centre (3800, 2450) lies on no display. On the primary one the size is cut to 1280 x
    // 720, which leaves only the origin (0, 0).
    auto choice = choose_window_bounds({ display(1, 0, 0, 1280, 720, true) }, WindowPlacement { 3000, 2000, 1600, 900, false }, {});
    EXPECT_EQ(choice.display, 1u);
    expect_rect(choice.bounds, { 0, 0, 1280, 720 });
}

TEST(WindowBounds, WithoutDisplaysTheSavedBoundsOrTheDefaultsAreUsed)
{
    // With no display to measure against, the saved bounds pass through unchanged.
    auto saved = choose_window_bounds({}, WindowPlacement { 5, 6, 900, 500, false }, {});
    expect_rect(saved.bounds, { 5, 6, 900, 500 });
    EXPECT_FALSE(saved.display);
    // The callback is asked when the list is empty. Its display caps the default 1200 x 800 to
    // 1000 x 700, but its id 3 is not reported as the choice.
    auto asked_again = choose_window_bounds({}, std::nullopt, [] { return display(3, 0, 0, 1000, 700, true); });
    expect_rect(asked_again.bounds, { 0, 0, 1000, 700 });
    EXPECT_FALSE(asked_again.display);
    auto none = choose_window_bounds({}, std::nullopt, [] { return std::optional<gui::PlatformDisplay> {}; });
    expect_rect(none.bounds, { 0, 0, 1200, 800 });
}

} // namespace
