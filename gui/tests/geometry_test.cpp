/*
 * Checks that bounds contain their near edges but not the right one, that intersections are
 * clipped or come out empty, and that rems scale by the given font size.
 */
#include <gtest/gtest.h>

#include "gui/geometry.hpp"

namespace {

using namespace gui;

TEST(Geometry, BoundsAreHalfOpenAndIntersect)
{
    Bounds<Pixels> a { { px(0), px(0) }, { px(10), px(10) } };
    Bounds<Pixels> b { { px(5), px(5) }, { px(10), px(10) } };
    EXPECT_TRUE(a.contains({ px(0), px(9.5) }));
    EXPECT_FALSE(a.contains({ px(10), px(5) }));
    EXPECT_TRUE(a.intersects(b));
    EXPECT_EQ(a.intersect(b), (Bounds<Pixels> { { px(5), px(5) }, { px(5), px(5) } }));
    Bounds<Pixels> far { { px(20), px(20) }, { px(1), px(1) } };
    EXPECT_FALSE(a.intersects(far));
    // Only the size of an empty intersection is checked, not its origin.
    EXPECT_EQ(a.intersect(far).size, (Size<Pixels> { px(0), px(0) }));
    EXPECT_EQ(rems(1.5).to_pixels(px(16)), px(24));
}

} // namespace
