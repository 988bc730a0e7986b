/*
 * Checks the ordering of total_cmp against a sorted list of special float values, and the results
 * of clamp for normal bounds, inverted bounds and NaN.
 */
#include "ui-base/float_order.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using ui_base::clamp;
using ui_base::total_cmp;

TEST(FloatOrder, TotalOrderRanksSignedZeroInfinityAndNan)
{
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    // The list must stay sorted, since the loop compares neighbours in both directions. 1e-40f is
    // subnormal, so it catches a comparison that treats tiny values as zero.
    const float ordered[] = { -nan, -inf, -1e30f, -1.0f, -0.0f, 0.0f, 1e-40f, 1.0f, inf, nan };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(total_cmp(ordered[i], ordered[i + 1]) < 0) << i;
        EXPECT_TRUE(total_cmp(ordered[i + 1], ordered[i]) > 0) << i;
        EXPECT_TRUE(total_cmp(ordered[i], ordered[i]) == 0) << i;
    }
    EXPECT_TRUE(total_cmp(-0.0, 0.0) < 0);
    EXPECT_TRUE(total_cmp(2.5, 2.5) == 0);
}

TEST(FloatOrder, ClampGivesTheLowerBoundWhenTheBoundsInvert)
{
    struct Case {
        float v, lo, hi, expected;
    };
    const Case cases[] = {
        { -50, -300, 0, -50 },
        { 10, -300, 0, 0 },
        { -400, -300, 0, -300 },
        // Content shorter than the viewport: lo = viewport - content > 0.
        { -20, 80, 0, 0 },
        { 30, 80, 0, 0 },
        { 5, 0, 2, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(clamp(c.v, c.lo, c.hi), c.expected) << c.v << " in [" << c.lo << ", " << c.hi << "]";
    // A NaN input comes out as the upper bound, 0, rather than as NaN.
    EXPECT_EQ(clamp(std::nanf(""), -10.0f, 0.0f), 0.0f);
}

} // namespace
