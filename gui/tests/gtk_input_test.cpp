/*
 * Turns GDK button numbers and masks, scroll events, dropped URI lists and text offsets into the
 * toolkit's own values and compares them with tables. The inputs are built by hand, without a
 * window. Scrolling is the one part with state: a single translator carries a touchpad gesture
 * from step to step, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include "gui/platform/gtk/gtk_input.hpp"

namespace {

using gui::ScrollDelta;
using gui::TouchPhase;
using gui::gtk::GtkScrollInput;

TEST(GtkInput, Buttons)
{
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(1), gui::MouseButton::Left);
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(2), gui::MouseButton::Middle);
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(3), gui::MouseButton::Right);
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(8), gui::MouseButton::Back);
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(9), gui::MouseButton::Forward);
    // On X11 the numbers 4 to 7 are scroll directions, so 4 names no button, and back and forward
    // follow at 8 and 9.
    EXPECT_EQ(gui::gtk::mouse_button_from_gdk(4), std::nullopt);
    // With both buttons held the left one wins.
    EXPECT_EQ(gui::gtk::pressed_button_from_gtk_state(GDK_BUTTON3_MASK | GDK_BUTTON1_MASK), gui::MouseButton::Left);
    EXPECT_EQ(gui::gtk::pressed_button_from_gtk_state(GDK_SHIFT_MASK), std::nullopt);
}

// A wheel notch is 3 lines, and a smooth wheel scales alike: 1.5 gives -4.5. Touchpad deltas
// become pixels times 10, so -1 gives 10. The sign flips because GDK counts down and right as
// positive.
TEST(GtkInput, ScrollingKeepsUnitsAndSynthesisesPhases)
{
    struct Step {
        const char* what;
        GtkScrollInput input;
        std::optional<ScrollDelta> delta; // none: no event
        TouchPhase phase = TouchPhase::Moved;
    } steps[] = {
        { "wheel up", { GDK_SCROLL_UP }, ScrollDelta::lines(0, 3) },
        { "wheel down", { GDK_SCROLL_DOWN }, ScrollDelta::lines(0, -3) },
        { "tilt right", { GDK_SCROLL_RIGHT }, ScrollDelta::lines(-3, 0) },
        { "smooth wheel", { GDK_SCROLL_SMOOTH, 0, 1.5, false, GDK_SOURCE_MOUSE }, ScrollDelta::lines(0, -4.5) },
        { "idle smooth wheel", { GDK_SCROLL_SMOOTH, 0, 0, false, GDK_SOURCE_MOUSE }, std::nullopt },
        { "touchpad begins", { GDK_SCROLL_SMOOTH, 0.5, -1, false, GDK_SOURCE_TOUCHPAD },
            ScrollDelta::pixels(gui::px(-5), gui::px(10)), TouchPhase::Started },
        { "touchpad moves", { GDK_SCROLL_SMOOTH, 0, -2, false, GDK_SOURCE_TOUCHPAD },
            ScrollDelta::pixels(gui::px(0), gui::px(20)), TouchPhase::Moved },
        { "touchpad stops", { GDK_SCROLL_SMOOTH, 0, 0, true, GDK_SOURCE_TOUCHPAD },
            ScrollDelta::pixels(gui::px(0), gui::px(0)), TouchPhase::Ended },
        { "a second stop", { GDK_SCROLL_SMOOTH, 0, 0, true, GDK_SOURCE_TOUCHPAD }, std::nullopt },
        { "next gesture", { GDK_SCROLL_SMOOTH, 0, 1, false, GDK_SOURCE_TOUCHPAD },
            ScrollDelta::pixels(gui::px(0), gui::px(-10)), TouchPhase::Started },
    };
    // The first touchpad delta after rest is Started, later ones are Moved and a stop is Ended. A
    // second stop finds no gesture under way and so gives no event.
    gui::gtk::ScrollTranslator translator;
    for (const auto& s : steps) {
        auto event = translator.translate(s.input);
        ASSERT_EQ(event.has_value(), s.delta.has_value()) << s.what;
        if (!event)
            continue;
        EXPECT_EQ(event->delta, *s.delta) << s.what;
        EXPECT_EQ(event->touch_phase, s.phase) << s.what;
        EXPECT_FALSE(event->momentum) << s.what;
    }
    auto shifted = translator.translate({ GDK_SCROLL_UP, 0, 0, false, GDK_SOURCE_MOUSE, GDK_SHIFT_MASK });
    EXPECT_TRUE(shifted->modifiers.shift);
}

TEST(GtkInput, UriListGivesLocalPaths)
{
    // Of seven lines three give paths: the comment, the web address, the file on another host and
    // the blank line are dropped. Lines may end in CRLF or LF, and the last needs no ending.
    auto paths = gui::gtk::paths_from_uri_list("# dragged from a file manager\r\n"
                                               "file:///home/me/a%20b.txt\r\n"
                                               "https://example.com/x\r\n"
                                               "file://otherhost/srv/x\r\n"
                                               "\r\n"
                                               "file:///tmp/%D0%B9\n"
                                               "file:///last");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/home/me/a b.txt");
    EXPECT_EQ(paths[1], "/tmp/й");
    EXPECT_EQ(paths[2], "/last");
    EXPECT_TRUE(gui::gtk::paths_from_uri_list("").empty());
}

TEST(GtkInput, TextOffsets)
{
    // "aé😀b": bytes 1, 2, 4, 1; UTF-16 units 1, 1, 2, 1.
    std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80" "b";
    // Each row is one place counted three ways. After the emoji that is 3 characters, 1+2+4 = 7
    // bytes and 1+1+2 = 4 units.
    struct Case {
        std::size_t chars, bytes, utf16;
    } cases[] = { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 3, 2 }, { 3, 7, 4 }, { 4, 8, 5 } };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::gtk::utf16_offset_from_chars(text, text::chars(c.chars)), text::utf16(c.utf16));
        EXPECT_EQ(gui::gtk::utf16_offset_from_bytes(text, text::bytes(c.bytes)), text::utf16(c.utf16));
        EXPECT_EQ(gui::gtk::byte_offset_from_utf16(text, text::utf16(c.utf16)), text::bytes(c.bytes));
    }
    // The emoji spans units 2 to 4, so unit 3 is rounded up to its end at byte 7, not back to byte
    // 3.
    EXPECT_EQ(gui::gtk::byte_offset_from_utf16(text, text::utf16(3)), text::bytes(7)); // inside the surrogate pair
    // Offsets past the end are clamped to the length of the text.
    EXPECT_EQ(gui::gtk::utf16_offset_from_chars(text, text::chars(99)), text::utf16(5));
    EXPECT_EQ(gui::gtk::byte_offset_from_utf16(text, text::utf16(99)), text::bytes(8));
}

} // namespace
