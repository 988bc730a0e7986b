/*
 * Builds small scenes by hand, draws them through CairoRenderer and checks the pixels against
 * worked-out colours, another rendering, or a picture blended with plain Cairo calls. Primitives
 * go into a Scene between balanced push and pop calls, render() turns the scene into a Bitmap, and
 * render_region() redraws part of an earlier Bitmap. The repaint tests draw an old frame, repaint
 * regions of it from the new scene and compare with a full render of that scene. The damage tests
 * hand two scenes to scene_damage_regions() and check the boxes that differ. The renderer keeps
 * caches between calls, so tests that read a cache count depend on the order of their renders.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "gui/cairo_renderer.hpp"
#include "gui/scene.hpp"
#include "gui/text_system.hpp"

namespace {

using namespace gui;

// Takes an origin and a size, not two corners: rect(10, 10, 40, 40) covers 10 to 50 on both axes.
Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

void expect_color(const Rgba& got, uint32_t rgb, float alpha = 1, float tolerance = 0.02f)
{
    EXPECT_NEAR(got.r, static_cast<float>((rgb >> 16) & 0xff) / 255, tolerance);
    EXPECT_NEAR(got.g, static_cast<float>((rgb >> 8) & 0xff) / 255, tolerance);
    EXPECT_NEAR(got.b, static_cast<float>(rgb & 0xff) / 255, tolerance);
    EXPECT_NEAR(got.a, alpha, tolerance);
}

class RendererTest : public ::testing::Test {
protected:
    // Declared before the renderer, which is constructed from it: members are initialised in
    // declaration order, so swapping the two would hand over an object that does not exist yet.
    // GoogleTest builds a new fixture for each test, so the cache counts start from nothing.
    TextSystem text { FontSet::Pinned };
    CairoRenderer renderer { text };
};

TEST_F(RendererTest, QuadsWithBordersRadiiAndScale)
{
    Scene scene;
    Quad q;
    q.bounds = rect(10, 10, 40, 40);
    q.background = Fill(rgb(0x3366cc));
    q.border_color = rgb(0xff0000);
    // The last width is the left one: pixel 13 on row 30 lies 3 pixels inside the box, past a
    // border of 2 but within one of 6, and is expected red.
    q.border_widths = { px(2), px(2), px(2), px(6) };
    q.corner_radii = Corners<Pixels>::all(px(10));
    scene.insert(q);
    Bitmap one = renderer.render(scene, { DevicePixels { 60 }, DevicePixels { 60 } }, 1);
    expect_color(one.pixel(30, 30), 0x3366cc);
    expect_color(one.pixel(30, 10), 0xff0000);  // top border
    expect_color(one.pixel(13, 30), 0xff0000);  // thicker left border
    // The corner's arc is centred on (20, 20) with radius 10. The centre of this pixel, (10.5,
    // 10.5), is about 13.4 away from it, so neither border nor background reaches it.
    expect_color(one.pixel(10, 10), 0, 0);      // rounded away
    expect_color(one.pixel(5, 5), 0, 0);

    // At scale 2 the same logical box covers twice the device pixels.
    Bitmap two = renderer.render(scene, { DevicePixels { 120 }, DevicePixels { 120 } }, 2, rgb(0xffffff));
    // The box now spans 20 to 100 in device pixels and its right border of 2 logical pixels takes
    // 96 to 100. So 98 is border, and 101 is the first checked pixel past the box, where the white
    // clear colour shows.
    expect_color(two.pixel(60, 60), 0x3366cc);
    expect_color(two.pixel(98, 60), 0xff0000);
    expect_color(two.pixel(101, 60), 0xffffff);
}

// Angles follow CSS: 0 runs upwards, 90 to the right, 180 downwards, 270 to the left. The sampled
// pixels sit one in from the ends, so at 90 degrees the centre of pixel 1 is 1.5/40 along the
// gradient and still about 0.96 red, above the limit of 0.9.
TEST_F(RendererTest, GradientsFollowTheStyleSheetAngle)
{
    struct Case {
        float angle;
        int x0, y0, x1, y1; // first pixel is near the start stop, second near the end stop
    } cases[] = { { 90, 1, 20, 38, 20 }, { 180, 20, 1, 20, 38 }, { 0, 20, 38, 20, 1 }, { 270, 38, 20, 1, 20 } };
    for (const auto& c : cases) {
        Scene scene;
        Quad q;
        q.bounds = rect(0, 0, 40, 40);
        q.background = linear_gradient(c.angle, { rgb(0xff0000), 0 }, { rgb(0x0000ff), 1 });
        scene.insert(q);
        Bitmap b = renderer.render(scene, { DevicePixels { 40 }, DevicePixels { 40 } }, 1);
        EXPECT_GT(b.pixel(c.x0, c.y0).r, 0.9f) << c.angle;
        EXPECT_GT(b.pixel(c.x1, c.y1).b, 0.9f) << c.angle;
    }
}

// The two shadows of the first scene differ in position alone, so they must share one cache entry.
// That the second is drawn from the entry of the first is what the count of 1 shows.
TEST_F(RendererTest, ShadowsBlurAndAreCachedBySizeRadiusAndBlur)
{
    Scene scene;
    for (float x : { 20.0f, 120.0f })
        scene.insert(Shadow { .bounds = rect(x, 20, 60, 40), .corner_radii = Corners<Pixels>::all(px(6)),
            .color = black().with_alpha(0.5f), .blur_radius = px(8) });
    Bitmap b = renderer.render(scene, { DevicePixels { 200 }, DevicePixels { 100 } }, 1);
    EXPECT_EQ(renderer.cached_shadows(), 1u);
    EXPECT_NEAR(b.pixel(50, 40).a, 0.5f, 0.02f);   // inside: full shadow
    // The colour has alpha 0.5 and the blur covers the edge by about half, which gives about 0.25,
    // the middle of the range allowed below.
    float edge = b.pixel(20, 40).a;                   // on the edge: about half
    EXPECT_GT(edge, 0.15f);
    EXPECT_LT(edge, 0.35f);
    EXPECT_GT(b.pixel(15, 40).a, 0.0f);               // the blur reaches outside
    // Pixel 2 lies about 18 pixels outside the box, well past what a blur of 8 reaches, so alpha
    // must be exactly zero rather than nearly so.
    EXPECT_EQ(b.pixel(2, 40).a, 0.0f);

    Scene other;
    other.insert(Shadow { .bounds = rect(20, 20, 60, 40), .corner_radii = Corners<Pixels>::all(px(6)),
        .color = black(), .blur_radius = px(4) });
    // The size and blur equal those of the first scene's shadows, but this one is inset and has
    // square corners, so it needs an entry of its own. With the blur of 4 above, that makes two
    // new entries beside the one kept from the first render: 3.
    other.insert(Shadow { .bounds = rect(20, 20, 60, 40), .color = black(), .blur_radius = px(8), .inset = true,
        .box = rect(100, 20, 60, 40) });
    renderer.render(other, { DevicePixels { 200 }, DevicePixels { 100 } }, 1);
    EXPECT_EQ(renderer.cached_shadows(), 3u);
    // Two trims in a row with no render between them must leave no shadow behind. The count is
    // read after the second one, so a trim may keep entries that were used recently.
    renderer.trim_caches();
    renderer.trim_caches();
    EXPECT_EQ(renderer.cached_shadows(), 0u);
}

TEST_F(RendererTest, ClipsAndOpacityGroups)
{
    Scene scene;
    scene.push_clip(rect(0, 0, 20, 20));
    scene.insert(Quad { .bounds = rect(0, 0, 40, 40), .background = Fill(rgb(0x00ff00)) });
    scene.pop_clip();
    scene.push_opacity(0.5f);
    scene.insert(Quad { .bounds = rect(30, 30, 10, 10), .background = Fill(rgb(0x0000ff)) });
    scene.insert(Quad { .bounds = rect(35, 35, 10, 10), .background = Fill(rgb(0x0000ff)) });
    scene.pop_opacity();
    Bitmap b = renderer.render(scene, { DevicePixels { 50 }, DevicePixels { 50 } }, 1);
    expect_color(b.pixel(10, 10), 0x00ff00);
    // Inside the 40 by 40 quad but outside the clip of 20 by 20, so nothing may be painted here.
    EXPECT_EQ(b.pixel(25, 10).a, 0);
    // The group is composited once: the overlap is no darker than the rest.
    expect_color(b.pixel(32, 32), 0x0000ff, 0.5f);
    // Both quads cover this pixel, while (32, 32) lies in the first one alone. Blending the quads
    // one at a time at 0.5 would give 0.75 here instead of 0.5.
    expect_color(b.pixel(37, 37), 0x0000ff, 0.5f);
    // The dump keeps groups as nested, indented blocks, and the quads inside the opacity group
    // still show alpha ff: the group's opacity is not folded into their colours.
    EXPECT_EQ(scene.dump(), "clip 0,0 20x20\n  quad 0,0 40x40 fill #00ff00ff\nend clip\nopacity 0.5\n"
                            "  quad 30,30 10x10 fill #0000ffff\n  quad 35,35 10x10 fill #0000ffff\nend opacity\n");
}

// The two frames differ in the fill of the innermost quad alone. What shows of it spans 35 to 60
// on both axes, and the first region stops at 53, so part of the old colour stays on screen; that
// is why the final loop compares repainted pixels and skips the others.
TEST_F(RendererTest, ARegionRepaintMatchesAFullRenderAroundNestedClipsAndGroups)
{
    // Groups wholly outside the region, one reaching into it, and one nested inside a clip.
    auto scene_with = [](uint32_t inner) {
        Scene scene;
        scene.push_opacity(0.5f);
        scene.insert(Quad { .bounds = rect(0, 0, 20, 20), .background = Fill(rgb(0xff0000)) });
        scene.pop_opacity();
        scene.push_clip(rect(0, 25, 20, 20), { px(4), px(4), px(4), px(4) });
        scene.insert(Quad { .bounds = rect(0, 25, 40, 40), .background = Fill(rgb(0x00ff00)) });
        scene.pop_clip();
        // This clip holds an opacity group that in turn holds a second clip, so a repaint has to
        // restore three levels in the right order to get the inner quad right.
        scene.push_clip(rect(25, 0, 40, 60));
        scene.push_opacity(0.4f);
        scene.insert(Quad { .bounds = rect(25, 0, 30, 30), .background = Fill(rgb(0x0000ff)) });
        scene.push_clip(rect(35, 35, 30, 30));
        scene.insert(Quad { .bounds = rect(30, 30, 30, 30), .background = Fill(rgb(inner)) });
        scene.pop_clip();
        scene.pop_opacity();
        scene.pop_clip();
        return scene;
    };
    // Both scales run in the same fixture, so the renderer carries its caches from the first pass
    // into the second.
    for (float scale : { 1.0f, 2.0f }) {
        SCOPED_TRACE(scale);
        Size<DevicePixels> scaled { DevicePixels { static_cast<int>(70 * scale) }, DevicePixels { static_cast<int>(70 * scale) } };
        Bitmap screen = renderer.render(scene_with(0x000000), scaled, scale);
        Scene after = scene_with(0xffff00);
        for (auto region : { rect(33, 33, 20, 20), rect(0, 0, 10, 10), rect(50, 0, 15, 15) })
            renderer.render_region(after, screen, scale, region);
        Bitmap whole = renderer.render(after, scaled, scale);
        for (int y = 0; y < scaled.height.value; ++y)
            for (int x = 0; x < scaled.width.value; ++x) {
                // The top left corner of a device pixel is enough to place it, since the region
                // edges are whole logical pixels and fall on device pixel edges at both scales. At
                // scale 2, pixel 105 maps to 52.5, inside the region from 33 to 53, and pixel 106
                // to 53, just outside.
                bool repainted = rect(33, 33, 20, 20).contains({ px(x / scale), px(y / scale) })
                    || rect(0, 0, 10, 10).contains({ px(x / scale), px(y / scale) })
                    || rect(50, 0, 15, 15).contains({ px(x / scale), px(y / scale) });
                if (repainted) {
                    // ASSERT leaves the test at the first mismatch, so one bad repaint reports a
                    // single pixel and not thousands.
                    ASSERT_EQ(screen.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
                }
            }
    }
}

// An opacity group is blended from a surface as large as what it draws, not the window: a
// dimmed icon in a large window costs its own box. The pixels stay what blending the contents
// drawn alone gives, nested groups and blurred shadows (which reach past their box) included.
TEST_F(RendererTest, AnOpacityGroupBlendsOnlyWhatItsContentsReach)
{
    // One primitive of a case, with the opacity it gets before the outer group's opacity is
    // applied to everything.
    struct Item {
        Primitive primitive;
        float opacity; // of a group of its own inside the outer one, when below 1
    };
    struct Case {
        const char* name;
        float opacity;
        std::vector<Item> items;
    };
    const Case cases[] = {
        { "a dimmed box", 0.38f, { { Quad { .bounds = rect(40, 30, 16, 16), .background = Fill(rgb(0x2060c0)) }, 1 } } },
        { "a blurred shadow", 0.6f,
            { { Shadow { .bounds = rect(60, 40, 30, 20), .color = rgba(0x000000c0), .blur_radius = px(6) }, 1 },
                { Quad { .bounds = rect(60, 40, 30, 20), .background = Fill(rgb(0xf0f0f0)) }, 1 } } },
        { "a group inside a group, apart from the rest", 0.7f,
            { { Quad { .bounds = rect(10, 10, 12, 12), .background = Fill(rgb(0xc03020)) }, 1 },
                { Quad { .bounds = rect(100, 60, 14, 10.5f), .background = Fill(rgb(0x20a040)) }, 0.5f } } },
    };
    for (float scale : { 1.0f, 2.0f })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Size<DevicePixels> size { DevicePixels { static_cast<int>(130 * scale) },
                DevicePixels { static_cast<int>(90 * scale) } };
            // The gradient gives the group a different backdrop from column to column, so blending
            // is checked against many colours and not just one.
            Quad background { .bounds = rect(0, 0, 130, 90),
                .background = linear_gradient(90, { rgb(0x102030), 0 }, { rgb(0xe0d0c0), 1 }) };
            Scene group;
            group.push_opacity(c.opacity);
            for (const Item& item : c.items) {
                // Items at full opacity go straight into the outer group. Pushing a group of
                // opacity 1 for them would test a different nesting from the one the case
                // describes.
                if (item.opacity < 1)
                    group.push_opacity(item.opacity);
                group.insert(item.primitive);
                if (item.opacity < 1)
                    group.pop_opacity();
            }
            group.pop_opacity();
            Scene scene;
            scene.insert(background);
            // The group is built in a scene of its own and then appended as a whole run, pushes
            // and pops included. The same scene is drawn again below without the background, so
            // the observer counts the group's work alone.
            scene.append(group, 0, group.primitives().size());
            Bitmap drawn = renderer.render(scene, size, scale);

            // The same by hand: each item drawn alone, blended as the groups say.
            Scene behind;
            behind.insert(background);
            Bitmap expected = renderer.render(behind, size, scale);
            // The bitmaps stay in this vector because their surfaces serve as sources in the loop
            // that follows. Each has the full size of the frame, so it is painted at offset 0, 0.
            std::vector<Bitmap> alone;
            for (const Item& item : c.items) {
                Scene one;
                one.insert(item.primitive);
                alone.push_back(renderer.render(one, size, scale));
            }
            cairo_t* cr = cairo_create(expected.surface());
            // Collects the items on a transparent layer first, then blends the layer once. In the
            // nested case the green box goes in at 0.5 and the layer at 0.7, so it ends up at
            // 0.35.
            cairo_push_group(cr);
            for (std::size_t i = 0; i < alone.size(); ++i) {
                cairo_set_source_surface(cr, alone[i].surface(), 0, 0);
                cairo_paint_with_alpha(cr, c.items[i].opacity);
            }
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, c.opacity);
            cairo_destroy(cr);
            // Cairo may hold back drawing, so the surface is flushed before its pixels are read
            // directly.
            cairo_surface_flush(expected.surface());
            // Counts mismatches with no tolerance: blending from a smaller surface has to give the
            // same bytes as blending the full frame, not merely similar ones.
            int differ = 0;
            for (int y = 0; y < size.height.value; ++y)
                for (int x = 0; x < size.width.value; ++x)
                    differ += !(drawn.pixel(x, y) == expected.pixel(x, y));
            EXPECT_EQ(differ, 0);

            // Drawn into a window of 1200×800: the pixels Cairo blends, as its observer counts them.
            cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 800);
            // The observer passes drawing on to the window surface and keeps statistics about it,
            // which are printed as text further down.
            cairo_surface_t* observer = cairo_surface_create_observer(window, CAIRO_SURFACE_OBSERVER_NORMAL);
            cairo_t* wcr = cairo_create(observer);
            renderer.draw(group, wcr, scale);
            cairo_destroy(wcr);
            std::string report;
            // Cairo hands the report over in pieces through a C callback. The lambda captures
            // nothing, so that it converts to a function pointer, and reaches the string through
            // the closure pointer.
            cairo_surface_observer_print(observer,
                [](void* out, const unsigned char* data, unsigned length) {
                    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
                    return CAIRO_STATUS_SUCCESS;
                },
                &report);
            cairo_surface_destroy(observer);
            cairo_surface_destroy(window);
            double blended = 0;
            // Adds up the number after each occurrence of the label. The label is 15 characters
            // long with its trailing space, so at + 15 is where the number starts, and stod stops
            // at the first character that does not belong to it.
            for (std::size_t at = report.find("extents: total "); at != std::string::npos;
                 at = report.find("extents: total ", at + 1))
                blended += std::stod(report.substr(at + 15));
            // Without this, a report that lacks the label would leave the sum at 0 and pass the
            // upper limit below without measuring anything.
            EXPECT_GT(blended, 0);
            // The limit is 48000 pixels. The dimmed box covers 16 by 16, or 256, at scale 1, while
            // a single group as large as the window would already blend 960000.
            EXPECT_LT(blended, 1200.0 * 800 / 20) << report;
        }
}

// Whether the hidden shadow was skipped cannot be seen in the pixels, so the cache of a renderer
// used for the repaint alone serves as the probe: 0 entries means skipped, 1 means drawn. The
// pixels are compared as well, since a wrong skip would show there.
TEST(RendererCover, ARepaintSkipsWhatALaterOpaqueBoxHidesAndStillMatchesAFullRender)
{
    // A window background, a shadow reaching into the repainted region (drawing it fills the
    // renderer's shadow cache, so the cache tells whether it was drawn), a panel laid over
    // the region in one of several ways, and a mark on top that changes between the frames.
    struct Case {
        const char* name;
        Bounds<Pixels> panel;
        float radius;
        float alpha;
        // Wraps the panel, and the opacity group too where there is one; the shadow stays outside
        // it.
        std::optional<Bounds<Pixels>> clip;
        bool grouped;
        // The expected answer is kept for each scale, because edges are snapped to device pixels
        // and the same panel can cover the region at one scale and miss a column at the other.
        bool hidden_at_1;
        bool hidden_at_2;
        std::optional<Corners<Pixels>> corners {}; // instead of `radius` on every corner
    };
    // The region runs from 40 to 60. A radius matters when a corner's square reaches into it: at
    // 35 with radius 12 the square ends at 47 and spoils the cover, at 20 with radius 8 it ends at
    // 28 and does not. The edge at 40.3 snaps to 40 at scale 1, but at scale 2 it is 80.6 and
    // snaps to 81, leaving column 80 of the region bare.
    const Case cases[] = {
        { "opaque box over the region", rect(30, 30, 50, 50), 0, 1, std::nullopt, false, true, true },
        { "rounded corner inside the region", rect(35, 35, 40, 40), 12, 1, std::nullopt, false, false, false },
        { "rounded corners clear of the region", rect(20, 20, 60, 60), 8, 1, std::nullopt, false, true, true },
        { "translucent box", rect(30, 30, 50, 50), 0.5f, 0.5f, std::nullopt, false, false, false },
        { "inside an opacity group", rect(30, 30, 50, 50), 0, 1, std::nullopt, true, false, false },
        { "inside a clip that cuts the region", rect(30, 30, 50, 50), 0, 1, rect(0, 0, 50, 100), false, false, false },
        { "inside a clip that holds the region", rect(30, 30, 50, 50), 0, 1, rect(0, 0, 100, 100), false, true, true },
        // Its edge snaps onto the region's first device pixel at scale 1 only.
        { "edge between device pixels", rect(40.3f, 40, 40, 40), 0, 1, std::nullopt, false, true, false },
        { "box short of the region", rect(30, 30, 25, 50), 0, 1, std::nullopt, false, false, false },
        // Nearer the region than its radius, but with every corner's square away from it.
        { "rounded box with an edge beside the region", rect(36, 10, 50, 80), 8, 1, std::nullopt, false, true, true },
        { "one square corner at the region, the rounded ones away", rect(40, 40, 45, 45), 0, 1, std::nullopt, false,
            true, true, Corners<Pixels> { px(0), px(10), px(10), px(10) } },
        { "a rounded corner's square reaching into the region", rect(37, 37, 48, 48), 0, 1, std::nullopt, false,
            false, false, Corners<Pixels> { px(6), px(10), px(10), px(10) } },
    };
    auto scene_with = [](const Case& c, uint32_t mark) {
        Scene scene;
        scene.insert(Quad { .bounds = rect(0, 0, 100, 100), .background = Fill(rgb(0x808080)) });
        scene.insert(Shadow { .bounds = rect(10, 10, 30, 30), .color = black(), .blur_radius = px(4) });
        if (c.clip)
            scene.push_clip(*c.clip);
        if (c.grouped)
            scene.push_opacity(0.8f);
        // The alpha is set after the conversion, so the panel keeps its colour in each case and
        // differs in opacity alone.
        Hsla panel = rgb(0x2040a0);
        panel.a = c.alpha;
        scene.insert(Quad { .bounds = c.panel, .background = Fill(panel),
            .corner_radii = c.corners.value_or(Corners<Pixels>::all(px(c.radius))) });
        if (c.grouped)
            scene.pop_opacity();
        if (c.clip)
            scene.pop_clip();
        // Painted after the panel and inside the region, so the repaint has a visible change to
        // make even where the panel hides everything below it.
        scene.insert(Quad { .bounds = rect(44, 44, 4, 4), .background = Fill(rgb(mark)) });
        return scene;
    };
    TextSystem text { FontSet::Pinned };
    const Bounds<Pixels> region = rect(40, 40, 20, 20);
    for (const Case& c : cases)
        for (float scale : { 1.0f, 2.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Size<DevicePixels> size { DevicePixels { static_cast<int>(100 * scale) }, DevicePixels { static_cast<int>(100 * scale) } };
            // Three renderers, so that nothing is shared between the frames. The full first render
            // draws the shadow and fills its cache; with one renderer the count after the repaint
            // would say nothing.
            CairoRenderer first(text), repaint(text), whole(text);
            Bitmap screen = first.render(scene_with(c, 0x0000ff), size, scale);
            Scene after = scene_with(c, 0xff0000);
            repaint.render_region(after, screen, scale, region);
            bool hidden = scale == 1 ? c.hidden_at_1 : c.hidden_at_2;
            // Read before the full render below, and from the renderer that did nothing but the
            // repaint.
            EXPECT_EQ(repaint.cached_shadows(), hidden ? 0u : 1u);
            Bitmap expected = whole.render(after, size, scale);
            // The whole frame is compared here, not just the region: the mark is the one thing
            // that changes and it lies inside the region, so everything outside must already be
            // equal.
            for (int y = 0; y < size.height.value; ++y)
                for (int x = 0; x < size.width.value; ++x)
                    ASSERT_EQ(screen.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        }
}

TEST(RendererCover, ARepaintUnderARoundedClipMatchesAFullRenderWhereverTheRegionLies)
{
    // A panel clipped to a rounded frame (as a pane clips its content), with boxes and text
    // inside that change between the frames. Regions clear of the corners clip to the
    // frame's rectangle; one that reaches into a corner must still round it.
    struct Case {
        const char* name;
        Bounds<Pixels> region;
    };
    // The frame spans 10 to 90 with radius 12, so its corner squares end at 22 and begin at 78.
    // The region starting at x = 22 just touches a square without entering it, while the one
    // starting at 21.5 overlaps it by half a logical pixel and needs the rounding.
    const Case cases[] = {
        { "clear of every corner", rect(30, 30, 40, 40) },
        { "along an edge, clear of the corners", rect(10, 40, 30, 20) },
        { "into the top left corner", rect(8, 8, 20, 20) },
        { "into the bottom right corner", rect(70, 70, 25, 25) },
        { "just beside a corner's square", rect(22, 10, 20, 10) },
        { "between device pixels", rect(21.5f, 10.25f, 20, 10) },
    };
    auto scene_with = [](uint32_t inside) {
        Scene scene;
        scene.insert(Quad { .bounds = rect(0, 0, 100, 100), .background = Fill(rgb(0x808080)) });
        scene.push_clip(rect(10, 10, 80, 80), Corners<Pixels>::all(px(12)));
        scene.insert(Quad { .bounds = rect(0, 0, 100, 100), .background = Fill(rgb(inside)) });
        // Flips green and blue, so the strip differs from the panel in both frames: 0x2040a0 gives
        // 0x20bf5f. It runs from 5 to 95 across the top and sticks out of the frame, crossing both
        // upper corners.
        scene.insert(Quad { .bounds = rect(5, 5, 90, 20), .background = Fill(rgb(inside ^ 0x00ffff)) });
        scene.pop_clip();
        return scene;
    };
    TextSystem text { FontSet::Pinned };
    for (const Case& c : cases)
        for (float scale : { 1.0f, 2.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Size<DevicePixels> size { DevicePixels { static_cast<int>(100 * scale) }, DevicePixels { static_cast<int>(100 * scale) } };
            CairoRenderer first(text), repaint(text), whole(text);
            Bitmap screen = first.render(scene_with(0x2040a0), size, scale);
            Scene after = scene_with(0xa04020);
            repaint.render_region(after, screen, scale, c.region);
            Bitmap expected = whole.render(after, size, scale);
            // The frame's corners stay rounded: its outermost corner pixels show the window.
            for (auto [cx, cy] : { std::pair { 10.0f, 10.0f }, { 89.0f, 10.0f }, { 89.0f, 89.0f }, { 10.0f, 89.0f } })
                if (c.region.contains({ px(cx + 0.5f), px(cy + 0.5f) }))
                    expect_color(screen.pixel(static_cast<int>(cx * scale), static_cast<int>(cy * scale)), 0x808080);
            for (int y = 0; y < size.height.value; ++y)
                for (int x = 0; x < size.width.value; ++x) {
                    // Takes the device pixel as a box in logical units and tests it for overlap,
                    // because a repaint covers whole device pixels. For the region starting at
                    // 21.5, pixel 21 at scale 1 spans 21 to 22 and is touched, so it must hold the
                    // new frame too.
                    float lx = static_cast<float>(x) / scale, ly = static_cast<float>(y) / scale;
                    // Outside the region the old frame stays.
                    if (!c.region.intersects(rect(lx, ly, 1 / scale, 1 / scale)))
                        continue;
                    ASSERT_EQ(screen.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
                }
        }
}

// Compares a column of 40 rows, 20 pixels high, with changed copies of itself and checks the top
// and bottom of the boxes that come back.
TEST(SceneDamage, ChangedRunsGiveSmallBoxesApartFromEachOther)
{
    // A column of 40 rows, as a panel's reused rows leave most of a frame as it was.
    auto rows = [](std::vector<std::pair<int, uint32_t>> changed, std::optional<int> inserted = std::nullopt,
                    bool swapped = false) {
        // Row i covers i * 20 to i * 20 + 20. Row 10 also gets a green quad from 205 to 225 in
        // each scene built here, so that the swapped variant has two overlapping quads whose order
        // can change.
        Scene scene;
        for (int i = 0; i < 40; ++i) {
            uint32_t color = 0xffffff;
            for (auto [row, c] : changed)
                if (row == i)
                    color = c;
            if (swapped && i == 10) {
                // Two overlapping quads painted in the other order.
                scene.insert(Quad { .bounds = rect(0, 10 * 20.0f + 5, 100, 20), .background = Fill(rgb(0x00ff00)) });
                // The same two quads as in the unswapped scene, with the row painted last, so it
                // now covers the green from 205 to 220.
                scene.insert(Quad { .bounds = rect(0, 10 * 20.0f, 100, 20), .background = Fill(rgb(color)) });
                continue;
            }
            scene.insert(Quad { .bounds = rect(0, static_cast<float>(i) * 20, 100, 20), .background = Fill(rgb(color)) });
            if (i == 10)
                scene.insert(Quad { .bounds = rect(0, 10 * 20.0f + 5, 100, 20), .background = Fill(rgb(0x00ff00)) });
            if (inserted && *inserted == i)
                scene.insert(Quad { .bounds = rect(10, static_cast<float>(i) * 20 + 5, 10, 10), .background = Fill(rgb(0xff0000)) });
        }
        return scene;
    };
    struct Case {
        const char* name;
        Scene after;
        // The check widens each span by one pixel on both sides: row 3 covers 60 to 80, so its box
        // must run from 59 to 81.
        std::vector<std::pair<float, float>> spans; // top and bottom of each box, before the pixel of margin
        // The limit on the number of boxes that is passed to scene_damage_regions.
        std::size_t most { 8 };
    };
    Scene before = rows({});
    std::vector<Case> cases;
    cases.push_back({ "nothing", rows({}), {} });
    cases.push_back({ "one row", rows({ { 3, 0x0000ff } }), { { 60, 80 } } });
    cases.push_back({ "two rows side by side", rows({ { 3, 0x0000ff }, { 4, 0x0000ff } }), { { 60, 100 } } });
    cases.push_back({ "two rows far apart", rows({ { 3, 0x0000ff }, { 30, 0x0000ff } }), { { 60, 80 }, { 600, 620 } } });
    // The new quad goes in after row 20, so the primitives behind it move along by one in the
    // list. Its own area, 405 to 415, must still be the whole damage.
    cases.push_back({ "a primitive added", rows({}, 20), { { 405, 415 } } });
    // Only where the order changes what shows: the green quad on top or the row.
    cases.push_back({ "two overlapping quads swapped", rows({}, std::nullopt, true), { { 200, 220 } } });
    // Rows 1, 6, 20 and 30 change but a single box is allowed, so they have to be joined into one
    // from the top of row 1 at 20 to the bottom of row 30 at 620.
    cases.push_back({ "more boxes than kept", rows({ { 1, 0 }, { 10 - 4, 0 }, { 20, 0 }, { 30, 0 } }), { { 20, 620 } }, 1 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto boxes = scene_damage_regions(before, c.after, c.most);
        // Has to stop the test when the counts differ, since the loop below indexes the spans by
        // box.
        ASSERT_EQ(boxes.size(), c.spans.size());
        // The spans are listed from top to bottom, so the boxes are sorted the same way and the
        // test does not depend on the order they come in.
        std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.top() < b.top(); });
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].top().value, c.spans[i].first - 1);
            EXPECT_EQ(boxes[i].bottom().value, c.spans[i].second + 1);
        }
        // The single box is the union of them all.
        auto whole = scene_damage(before, c.after);
        EXPECT_EQ(whole.has_value(), !boxes.empty());
    }
}

TEST(SceneDamage, AColumnOfChangesAndARowAcrossItStayTwoBoxesAndRepaintAsAFullRender)
{
    // A list of rows, each a background, a name and a date: a page brings new names and the
    // cursor row moves, so the changed names make a column (the names' boxes touch, as text
    // reaches past its row) and the cursor rows cross it.
    // The box around both would repaint every unchanged date again.
    auto list = [](int cursor, uint32_t names) {
        Scene scene;
        for (int i = 0; i < 40; ++i) {
            float y = static_cast<float>(i) * 20;
            scene.insert(Quad { .bounds = rect(0, y, 400, 20), .background = Fill(rgb(i == cursor ? 0x3060c0 : 0xffffff)) });
            // The widths vary from 90 to 96, so the changed names form a column with a ragged
            // right edge. Adding the row number gives each name its own colour, so neighbouring
            // names do not look alike.
            scene.insert(Quad { .bounds = rect(20, y, 90 + static_cast<float>(i % 7), 20),
                .background = Fill(rgb(names + static_cast<uint32_t>(i))) });
            scene.insert(Quad { .bounds = rect(300, y + 4, 80, 12), .background = Fill(rgb(0x404040)) });
        }
        return scene;
    };
    // Every name changes colour, and the backgrounds of rows 3 and 25 change as the cursor leaves
    // one for the other. The dates are the same in both frames.
    Scene before = list(3, 0x100000), after = list(25, 0x800000);
    auto boxes = scene_damage_regions(before, after, 8);
    ASSERT_FALSE(boxes.empty());
    float shown = 0;
    Bounds<Pixels> around = boxes.front();
    for (const auto& b : boxes) {
        // Adds the areas up one by one, so an overlap between boxes counts twice, as it would cost
        // when repainted.
        shown += b.size.width.value * b.size.height.value;
        around = around.union_with(b);
    }
    // The name column takes about 96 by 800 and the two cursor rows 400 by 20 each, together 92800
    // of the 320000 around them, or about 0.29. Joining the column and the rows into one box would
    // give 1 and fail.
    EXPECT_LT(shown, 0.4f * around.size.width.value * around.size.height.value);
    // Every changed primitive lies inside one of the boxes.
    std::vector<Bounds<Pixels>> changed { rect(0, 60, 400, 20), rect(0, 500, 400, 20) };
    for (int i = 0; i < 40; ++i)
        changed.push_back(rect(20, static_cast<float>(i) * 20, 90 + static_cast<float>(i % 7), 20));
    // One box has to hold the primitive whole. A primitive covered by two boxes in halves would
    // not pass, since its intersection with either is smaller than itself.
    for (const auto& c : changed)
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.intersect(c) == c; }))
            << c.origin.x.value << "," << c.origin.y.value;
    // Repainting the boxes, overlaps and all, gives the new frame.
    TextSystem text { FontSet::Pinned };
    for (float scale : { 1.0f, 2.0f }) {
        SCOPED_TRACE(scale);
        Size<DevicePixels> size { DevicePixels { static_cast<int>(400 * scale) }, DevicePixels { static_cast<int>(800 * scale) } };
        CairoRenderer first(text), repaint(text), whole(text);
        Bitmap screen = first.render(before, size, scale);
        // The boxes are repainted one after another into the same picture, so pixels where the
        // column crosses a cursor row are drawn twice and must come out the same as when drawn
        // once.
        for (const auto& b : boxes)
            repaint.render_region(after, screen, scale, b);
        Bitmap expected = whole.render(after, size, scale);
        // Compares the full frame, so a change that no box covers shows up as a stale pixel.
        for (int y = 0; y < size.height.value; ++y)
            for (int x = 0; x < size.width.value; ++x)
                ASSERT_EQ(screen.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
}

// A scene keeps where its primitives show from one comparison to the next (a frame's scene is
// compared as the new one, then as the old one): every change, a copy and a move must leave
// the damage as a fresh scene with the same primitives gives.
TEST(SceneDamage, AComparedSceneThatChangesCopiesOrMovesStillGivesItsOwnDamage)
{
    auto column = [] {
        Scene scene;
        for (int i = 0; i < 10; ++i)
            scene.insert(Quad { .bounds = rect(0, static_cast<float>(i) * 20, 100, 20), .background = Fill(rgb(0xffffff)) });
        return scene;
    };
    // Lies inside row 2, which covers 40 to 60, so a scene that gains it is damaged at that one
    // place and not at a row edge.
    Quad red { .bounds = rect(10, 45, 10, 10), .background = Fill(rgb(0xff0000)) };
    struct Case {
        const char* name;
        // Receives the scene after a comparison has run on it and may move it out, so the caller
        // does not use that scene again.
        std::function<Scene(Scene&)> change; // from a scene already compared once
    };
    std::vector<Case> cases {
        { "a primitive inserted", [&](Scene& s) { s.insert(red); return std::move(s); } },
        { "a clip pushed around a new primitive",
            [&](Scene& s) {
                // The clip ends at x = 15 and cuts the red quad from 10 to 20 in half, so the
                // placement of the new quad must take the clip into account.
                s.push_clip(rect(0, 0, 15, 200));
                s.insert(red);
                s.pop_clip();
                return std::move(s);
            } },
        { "an opacity group around a new primitive",
            [&](Scene& s) {
                s.push_opacity(0.5f);
                s.insert(red);
                s.pop_opacity();
                return std::move(s);
            } },
        { "a run appended",
            [&](Scene& s) {
                Scene other;
                other.insert(red);
                // Takes primitive 0 alone and shifts it down by 100, so it shows at 145 to 155
                // instead of 45 to 55. A placement taken over without the shift would put the
                // damage in the wrong row.
                s.append(other, 0, 1, { px(0), px(100) });
                return std::move(s);
            } },
        { "cleared and filled anew",
            [&](Scene& s) {
                // The refilled scene has as many primitives as before, with row 7 in blue.
                // Placements kept across clear() would match in number and hide the change.
                s.clear();
                for (int i = 0; i < 10; ++i)
                    s.insert(Quad { .bounds = rect(0, static_cast<float>(i) * 20, 100, 20), .background = Fill(rgb(i == 7 ? 0x0000ff : 0xffffff)) });
                return std::move(s);
            } },
        { "copied, then the copy changed",
            [&](Scene& s) {
                // The copy is made from a scene that has been compared, so whatever it takes over
                // has to give way once the copy gets a primitive of its own.
                Scene copy = s;
                copy.insert(red);
                return copy;
            } },
        { "assigned from a changed scene",
            [&](Scene& s) {
                // This scene is compared before the assignment, so the target has to end up with
                // the new primitives and drop what it worked out for its old ones.
                Scene changed = column();
                changed.insert(red);
                (void)scene_damage_regions(column(), changed, 8);
                s = changed;
                return std::move(s);
            } },
        { "moved unchanged", [&](Scene& s) { return std::move(s); } },
        // Copies of a compared scene that outlive it work out their own placement.
        { "copied from a compared scene that is gone",
            [&](Scene&) {
                // Held by pointer so that it can be destroyed while the copy lives on. Anything
                // the copy still looked up in the original would then be gone when the comparison
                // runs.
                auto original = std::make_unique<Scene>(column());
                original->insert(red);
                (void)scene_damage_regions(*original, column(), 8);
                Scene copy(*original);
                original.reset();
                return copy;
            } },
        { "assigned from a compared scene that is gone",
            [&](Scene& s) {
                // The same lifetime as in the case above, but through assignment to a scene that
                // already has kept placements of its own.
                auto original = std::make_unique<Scene>(column());
                original->insert(red);
                (void)scene_damage_regions(*original, column(), 8);
                s = *original;
                original.reset();
                return std::move(s);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene before = column();
        Scene after = column();
        // Besides checking that equal scenes give no boxes, this comparison makes both scenes work
        // out their placements, which is the state the change has to start from.
        ASSERT_TRUE(scene_damage_regions(before, after, 8).empty());
        Scene changed = c.change(after);
        // The same primitives in a scene never compared.
        Scene fresh;
        // Appending the primitives rebuilds the scene through the ordinary route, so the expected
        // result comes from a scene that has not been through any comparison, copy or move.
        fresh.append(changed, 0, changed.primitives().size());
        auto expected = scene_damage_regions(column(), fresh, 8);
        // before took part in the first comparison and keeps its placements, while the expected
        // boxes come from a newly built column. Both have to agree.
        EXPECT_EQ(scene_damage_regions(before, changed, 8), expected);
        // And as the old side of the next comparison.
        EXPECT_EQ(scene_damage_regions(changed, before, 8), scene_damage_regions(fresh, column(), 8));
    }
}

TEST_F(RendererTest, PathsFillAndStrokeWithDashes)
{
    Scene scene;
    scene.insert(PathBuilder().move_to({ px(0), px(0) }).line_to({ px(20), px(0) }).line_to({ px(0), px(20) }).close().fill(rgb(0xff0000)));
    // A line at y = 30.5 with width 1 fills pixel row 30 exactly; at y = 30 it would spread over
    // two rows at half strength. The dashes are on for 4 and off for 2, so they cover 0 to 4 and 6
    // to 10.
    scene.insert(PathBuilder().move_to({ px(0), px(30.5f) }).line_to({ px(40), px(30.5f) }).stroke(px(1), rgb(0x000000), { 4, 2 }));
    scene.insert(PathBuilder()
                     .move_to({ px(30), px(10) })
                     .arc_to(px(5), px(5), 0, false, true, { px(40), px(10) })
                     .quad_to({ px(45), px(0) }, { px(48), px(10) })
                     .arc({ px(44), px(20) }, px(3), 0, std::numbers::pi_v<float> * 2)
                     .stroke(px(1), rgb(0x0000ff)));
    Bitmap b = renderer.render(scene, { DevicePixels { 50 }, DevicePixels { 40 } }, 1);
    expect_color(b.pixel(3, 3), 0xff0000);
    // The slanted side of the triangle runs along x + y = 20, and the centre of this pixel adds up
    // to 35, so it lies well outside though still within the bounding box.
    EXPECT_EQ(b.pixel(17, 17).a, 0);
    EXPECT_GT(b.pixel(1, 30).a, 0.9f);  // dash on
    EXPECT_EQ(b.pixel(5, 30).a, 0);     // gap
    EXPECT_GT(b.pixel(7, 30).a, 0.9f);  // next dash
    // Sweeping clockwise from left to right passes over the top.
    EXPECT_GT(b.pixel(35, 5).a, 0.3f);
    // The half circle has its centre at (35, 10) and radius 5. Its top passes through y = 5 and
    // the opposite sweep would pass through y = 15, so this pixel would be inked if the sweep flag
    // were taken the wrong way round.
    EXPECT_EQ(b.pixel(35, 15).a, 0);
}

TEST_F(RendererTest, GlyphRunsDecorationsAndSvgSprites)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    // The length of the run is counted in bytes and has to cover the whole string, here the five
    // of "Hello".
    TextRun r { ::text::bytes(5), {} };
    auto line = text.shape_line("Hello", px(20), std::span(&r, 1));
    Scene scene;
    // Shaping can split a line into several runs when fonts differ, and each becomes a primitive
    // of its own. They share one origin, as the glyph positions are relative to the start of the
    // line.
    for (const auto& run : line->runs) {
        GlyphRun g { .origin = { px(4), px(24) }, .font = run.font_id, .font_size = px(20), .color = rgb(0x000000) };
        for (const auto& glyph : run.glyphs)
            g.glyphs.push_back({ glyph.id, glyph.position });
        g.width = line->width;
        g.text = "Hello";
        scene.insert(g);
    }
    scene.insert(Underline { .origin = { px(4), px(27) }, .width = line->width, .thickness = px(1), .color = rgb(0xff0000) });
    scene.insert(Underline { .origin = { px(4), px(31) }, .width = line->width, .thickness = px(1), .color = rgb(0x0000ff), .shape = UnderlineShape::Wavy });
    auto svg = SvgImage::parse(std::string_view(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="7" fill="black"/></svg>)"));
    // The sprites below dereference the result, so a failed parse has to end the test here.
    ASSERT_TRUE(svg);
    EXPECT_EQ((*svg)->intrinsic_size(), (Size<Pixels> { px(16), px(16) }));
    scene.insert(SvgSprite { .bounds = rect(70, 4, 24, 24), .svg = *svg, .color = rgb(0x22aa44) });
    // The same image, size and colour as the sprite before it at another place, so one raster must
    // serve both and the count below stays at 1.
    scene.insert(SvgSprite { .bounds = rect(100, 4, 24, 24), .svg = *svg, .color = rgb(0x22aa44) });
    Bitmap b = renderer.render(scene, { DevicePixels { 130 }, DevicePixels { 40 } }, 1, rgb(0xffffff));
    EXPECT_EQ(renderer.cached_svgs(), 1u);
    // The circle is black in the document but shows in the sprite's colour: the drawing gives the
    // shape and the sprite gives the colour.
    expect_color(b.pixel(82, 16), 0x22aa44);
    expect_color(b.pixel(71, 5), 0xffffff);
    expect_color(b.pixel(8, 27), 0xff0000);
    // Some ink of the text lands in its box.
    int dark = 0;
    // The rows from 8 to 24 lie above the red underline at 27 and the wavy one near 31, so neither
    // can be counted as text.
    for (int y = 8; y < 25; ++y)
        for (int x = 4; x < 4 + static_cast<int>(line->width.value); ++x)
            dark += b.pixel(x, y).r < 0.5f;
    EXPECT_GT(dark, 40);
    ASSERT_TRUE(b.save_png(pictures.path() / "renderer-sample.png"));

    // A broken document has to come back as an error value, not stop the program.
    EXPECT_FALSE(SvgImage::parse(std::string_view("<svg")));
}

// Tinted icons are drawn from a raster made once per size and colour; every pixel must be what
// masking the colour through the icon's raster puts on the same background.
TEST_F(RendererTest, ATintedIconDrawsWhatItsColourMaskedThroughTheRasterDraws)
{
    // The path has an opacity of 0.8 and the circle laid over it is opaque, so the raster holds
    // partial coverage over a large area and not just along antialiased edges.
    auto svg = SvgImage::parse(std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                                                R"(<path d="M1 3h6l2 2h6v9H1z" fill="black" opacity="0.8"/>)"
                                                R"(<circle cx="11" cy="10" r="3.3" fill="black"/></svg>)"));
    ASSERT_TRUE(svg);
    struct Case {
        const char* name;
        Hsla color;
        Bounds<Pixels> bounds;
        std::optional<Bounds<Pixels>> clip;
        float opacity;
    };
    // The bounds at 10.3, 6.6 check the snapping to device pixels: they become 10, 7 at scale 1
    // and 21, 13 at scale 2.
    const Case cases[] = {
        { "opaque", rgb(0x22aa44), rect(3, 4, 16, 16), std::nullopt, 1 },
        { "translucent colour", rgba(0x707e9180), rect(3, 4, 16, 16), std::nullopt, 1 },
        { "light on a gradient", rgb(0xfafafa), rect(10.3f, 6.6f, 16, 16), std::nullopt, 1 },
        { "cut by a clip", rgb(0xcc3311), rect(3, 4, 16, 16), rect(0, 0, 12, 13), 1 },
        { "in an opacity group", rgba(0x3050e0c0), rect(5, 2, 20, 20), std::nullopt, 0.6f },
    };
    for (float scale : { 1.0f, 2.0f })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Size<DevicePixels> size { DevicePixels { static_cast<int>(32 * scale) },
                DevicePixels { static_cast<int>(28 * scale) } };
            Scene background;
            Fill gradient = linear_gradient(90, { rgb(0x102030), 0 }, { rgb(0xe0d0c0), 1 });
            background.insert(Quad { .bounds = rect(0, 0, 32, 28), .background = gradient });
            Scene scene;
            scene.insert(Quad { .bounds = rect(0, 0, 32, 28), .background = gradient });
            if (c.clip)
                scene.push_clip(*c.clip);
            if (c.opacity < 1)
                scene.push_opacity(c.opacity);
            scene.insert(SvgSprite { .bounds = c.bounds, .svg = *svg, .color = c.color });
            if (c.opacity < 1)
                scene.pop_opacity();
            if (c.clip)
                scene.pop_clip();
            // Drawn twice: the second draw takes the raster the first one made.
            Bitmap first = renderer.render(scene, size, scale);
            // Both pictures are compared with the expected one below, so neither making the raster
            // nor reusing it may change a pixel.
            Bitmap drawn = renderer.render(scene, size, scale);

            // The same by hand: the colour masked through the icon's raster at its device pixels.
            Bitmap expected = renderer.render(background, size, scale);
            int w = static_cast<int>(std::lround(c.bounds.size.width.value * scale));
            int h = static_cast<int>(std::lround(c.bounds.size.height.value * scale));
            // Made directly from the image and not through the renderer's cache, so the reference
            // does not depend on what is being tested. The caller owns the surface and destroys it
            // below.
            cairo_surface_t* raster = (*svg)->rasterize(w, h);
            cairo_t* cr = cairo_create(expected.surface());
            if (c.clip) {
                // Both edges are rounded and the size is the difference between them. Rounding the
                // width on its own could move the right edge by a pixel when the left one is
                // fractional.
                cairo_rectangle(cr, std::round(c.clip->left().value * scale), std::round(c.clip->top().value * scale),
                    std::round(c.clip->right().value * scale) - std::round(c.clip->left().value * scale),
                    std::round(c.clip->bottom().value * scale) - std::round(c.clip->top().value * scale));
                cairo_clip(cr);
            }
            // The icon is masked onto a transparent layer first, and the layer is then blended
            // with the group's opacity, in the same order as the scene's opacity group.
            if (c.opacity < 1)
                cairo_push_group(cr);
            Rgba color = c.color.to_rgba();
            cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
            cairo_mask_surface(cr, raster, std::round(c.bounds.left().value * scale),
                std::round(c.bounds.top().value * scale));
            if (c.opacity < 1) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, c.opacity);
            }
            cairo_destroy(cr);
            cairo_surface_destroy(raster);
            cairo_surface_flush(expected.surface());

            Bitmap plain = renderer.render(background, size, scale);
            int differ = 0, inked = 0;
            for (int y = 0; y < size.height.value; ++y)
                for (int x = 0; x < size.width.value; ++x) {
                    // Adds up the mismatches of both draws, so the total is zero only when the
                    // first and the second match the reference.
                    differ += !(drawn.pixel(x, y) == expected.pixel(x, y)) + !(first.pixel(x, y) == expected.pixel(x, y));
                    // Counts where the picture differs from the bare background. A renderer and a
                    // reference that both drew nothing would agree with each other, and this is
                    // what would tell.
                    inked += !(drawn.pixel(x, y) == plain.pixel(x, y));
                }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(inked, 0); // the icon shows at all
        }
}

// Glyph runs go straight into the image with pixman where that is exactly what Cairo's image
// compositor does (glyph by glyph, or through a mask of their sum where their boxes overlap);
// every pixel must equal what Cairo draws for the same scene, and the cases Cairo must draw
// (rounded clips, opacity groups) still come out right.
TEST_F(RendererTest, GlyphRunsDrawnStraightIntoTheImageMatchCairoPixelForPixel)
{
    struct Case {
        const char* name;
        std::string text;
        FontDescriptor font;
        float size;
        Hsla color;
        Point<Pixels> origin;
        std::optional<Bounds<Pixels>> clip;
        // Zero radii make the clip a plain rectangle.
        Corners<Pixels> clip_radii;
        float opacity;
        bool direct; // whether the run may skip Cairo
        float squeeze; // pulls each glyph this far towards the one before it
    };
    FontDescriptor sans { .family = "DejaVu Sans" };
    FontDescriptor bold { .family = "DejaVu Sans", .weight = FontWeight { 700 } };
    FontDescriptor mono { .family = "DejaVu Sans Mono" };
    // The squeezed cases use a translucent colour because overlap shows there. With alpha near
    // 0.75, two fully covering glyphs blended one by one reach about 0.94, while one mask of their
    // sum stays at 0.75. With an opaque colour both ways would give the same pixel there.
    const Case cases[] = {
        { "sans, opaque", "Quarterly report (final) v2.pdf", sans, 13, rgb(0x202124), { px(4), px(20) }, {}, {}, 1, true, 0 },
        { "bold, light on the gradient", "Bold Names_1999.tar.gz", bold, 15, rgb(0xf4f4f0), { px(6), px(24) }, {}, {}, 1,
            true, 0 },
        { "mono, translucent", "0123456789 abc -> {x}", mono, 12, rgba(0x3366cc99), { px(3), px(18) }, {}, {}, 1, true, 0 },
        { "fractional position", "Wavy glyphs ygjpq", sans, 13.5f, rgb(0x8a1020), { px(5.37f), px(21.61f) }, {}, {}, 1,
            true, 0 },
        { "cut by a rectangular clip", "Clipped at both ends, and below", sans, 14, rgb(0x000000), { px(2), px(22) },
            rect(20.5f, 10, 80, 9.25f), {}, 1, true, 0 },
        { "cut by a rounded clip", "Rounded corners cut this", bold, 14, rgb(0x112233), { px(2), px(22) },
            rect(0, 8, 90, 18), Corners<Pixels>::all(px(8)), 1, false, 0 },
        { "inside an opacity group", "Faded text", sans, 16, rgb(0x000000), { px(4), px(24) }, {}, {}, 0.5f, false, 0 },
        // The region reaches the clip's corners, the run does not: it needs no rounded mask.
        { "under a rounded clip, clear of its corners", "Clear of the corners", sans, 13, rgb(0x112233),
            { px(30), px(20) }, rect(0, 0, 240, 32), Corners<Pixels>::all(px(4)), 1, true, 0 },
        { "symbols and accents", "\u263a \u2605 \u00e9\u00e8 \u0416", sans, 18, rgb(0x5b2c8a), { px(4), px(24) }, {}, {}, 1,
            true, 0 },
        { "glyphs sharing pixels", "mmmm", sans, 16, rgba(0x000000c0), { px(4), px(24) }, {}, {}, 1, true, 7 },
        { "glyphs sharing pixels with spaces between", "m m m", sans, 16, rgba(0x000000c0), { px(4), px(24) }, {}, {},
            1, true, 7 },
        { "small and faint", "small print", sans, 7, rgba(0x00000010), { px(4), px(14) }, {}, {}, 1, true, 0 },
    };
    // Copies the stored, premultiplied bytes, row padding included if there is any, so the
    // comparison is stricter than one through pixel(). The flush makes sure pending drawing has
    // reached the memory first.
    auto bytes_of = [](const Bitmap& b) {
        cairo_surface_flush(b.surface());
        const unsigned char* data = cairo_image_surface_get_data(b.surface());
        return std::vector<unsigned char>(data,
            data + static_cast<size_t>(cairo_image_surface_get_stride(b.surface())) * static_cast<size_t>(b.size().height.value));
    };
    for (float scale : { 1.0f, 2.0f })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // The length is in bytes, not characters: the case with symbols and accents has 8
            // characters but 15 bytes in UTF-8.
            TextRun r { ::text::bytes(c.text.size()), c.font };
            auto line = text.shape_line(c.text, px(c.size), std::span(&r, 1));
            Scene background;
            background.insert(Quad { .bounds = rect(0, 0, 240, 32),
                .background = linear_gradient(90, { rgb(0x102030), 0 }, { rgb(0xe0d0c0), 1 }) });
            Scene scene;
            scene.insert(background.primitives().front());
            if (c.clip)
                scene.push_clip(*c.clip, c.clip_radii);
            if (c.opacity < 1)
                scene.push_opacity(c.opacity);
            for (const auto& run : line->runs) {
                GlyphRun g { .origin = c.origin, .font = run.font_id, .font_size = px(c.size), .color = c.color };
                // The shift adds up along the run: with a squeeze of 7 the glyphs move left by 0,
                // 7, 14 and so on, so each gap shrinks by the same amount. It starts again from 0
                // for the next run.
                float pulled = 0;
                for (const auto& glyph : run.glyphs) {
                    g.glyphs.push_back({ glyph.id, { glyph.position.x - px(pulled), glyph.position.y } });
                    pulled += c.squeeze;
                }
                g.width = line->width;
                g.text = c.text;
                scene.insert(g);
            }
            // Drawn by Cairo after the runs, inside the same clip.
            scene.insert(Quad { .bounds = rect(15, 5, 60, 24), .background = Fill(rgba(0x40a04060)) });
            if (c.opacity < 1)
                scene.pop_opacity();
            if (c.clip)
                scene.pop_clip();
            Size<DevicePixels> size { DevicePixels { static_cast<int>(240 * scale) },
                DevicePixels { static_cast<int>(32 * scale) } };

            // The reference comes from the same renderer with the direct path switched off, so the
            // font, the shaping and the scene are identical and the way glyphs reach the image is
            // the one difference.
            renderer.set_direct_glyphs(false);
            Bitmap expected = renderer.render(scene, size, scale);
            renderer.set_direct_glyphs(true);
            // The counter goes on growing from case to case, so its growth over the next renders
            // is what tells whether the direct path was taken.
            size_t before = renderer.direct_glyph_runs();
            // Drawn twice: the second draw takes the masks the first one made.
            Bitmap first = renderer.render(scene, size, scale);
            Bitmap second = renderer.render(scene, size, scale);
            // Checks both directions: a run that has to be left to Cairo fails this when it is
            // drawn directly, even if its pixels happen to match.
            EXPECT_EQ(renderer.direct_glyph_runs() > before, c.direct);
            EXPECT_TRUE(bytes_of(first) == bytes_of(expected));
            EXPECT_TRUE(bytes_of(second) == bytes_of(expected));
            // A repaint of a region (a clip handed to the renderer) matches too.
            Bitmap repaint = renderer.render(scene, size, scale);
            // Repaints a picture that is already complete, so the region has to be cleared before
            // drawing; text blended a second time over itself would come out darker at its edges.
            // The left edge at 9.5 falls between device pixels at scale 1.
            renderer.render_region(scene, repaint, scale, rect(9.5f, 3, 50, 20));
            EXPECT_TRUE(bytes_of(repaint) == bytes_of(expected));
            // The text shows at all.
            EXPECT_FALSE(bytes_of(renderer.render(background, size, scale)) == bytes_of(expected));
        }
}

// GoogleTest runs each statement in a child process and matches the text against what it writes to
// stderr, so stopping the program there does not end the test run.
TEST(SceneDeathTest, UnbalancedGroupsAndBadPathsStopTheProgram)
{
    EXPECT_DEATH({ Scene s; s.pop_clip(); }, "pop_clip without a matching push_clip");
    // A group is open here, but it is an opacity group: a pop has to match the kind of the
    // innermost push, not just find something open.
    EXPECT_DEATH({ Scene s; s.push_opacity(0.5f); s.pop_clip(); }, "pop_clip without");
    // Groups left open are caught by finish(), since nothing before that point can tell that the
    // matching pop is not going to come.
    EXPECT_DEATH({ Scene s; s.push_clip(rect(0, 0, 1, 1)); s.finish(); }, "open clip");
    // A line needs a point to start from, and no move_to came before this one.
    EXPECT_DEATH({ PathBuilder().line_to({ px(1), px(1) }); }, "path building failed");
}

} // namespace

namespace {

// The opaque pixels of a document rasterised at 16 × 16.
int opaque_pixels(std::string_view document)
{
    // Returns -1 when nothing could be parsed or drawn, which keeps a failure apart from a true
    // count of 0, the very value the links test expects.
    auto svg = SvgImage::parse(document);
    // EXPECT and not ASSERT, because the fatal checks of GoogleTest can be used only in functions
    // that return void; the early return below takes their place.
    EXPECT_TRUE(svg) << document;
    if (!svg)
        return -1;
    cairo_surface_t* surface = (*svg)->rasterize(16, 16);
    if (!surface)
        return -1;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int opaque = 0;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            // ARGB32 stores a pixel as one 32-bit word in native byte order with alpha in the top
            // 8 bits, so reading the word and shifting works on either byte order. memcpy avoids
            // an unaligned or aliased access.
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            // Counts fully opaque pixels, so a picture that fills the raster gives 16 * 16 = 256.
            opaque += (pixel >> 24) == 0xff;
        }
    cairo_surface_destroy(surface);
    return opaque;
}

} // namespace

// Icon files of extensions are parsed from memory with no base file, so their links to other
// files (absolute, relative or through a file URL) load nothing; only data they carry draws.
TEST(SvgImages, LinksToOtherFilesLoadNothingAndOnlyEmbeddedDataDraws)
{
    base::testing::TempDir dir;
    cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(red);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png = (dir / "red.png").string();
    // The target of the links has to exist, or a count of 0 would show no more than that a missing
    // file draws nothing.
    ASSERT_EQ(cairo_surface_write_to_png(red, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(red);
    // The rectangle carries the id r, which the use element in the list below refers to through
    // the fragment at the end of its link.
    dir.write("square.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect id="r" width="16" height="16" fill="red"/></svg>)");

    // Wraps a link in a document that holds nothing but one picture. The data URL at the end of
    // the test goes through the same wrapper and must give 256 opaque pixels, so a 0 for a file
    // link is not down to the wrapper.
    auto image = [](const std::string& href) {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="16" height="16">)"
               R"(<image width="16" height="16" href=")" + href + R"("/></svg>)";
    };
    // Covers an absolute path, a file URL, a relative name, a use element and a style import. In
    // the last one the rectangle has no fill of its own, and the imported style would turn it red,
    // so loading it would show as 256 opaque pixels.
    const std::string linked[] = {
        image(png),
        image("file://" + png),
        image("red.png"),
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><use href="file://)" + (dir / "square.svg").string() + R"(#r"/></svg>)",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><style>@import url("file://)" + (dir / "style.css").string() + R"(");</style><rect width="16" height="16" fill="none" class="c"/></svg>)",
    };
    // Written after the strings are built but before the loop parses them, so the style sheet
    // exists by the time its link could be followed.
    dir.write("style.css", ".c { fill: red; }");
    for (const std::string& document : linked)
        EXPECT_EQ(opaque_pixels(document), 0) << document;
    // A picture carried inside the document as data draws.
    EXPECT_EQ(opaque_pixels(image("data:image/svg+xml,%3Csvg xmlns=%27http://www.w3.org/2000/svg%27 width=%2716%27 "
                                  "height=%2716%27%3E%3Crect width=%2716%27 height=%2716%27 fill=%27red%27/%3E%3C/svg%3E")),
              256);
}
