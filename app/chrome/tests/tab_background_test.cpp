// The pane tab background: the outline's geometry, and what a selected and an unselected tab
// paint, in which order, against the visible strip's left edge.
#include <gtest/gtest.h>

#include "app/chrome/tab_background.hpp"
#include "app/chrome/tests/chrome_window.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/scene.hpp"

namespace {

using app::chrome::StraightLeft;
using app::chrome::TabBackground;
using gui::px;
using Kind = gui::PathCommand::Kind;

// Compares painted paths step by step with expected outlines. The first test fixes the outline
// that build_tab_shape makes for given rectangles. The second paints four tabs into one window,
// picks each tab's primitives out of the scene by colour, and checks their order, the line along
// the bottom and the outline. It builds its expected outlines with build_tab_shape, so it relies
// on the first test for the geometry itself.
gui::Bounds<gui::Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// A path command reduced to the numbers the tests compare.
struct Step {
    Kind kind;
    float x, y;   // the point reached
    float cx, cy; // the control point of a curve
};

std::vector<Step> steps(const gui::Path& path)
{
    std::vector<Step> out;
    for (const auto& c : path.commands)
        out.push_back({ c.kind, c.to.x.value, c.to.y.value, c.control1.x.value, c.control1.y.value });
    return out;
}

// The size check stops only this helper when it fails, which keeps the loop within both lists; the
// caller goes on to its next case.
void expect_steps(const std::vector<Step>& got, const std::vector<Step>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " step " << i;
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " step " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " step " << i;
        // Only curves have a meaningful control point, so the zeros written for the other steps in
        // the tables are never compared.
        if (want[i].kind == Kind::QuadTo) {
            EXPECT_FLOAT_EQ(got[i].cx, want[i].cx) << what << " step " << i;
            EXPECT_FLOAT_EQ(got[i].cy, want[i].cy) << what << " step " << i;
        }
    }
}

TEST(TabShape, TheRadiusIsHalfTheHeightAtMostSevenAndAStraightLeftSideHasNoFlare)
{
    // At 20 high, half is 10 and the cap makes the radius 7: the outline flares from (10, 20) to
    // (17, 13), rises to (17, 7) and rounds to (24, 0), with the right side as its mirror. At 10
    // high the radius is 5 and the upright has no length, yet its step remains. A straight left
    // side rises directly from (10, 20) to (10, 7), which saves one curve.
    struct Case {
        const char* what;
        gui::Bounds<gui::Pixels> r;
        StraightLeft straight;
        std::vector<Step> want;
    } cases[] = {
        { "20 high: radius 7", rect(10, 0, 100, 20), StraightLeft::No,
            { { Kind::MoveTo, 10, 20, 0, 0 }, { Kind::QuadTo, 17, 13, 17, 20 }, { Kind::LineTo, 17, 7, 0, 0 },
              { Kind::QuadTo, 24, 0, 17, 0 }, { Kind::LineTo, 96, 0, 0, 0 }, { Kind::QuadTo, 103, 7, 103, 0 },
              { Kind::LineTo, 103, 13, 0, 0 }, { Kind::QuadTo, 110, 20, 103, 20 } } },
        { "10 high: radius 5", rect(0, 0, 50, 10), StraightLeft::No,
            { { Kind::MoveTo, 0, 10, 0, 0 }, { Kind::QuadTo, 5, 5, 5, 10 }, { Kind::LineTo, 5, 5, 0, 0 },
              { Kind::QuadTo, 10, 0, 5, 0 }, { Kind::LineTo, 40, 0, 0, 0 }, { Kind::QuadTo, 45, 5, 45, 0 },
              { Kind::LineTo, 45, 5, 0, 0 }, { Kind::QuadTo, 50, 10, 45, 10 } } },
        { "straight left", rect(10, 0, 100, 20), StraightLeft::Yes,
            { { Kind::MoveTo, 10, 20, 0, 0 }, { Kind::LineTo, 10, 7, 0, 0 }, { Kind::QuadTo, 17, 0, 10, 0 },
              { Kind::LineTo, 96, 0, 0, 0 }, { Kind::QuadTo, 103, 7, 103, 0 }, { Kind::LineTo, 103, 13, 0, 0 },
              { Kind::QuadTo, 110, 20, 103, 20 } } },
    };
    for (const auto& c : cases) {
        // The builder yields its commands only through a finished path; the colour plays no part
        // in the comparison.
        gui::PathBuilder path;
        app::chrome::build_tab_shape(path, c.r, c.straight);
        expect_steps(steps(path.fill(gui::hsla(0, 0, 0, 1))), c.want, c.what);
    }
}

TEST(TabBackgroundPainting, TheSelectedTabIsOutlinedAndJoinsTheContentAlongTheVisibleStrip)
{
    // The strip's visible area starts at x 100; each case paints one tab in its own colours.
    gui::ScrollHandle strip;
    struct Case {
        const char* what;
        gui::Bounds<gui::Pixels> tab;
        bool selected;
        // The line starts one pixel inside the strip's left edge and ends with the tab. A tab from
        // 80 to 140 gets 101 to 140, a width of 39. The tab from 40 to 101 ends just where the
        // line would start, so it gets none.
        std::optional<std::pair<float, float>> line; // the bottom line's left and width
        StraightLeft straight;
        // The half-pixel offsets centre a one-pixel stroke on a pixel row. A selected tab reaches
        // down to 19.5, an unselected one stops at 19. Only the tab that begins exactly at the
        // strip's edge is also moved in by half a pixel on the left.
        gui::Bounds<gui::Pixels> shape; // where the outline stands
    } cases[] = {
        { "not selected", rect(140, 0, 60, 20), false, std::nullopt, StraightLeft::No, rect(140, 0.5f, 60, 18.5f) },
        { "selected at the strip's left edge", rect(100, 0, 60, 20), true, std::pair { 101.0f, 59.0f }, StraightLeft::Yes,
            rect(100.5f, 0.5f, 59.5f, 19) },
        { "selected, scrolled partly out", rect(80, 0, 60, 20), true, std::pair { 101.0f, 39.0f }, StraightLeft::No,
            rect(80, 0.5f, 60, 19) },
        { "selected, scrolled out", rect(40, 0, 61, 20), true, std::nullopt, StraightLeft::No, rect(40, 0.5f, 61, 19) },
    };
    // Each case has its own hue, since all four tabs end up in one scene and colour is what tells
    // their primitives apart.
    auto fill_of = [](std::size_t i) { return gui::hsla(0.1f * float(i + 1), 0.5f, 0.5f, 1); };
    auto outline_of = [](std::size_t i) { return gui::hsla(0.1f * float(i + 1), 0.9f, 0.2f, 1); };
    app::chrome::testing::ChromeWindow w([&](gui::Window&, gui::App&) {
        auto root = gui::div().relative().w(px(600)).h(px(40));
        // Tracking ties the handle to this element, which is how the painting code learns the
        // visible area.
        root.child(gui::div().id("strip").absolute().left(px(100)).top(px(0)).w(px(300)).h(px(20)).overflow_x_scroll().track_scroll(strip));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // Only a selected tab is given the strip, as only it draws a line that has to stay
            // within the visible part.
            TabBackground background { cases[i].selected ? std::optional(strip) : std::nullopt, fill_of(i), outline_of(i),
                                       cases[i].selected };
            auto tab = cases[i].tab;
            // Captured by value, because the painting happens after this loop has ended and its
            // variables are gone.
            root.child(gui::canvas([background, tab](gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) {
                // The cases stand where the test says, inside the canvas.
                auto placed = tab;
                placed.origin.x = bounds.origin.x + tab.origin.x;
                placed.origin.y = bounds.origin.y + tab.origin.y;
                app::chrome::paint_tab_background(background, placed, window);
            }).absolute().left(px(0)).top(px(0)).size_full());
        }
        return gui::AnyElement(std::move(root));
    });
    w.redraw();
    auto strip_bounds = strip.bounds();
    // Stops here if the strip wasn't laid out as intended, since the offsets for all later checks
    // are derived from its bounds.
    ASSERT_FLOAT_EQ(strip_bounds.size.width.value, 300);
    // Where the canvases stand in the window: the strip is 100 px right of them.
    float ox = strip_bounds.origin.x.value - 100;
    float oy = strip_bounds.origin.y.value;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::vector<std::string> order;
        std::vector<gui::Path> paths;
        std::optional<gui::Quad> line;
        // The scene lists primitives in painting order, so collecting them in turn also records
        // that order. The bottom line is a quad in the tab's fill colour; paths in neither of this
        // case's colours belong to other tabs and are skipped.
        for (const auto& primitive : w.window->scene().primitives()) {
            if (const auto* quad = std::get_if<gui::Quad>(&primitive); quad && quad->background == gui::Fill(fill_of(i))) {
                order.push_back("line");
                line = *quad;
            } else if (const auto* path = std::get_if<gui::Path>(&primitive)) {
                if (path->fill == fill_of(i))
                    order.push_back("fill");
                else if (path->stroke == outline_of(i))
                    order.push_back("outline");
                else
                    continue;
                paths.push_back(*path);
            }
        }
        std::vector<std::string> want_order;
        // The line goes below the fill and the outline on top, so the outline isn't covered by
        // either.
        if (c.line)
            want_order.push_back("line");
        want_order.push_back("fill");
        if (c.selected)
            want_order.push_back("outline");
        EXPECT_EQ(order, want_order) << c.what;
        // A missing line has already failed the order check; the guard keeps that from becoming an
        // access to an empty optional.
        if (c.line && line) {
            EXPECT_FLOAT_EQ(line->bounds.origin.x.value - ox, c.line->first) << c.what;
            EXPECT_FLOAT_EQ(line->bounds.size.width.value, c.line->second) << c.what;
            // The line fills the last pixel row of the 20-pixel tab, from 19 to 20.
            EXPECT_FLOAT_EQ(line->bounds.origin.y.value - oy, 19) << c.what;
            EXPECT_FLOAT_EQ(line->bounds.size.height.value, 1) << c.what;
        }
        auto shape = c.shape;
        // The table uses the canvas's coordinates and the painted paths the window's, so the shape
        // is shifted before comparing.
        shape.origin.x = shape.origin.x + px(ox);
        shape.origin.y = shape.origin.y + px(oy);
        gui::PathBuilder expected;
        app::chrome::build_tab_shape(expected, shape, c.straight);
        auto outline = steps(expected.fill(gui::hsla(0, 0, 0, 1)));
        // The fill is a closed shape, while the stroked outline stays open along the bottom, so no
        // border is drawn between the tab and the content below.
        auto closed = outline;
        closed.push_back({ Kind::Close, 0, 0, 0, 0 });
        for (const auto& path : paths) {
            bool is_fill = path.fill.has_value();
            auto got = steps(path);
            // Its stored coordinates are set to zero to match the expected closing step.
            if (is_fill && !got.empty() && got.back().kind == Kind::Close) {
                // The close carries no point of its own.
                got.back().x = got.back().y = 0;
            }
            expect_steps(got, is_fill ? closed : outline, c.what);
            if (!is_fill) {
                EXPECT_FLOAT_EQ(path.stroke_width.value, 1) << c.what;
            }
        }
    }
}

} // namespace
