/*
 * Checks how GTK key events become keystrokes, using events built by hand. The first test runs a
 * table of events through keystroke_from_gtk and compares the printed keystroke and the typed
 * character; the second feeds the same conversion into binding matching. The other two cover what
 * one keystroke cannot tell: which modifiers hold after a key moves, and whether a press is a
 * repeat. Only the repeat tracker carries state from one call to the next, so the order of its
 * calls is part of that test.
 */
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include "gui/platform/gtk/gtk_keys.hpp"

namespace {

using gui::gtk::GtkKeyInput;
using gui::gtk::keystroke_from_gtk;

// MOD1, MOD2, MOD4 and MOD5 are numbered modifier slots, used here for the keys they
// conventionally carry on X. Rows join the bits with | to form an event's state.
constexpr std::uint32_t shift = GDK_SHIFT_MASK;
constexpr std::uint32_t ctrl = GDK_CONTROL_MASK;
constexpr std::uint32_t alt = GDK_MOD1_MASK;
constexpr std::uint32_t super = GDK_MOD4_MASK;
constexpr std::uint32_t altgr = GDK_MOD5_MASK;
constexpr std::uint32_t caps = GDK_LOCK_MASK;
constexpr std::uint32_t numlock = GDK_MOD2_MASK;

TEST(GtkKeys, NormalisesEvents)
{
    // An input lists keyval, hardware keycode, state and text, then in some rows the keyval the
    // key gives without Shift. The keycode matters for shortcuts: Cyrillic es on keycode 54 with
    // Ctrl must print as ctrl-c, while its typed character stays Cyrillic.
    struct Case {
        const char* what;
        GtkKeyInput input;
        const char* keystroke; // to_string()
        const char* key_char;  // nullptr: none
    } cases[] = {
        { "letter", { GDK_KEY_a, 38, 0, "a" }, "a", "a" },
        { "shifted letter", { GDK_KEY_A, 38, shift, "A" }, "shift-a", "A" },
        { "caps lock", { GDK_KEY_A, 38, caps, "A" }, "a", "A" },
        { "ctrl-shift-p", { GDK_KEY_P, 33, ctrl | shift, "\x10" }, "ctrl-shift-p", "P" },
        { "numlock is not a modifier", { GDK_KEY_a, 38, ctrl | numlock, "" }, "ctrl-a", "a" },
        { "super", { GDK_KEY_e, 26, super, "" }, "cmd-e", "e" },
        { "shifted symbol", { GDK_KEY_question, 61, shift, "?" }, "shift-/", "?" },
        { "shifted digit", { GDK_KEY_exclam, 10, shift, "!" }, "shift-1", "!" },
        { "ctrl with shifted symbol", { GDK_KEY_question, 61, ctrl | shift, "" }, "ctrl-shift-/", "?" },
        { "minus", { GDK_KEY_minus, 20, ctrl, "" }, "ctrl--", "-" },
        { "equal", { GDK_KEY_equal, 21, 0, "=" }, "=", "=" },
        { "bracket", { GDK_KEY_bracketright, 35, ctrl, "" }, "ctrl-]", "]" },
        // A layout that puts "?" elsewhere: the keymap's unshifted keyval names the key.
        { "German sharp s with shift",
            { GDK_KEY_question, 20, shift, "?", GDK_KEY_ssharp }, "shift-ß", "?" },
        { "AltGr keeps the character", { GDK_KEY_aogonek, 38, altgr, "ą", GDK_KEY_aogonek }, "ą", "ą" },
        // Non-Latin layouts: text keeps the letter; shortcuts use the Latin key.
        { "Cyrillic letter", { GDK_KEY_Cyrillic_shorti, 24, 0, "й" }, "й", "й" },
        { "Cyrillic capital", { GDK_KEY_Cyrillic_SHORTI, 24, shift, "Й" }, "shift-й", "Й" },
        { "ctrl on Cyrillic", { GDK_KEY_Cyrillic_es, 54, ctrl, "" }, "ctrl-c", "с" },
        { "alt on Cyrillic", { GDK_KEY_Cyrillic_shorti, 24, alt, "" }, "alt-q", "й" },
        { "Greek letter", { GDK_KEY_Greek_alpha, 38, 0, "α" }, "α", "α" },
        // Named keys.
        { "return", { GDK_KEY_Return, 36, 0, "\r" }, "enter", nullptr },
        { "keypad enter", { GDK_KEY_KP_Enter, 104, 0, "\r" }, "enter", nullptr },
        { "shift-tab", { GDK_KEY_ISO_Left_Tab, 23, shift, "" }, "shift-tab", nullptr },
        { "tab", { GDK_KEY_Tab, 23, 0, "\t" }, "tab", nullptr },
        { "space", { GDK_KEY_space, 65, 0, " " }, "space", " " },
        { "escape", { GDK_KEY_Escape, 9, 0, "\x1b" }, "escape", nullptr },
        { "backspace", { GDK_KEY_BackSpace, 22, ctrl, "" }, "ctrl-backspace", nullptr },
        { "delete", { GDK_KEY_Delete, 119, shift, "" }, "shift-delete", nullptr },
        { "keypad page up", { GDK_KEY_KP_Page_Up, 81, 0, "" }, "pageup", nullptr },
        { "alt page up", { GDK_KEY_Page_Up, 112, alt, "" }, "alt-pageup", nullptr },
        { "arrows", { GDK_KEY_Up, 111, shift | alt, "" }, "alt-shift-up", nullptr },
        { "function key", { GDK_KEY_F5, 71, 0, "" }, "f5", nullptr },
        { "F35", { GDK_KEY_F35, 0, 0, "" }, "f35", nullptr },
        { "keypad digit", { GDK_KEY_KP_1, 87, numlock, "1" }, "1", "1" },
        { "shift alone", { GDK_KEY_Shift_L, 50, 0, "" }, "shift", nullptr },
        { "control alone", { GDK_KEY_Control_R, 105, shift, "" }, "shift-control", nullptr },
        { "super alone", { GDK_KEY_Super_L, 133, 0, "" }, "platform", nullptr },
        { "media key", { GDK_KEY_AudioPlay, 172, 0, "" }, "audioplay", nullptr },
        { "dead key", { GDK_KEY_dead_acute, 48, 0, "" }, "dead_acute", nullptr },
    };
    for (const auto& c : cases) {
        auto k = keystroke_from_gtk(c.input);
        // Modifiers print in a fixed order whatever key is held: the arrow row with Shift and Alt
        // expects alt-shift-up. Caps Lock and Num Lock add no prefix, and Super prints as cmd.
        EXPECT_EQ(k.to_string(), c.keystroke) << c.what;
        // The null test comes first because a std::string cannot be built from a null pointer. A
        // null expectation means no character at all, which differs from an empty one.
        EXPECT_EQ(k.key_char, c.key_char ? std::optional<std::string>(c.key_char) : std::nullopt) << c.what;
    }
}

TEST(GtkKeys, TranslatedKeysMatchBindings)
{
    // A binding may name the typed character instead of the key: Ctrl+Shift on keycode 61 prints
    // as ctrl-shift-/ yet must also match ctrl-?. The last rows cover aliases, with secondary met
    // by Ctrl and return by enter.
    struct Case {
        GtkKeyInput input;
        const char* binding;
    } cases[] = {
        { { GDK_KEY_question, 61, ctrl | shift, "" }, "ctrl-?" },
        { { GDK_KEY_question, 61, shift, "?" }, "?" },
        { { GDK_KEY_Cyrillic_es, 54, ctrl, "" }, "ctrl-c" },
        { { GDK_KEY_Return, 36, ctrl, "" }, "secondary-enter" },
        { { GDK_KEY_Return, 36, 0, "" }, "return" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(gui::Keystroke::parse(c.binding)->matches(keystroke_from_gtk(c.input))) << c.binding;
}

TEST(GtkKeys, ModifierKeysChangeTheModifiers)
{
    using gui::gtk::KeyTransition;
    // An event's state describes the modifiers just before it, so the key's own effect has to be
    // added: Ctrl in the state plus a press of Shift gives both.
    auto pressed = gui::gtk::modifiers_after_key({ GDK_KEY_Shift_L, 50, ctrl }, KeyTransition::Press);
    EXPECT_EQ(pressed, (gui::Modifiers { .control = true, .shift = true }));
    // On release the state still contains the key going up, so Control must be taken out, leaving
    // Shift.
    auto released = gui::gtk::modifiers_after_key({ GDK_KEY_Control_L, 37, ctrl | shift }, KeyTransition::Release);
    EXPECT_EQ(released, gui::Modifiers::shifted());
    // An ordinary key passes the state's modifiers through unchanged.
    EXPECT_EQ(gui::gtk::modifiers_after_key({ GDK_KEY_a, 38, alt }, KeyTransition::Press), gui::Modifiers::alt_only());
}

TEST(GtkKeys, RepeatsArePressesWithoutRelease)
{
    gui::gtk::KeyRepeatTracker tracker;
    EXPECT_FALSE(tracker.press(32));
    // A second press of a keycode with no release between them is reported as a repeat.
    EXPECT_TRUE(tracker.press(32));
    EXPECT_TRUE(tracker.press(32));
    EXPECT_FALSE(tracker.press(64)); // another key held at the same time
    tracker.release(32);
    // The release made 32 count as new again.
    EXPECT_FALSE(tracker.press(32));
    tracker.reset();
    // 64 was pressed and not released, so only the reset can make this press a first one.
    EXPECT_FALSE(tracker.press(64));
}

} // namespace
