/*
 * Checks how a keystroke is turned into the text a user sees, and which keystroke of a key binding
 * is picked for display. The cases cover modifier order, named keys, upper-casing beyond ASCII,
 * and a binding without keystrokes.
 */
#include "ui-components/kbd.hpp"

#include <gtest/gtest.h>

#include "gui/action.hpp"
#include "gui/keymap.hpp"

namespace ui_components {
namespace {

// Text that does not parse fails at value(), so a typing mistake in a case cannot pass as an empty
// keystroke.
gui::Keystroke key(const char* text) { return gui::Keystroke::parse(text).value(); }

TEST(KbdTest, FormatsKeystrokes)
{
    struct Case {
        gui::Keystroke keystroke;
        std::string shown;
    };
    // Builds a keystroke without the parser, so a case can hold an empty key or set modifiers
    // directly.
    auto raw = [](gui::Modifiers m, std::string k) { return gui::Keystroke { m, std::move(k) }; };
    const Case cases[] = {
        { key("ctrl-shift-p"), "Ctrl+Shift+P" },
        { key("alt-f4"), "Alt+F4" },
        { key("cmd-c"), "Win+C" },
        { raw({ .platform = true }, "cmd"), "Win+Win" },
        { key("ctrl-pageup"), "Ctrl+Page Up" },
        { key("escape"), "Esc" },
        { key("pagedown"), "Page Down" },
        { key("tab"), "Tab" },
        { key("space"), "Space" },
        { key("/"), "/" },
        { raw({}, "é"), "É" },
        { raw({}, "ß"), "SS" },
        { raw({ .function = true }, "a"), "A" },
        { raw({ .control = true, .alt = true, .shift = true, .platform = true }, "delete"), "Ctrl+Alt+Shift+Win+Delete" },
        { raw({}, ""), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kbd::format_keystroke(c.keystroke), c.shown) << c.keystroke.to_string();
}

TEST(KbdTest, FromBindingShowsTheFirstKeystroke)
{
    auto binding = gui::KeyBinding::make("ctrl-k ctrl-s", gui::Action(gui::NoAction {}));
    auto kbd = Kbd::from_binding(binding);
    ASSERT_TRUE(kbd);
    EXPECT_EQ(Kbd::format_keystroke(kbd->keystroke()), "Ctrl+K");
    // With no keystroke left there is nothing to show, so the result is empty instead of a Kbd
    // with blank text.
    binding.keystrokes.clear();
    EXPECT_FALSE(Kbd::from_binding(binding));
}

} // namespace
} // namespace ui_components
