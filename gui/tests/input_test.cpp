/*
 * Checks how raw pointer input becomes clicks and scroll distances. A counter numbers successive
 * presses from their time, place and button, a scroll delta turns into pixels through a line
 * height, and a recognizer pairs a press with a release to make a click. Times are passed in as
 * plain values, so nothing here waits or depends on the clock.
 */
#include <gtest/gtest.h>

#include "gui/input.hpp"

namespace {

using namespace std::chrono_literals;
using gui::MouseButton;
using gui::px;

TEST(ClickCounter, CountsPressesOfOneClick)
{
    // The rows run in order through one counter, so each expected count depends on the rows before
    // it.
    struct Step {
        int at_ms;
        MouseButton button;
        float x, y;
        std::uint64_t count;
    } steps[] = {
        { 0, MouseButton::Left, 10, 10, 1 },
        { 200, MouseButton::Left, 12, 11, 2 },
        { 400, MouseButton::Left, 10, 14, 3 },
        { 600, MouseButton::Left, 10, 10, 4 },
        { 800, MouseButton::Left, 10, 10, 5 },
        { 1300, MouseButton::Left, 10, 10, 1 },  // too late
        { 1400, MouseButton::Left, 30, 10, 1 },  // too far from where the click began
        { 1500, MouseButton::Right, 30, 10, 1 }, // another button
        { 1600, MouseButton::Right, 30, 10, 2 },
        { 1700, MouseButton::Middle, 30, 10, 1 },
    };
    // The time limit runs from the previous press, not the first: the press at 800 ms still counts
    // as the fifth, while 1300 comes 500 ms after it and starts again at 1. A press at (10, 14) is
    // 4 px from the start and stays within the 5 px limit.
    gui::ClickCounter counter(400ms, px(5));
    for (const auto& s : steps)
        EXPECT_EQ(counter.press(s.button, { px(s.x), px(s.y) }, gui::Instant { std::chrono::milliseconds(s.at_ms) }),
            s.count)
            << "at " << s.at_ms;
    // Without the reset this press would count 2, coming 100 ms after the last one with the same
    // button and place.
    counter.reset();
    EXPECT_EQ(counter.press(MouseButton::Middle, { px(30), px(10) }, gui::Instant { 1800ms }), 1u);
}

TEST(ScrollDelta, LinesCountOneLineHeightEach)
{
    // Two lines up at 18 px each give -36. A delta already in pixels ignores the line height, as
    // the next check shows.
    EXPECT_EQ(gui::ScrollDelta::lines(0, -2).to_pixels(px(18)), (gui::Point<gui::Pixels> { px(0), px(-36) }));
    EXPECT_EQ(gui::ScrollDelta::pixels(px(3), px(4)).to_pixels(px(18)), (gui::Point<gui::Pixels> { px(3), px(4) }));
    EXPECT_TRUE(gui::ScrollDelta::lines(0, 0).is_zero());
}

} // namespace

namespace {

TEST(Clicks, PressAndReleaseOfOneButtonOverTheElement)
{
    using gui::ClickEvent;
    using gui::MouseDownEvent;
    using gui::MouseUpEvent;
    gui::Point<gui::Pixels> at { px(5), px(5) };
    struct Case {
        const char* what;
        MouseButton down, up;
        bool over;
        bool clicks;
    } cases[] = {
        { "left click", MouseButton::Left, MouseButton::Left, true, true },
        { "released outside", MouseButton::Left, MouseButton::Left, false, false },
        { "other button released", MouseButton::Middle, MouseButton::Left, true, false },
        { "middle click", MouseButton::Middle, MouseButton::Middle, true, true },
    };
    for (const auto& c : cases) {
        // A new recognizer for each row, so no press carries over to the next case.
        gui::ClickRecognizer r;
        r.mouse_down(MouseDownEvent { c.down, at, {}, 2 });
        // Only the release carries ctrl, so the check on modifiers below proves that they are
        // taken from it and not from the press.
        auto click = r.mouse_up(MouseUpEvent { c.up, at, gui::Modifiers::ctrl(), 2 }, c.over);
        ASSERT_EQ(click.has_value(), c.clicks) << c.what;
        // Any release ends the press, even one that makes no click.
        EXPECT_FALSE(r.pressed());
        if (!click)
            continue;
        EXPECT_EQ(click->click_count(), 2u) << c.what;
        EXPECT_TRUE(click->is_button(c.down)) << c.what;
        EXPECT_EQ(click->modifiers(), gui::Modifiers::ctrl());
    }
    gui::ClickRecognizer idle;
    // A release with no press before it is not a click, although the pointer is over the element.
    EXPECT_FALSE(idle.mouse_up(MouseUpEvent {}, true));

    // A click made by the keyboard has no pointer position and reports the centre of the bounds: a
    // 10 by 20 box at the origin gives (5, 10).
    auto key = ClickEvent::keyboard({ { px(0), px(0) }, { px(10), px(20) } }, *gui::Keystroke::parse("enter"));
    EXPECT_TRUE(key.is_keyboard());
    EXPECT_EQ(key.click_count(), 1u);
    EXPECT_FALSE(key.is_button(MouseButton::Left));
    EXPECT_EQ(key.position(), (gui::Point<gui::Pixels> { px(5), px(10) }));
    EXPECT_EQ(ClickEvent {}.click_count(), 1u);
}

} // namespace
