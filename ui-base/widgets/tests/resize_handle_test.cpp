#include "ui-base/widgets/resize_handle.hpp"

#include <gtest/gtest.h>

using namespace ui_base::resizable;
using H = HandleInteraction;

TEST(ResizeHandle, InteractionStates)
{
    H s = H::Idle;
    EXPECT_TRUE(ResizeHandle::on_move(s, true, false, false));
    EXPECT_EQ(s, H::Hovered);
    EXPECT_TRUE(ResizeHandle::on_press(s, true));
    EXPECT_EQ(s, H::Pressed);
    // A press and a release without moving never drags.
    EXPECT_TRUE(ResizeHandle::on_release(s, true));
    EXPECT_EQ(s, H::Hovered);

    ResizeHandle::on_press(s, true);
    ResizeHandle::on_move(s, false, true, false);
    EXPECT_EQ(s, H::Dragging);
    // Released outside the window: the first move back in, button up, ends it.
    EXPECT_TRUE(ResizeHandle::on_move(s, true, false, true));
    EXPECT_EQ(s, H::Idle);
    EXPECT_FALSE(ResizeHandle::on_move(s, false, false, false));
    ResizeHandle::on_press(s, true);
    EXPECT_TRUE(ResizeHandle::on_exit(s));
    EXPECT_EQ(s, H::Idle);
    EXPECT_FALSE(ResizeHandle::on_press(s, false));
}
