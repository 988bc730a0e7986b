#include "ui-base/toast/toast_stack.hpp"

#include <gtest/gtest.h>

using ui_base::toast::StackAnchor;
using ui_base::toast::toast_stack_layout;

TEST(ToastStackLayout, OffsetsForBothAnchors)
{
    struct Case {
        StackAnchor anchor;
        std::vector<float> heights;
        float collapsed_height, expanded_height;
        std::vector<float> collapsed, expanded;
    };
    const Case cases[] = {
        { StackAnchor::Top, { 60, 80, 70 }, 94, 238, { 28, 14, 0 }, { 178, 84, 0 } },
        { StackAnchor::Bottom, { 60, 80, 70 }, 94, 238, { 6, 0, 24 }, { 0, 74, 168 } },
        { StackAnchor::Top, { 50 }, 50, 50, { 0 }, { 0 } },
        { StackAnchor::Bottom, { 50 }, 50, 50, { 0 }, { 0 } },
        { StackAnchor::Top, {}, 0, 0, {}, {} },
    };
    for (const auto& c : cases) {
        auto layout = toast_stack_layout(c.heights, 14, 14, c.anchor);
        EXPECT_EQ(layout.collapsed_height, c.collapsed_height);
        EXPECT_EQ(layout.expanded_height, c.expanded_height);
        EXPECT_EQ(layout.collapsed_offsets, c.collapsed);
        EXPECT_EQ(layout.expanded_offsets, c.expanded);
    }
}

TEST(ToastStackLayout, OlderChildrenNarrowAndFadeBeyondTheVisibleCount)
{
    using ui_base::toast::toast_inset;
    using ui_base::toast::toast_visibility;
    // Five children, max 3 visible, width 400: newer counts 4 3 2 1 0.
    const float width = 400;
    EXPECT_FLOAT_EQ(toast_inset(4, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(3, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(2, 3, 0.05f, width), 2 * 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(1, 3, 0.05f, width), 0.05f * 0.5f * width);
    EXPECT_FLOAT_EQ(toast_inset(0, 3, 0.05f, width), 0);
    EXPECT_EQ(toast_visibility(4, 3, false), 0);
    EXPECT_EQ(toast_visibility(3, 3, false), 0);
    EXPECT_EQ(toast_visibility(2, 3, false), 1);
    EXPECT_EQ(toast_visibility(4, 3, true), 1);
    // A maximum of 0 behaves as 1.
    EXPECT_EQ(toast_visibility(1, 0, false), 0);
    EXPECT_EQ(toast_visibility(0, 0, false), 1);
    EXPECT_FLOAT_EQ(toast_inset(3, 0, 0.05f, width), 0);
}
