#include <gtest/gtest.h>

#include "gui/hitbox.hpp"

namespace {

using gui::Bounds;
using gui::HitboxBehavior;
using gui::HitboxId;
using gui::Pixels;
using gui::px;

Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

TEST(Hitboxes, TopmostFirstDownToTheFirstThatBlocks)
{
    gui::HitboxList list;
    auto window = rect(0, 0, 800, 600);
    auto root = list.insert(window, window);
    auto title = list.insert(rect(0, 0, 800, 30), window, HitboxBehavior::WindowDragArea);
    auto button = list.insert(rect(10, 5, 20, 20), window);
    auto row = list.insert(rect(0, 100, 800, 20), rect(0, 40, 800, 70)); // clipped by its list at y 110
    // A dialog painted as a deferred layer after the main tree: above everything.
    auto backdrop = list.insert(window, window, HitboxBehavior::BlockMouse);
    (void)backdrop;
    auto dialog = list.insert(rect(300, 200, 200, 100), window);

    // Without the dialog layer, for comparison.
    gui::HitboxList main;
    auto m_root = main.insert(window, window);
    auto m_title = main.insert(rect(0, 0, 800, 30), window, HitboxBehavior::WindowDragArea);
    auto m_button = main.insert(rect(10, 5, 20, 20), window);
    auto m_row = main.insert(rect(0, 100, 800, 20), rect(0, 40, 800, 70));

    struct Case {
        float x, y;
        std::vector<HitboxId> ids;
        bool drag;
    } main_cases[] = {
        { 15, 10, { m_button, m_title, m_root }, true },
        { 100, 10, { m_title, m_root }, true },
        { 100, 105, { m_row, m_root }, false },
        { 100, 115, { m_root }, false }, // the row's clipped part
        { 900, 10, {}, false },
    };
    for (const auto& c : main_cases) {
        auto hit = main.hit_test({ px(c.x), px(c.y) });
        EXPECT_EQ(hit.ids, c.ids) << c.x << "," << c.y;
        EXPECT_EQ(hit.window_drag_area, c.drag) << c.x << "," << c.y;
    }

    // The backdrop occludes the whole window; only the dialog above it sees the pointer.
    auto on_dialog = list.hit_test({ px(350), px(250) });
    EXPECT_EQ(on_dialog.ids, (std::vector<HitboxId> { dialog, backdrop }));
    auto on_button = list.hit_test({ px(15), px(10) });
    EXPECT_EQ(on_button.ids, (std::vector<HitboxId> { backdrop }));
    EXPECT_FALSE(on_button.contains(button));
    EXPECT_FALSE(on_button.window_drag_area);
    (void)root;
    (void)title;
    (void)row;

    // A new frame counts its ids afresh.
    list.clear();
    EXPECT_EQ(list.insert(window, window), root);
}

} // namespace
