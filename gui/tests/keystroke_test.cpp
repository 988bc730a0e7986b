/*
 * Covers keystroke text from three sides: parsing it into modifiers and a key, printing it back in
 * one fixed form, and matching a parsed binding against what was typed. Bindings come from parse()
 * and carry no typed character, while typed keystrokes are built by hand and may carry one;
 * matches() weighs both. Each parse result is asserted before its value or error is read, so a
 * wrong outcome ends the test instead of reaching into an empty result.
 */
#include <gtest/gtest.h>

#include "gui/keystroke.hpp"

namespace {

using gui::Keystroke;
using gui::Modifiers;

// Printing is not an echo of the input: modifiers come out in a fixed order and aliases collapse,
// so "shift-ctrl-p" prints "ctrl-shift-p" and "return" prints "enter". A dash is a key only where
// a key is due: "ctrl--" is Ctrl with "-", while "ctrl-" has no key.
TEST(Keystroke, ParsesAndPrints)
{
    struct Case {
        const char* text;
        const char* printed; // nullptr: an error containing `error`
        const char* error = "";
    } cases[] = {
        { "ctrl-shift-p", "ctrl-shift-p" },
        { "shift-ctrl-p", "ctrl-shift-p" },
        { "shift-alt-up", "alt-shift-up" },
        { "alt-shift-left", "alt-shift-left" },
        { "secondary-shift-c", "ctrl-shift-c" },
        { "cmd-a", "cmd-a" },
        { "super-a", "cmd-a" },
        { "win-a", "cmd-a" },
        { "control-a", "ctrl-a" },
        { "fn-f5", "fn-f5" },
        { "f1", "f1" },
        { "f35", "f35" },
        { "pageup", "pageup" },
        { "ctrl-]", "ctrl-]" },
        { "ctrl-[", "ctrl-[" },
        { "alt-[", "alt-[" },
        { "ctrl-.", "ctrl-." },
        { "-", "-" },
        { "ctrl--", "ctrl--" },
        { "return", "enter" },
        { "ctrl-equal", "ctrl-=" },
        { "shift", "shift" },
        { "ctrl", "control" },
        { "alt-й", "alt-й" },
        { "?", "?" },
        { "", nullptr, "empty keystroke" },
        { "ctrl-", nullptr, "invalid keystroke \"ctrl-\": missing key after \"-\"" },
        { "shift-", nullptr, "missing key" },
        { "hyper-a", nullptr, "unknown modifier \"hyper\"" },
        { "ctrl-foo", nullptr, "unknown key \"foo\"" },
        { "f36", nullptr, "unknown key \"f36\"" },
        { "f0", nullptr, "unknown key" },
        { "ctrl--a", nullptr, "missing modifier" },
        { "-a", nullptr, "missing modifier" },
    };
    for (const auto& c : cases) {
        auto k = Keystroke::parse(c.text);
        if (c.printed) {
            ASSERT_TRUE(k) << c.text << ": " << k.error().message();
            EXPECT_EQ(k->to_string(), c.printed) << c.text;
            // Parsed text names a key, not a typing event, so the character stays unset even for
            // "?".
            EXPECT_FALSE(k->key_char) << c.text;
        } else {
            ASSERT_FALSE(k) << c.text;
            // Substring search lets a row give the whole message or only its telling part.
            EXPECT_NE(k.error().message().find(c.error), std::string::npos) << c.text << ": " << k.error().message();
        }
    }
}

TEST(Keystroke, SecondaryFollowsThePlatform)
{
    auto ctrl = Keystroke::parse("secondary-enter", gui::SecondaryModifier::Control);
    auto cmd = Keystroke::parse("secondary-enter", gui::SecondaryModifier::Platform);
    ASSERT_TRUE(ctrl && cmd);
    EXPECT_EQ(ctrl->to_string(), "ctrl-enter");
    EXPECT_EQ(cmd->to_string(), "cmd-enter");
    EXPECT_EQ(gui::secondary_modifier_prefix(gui::SecondaryModifier::Control), "ctrl-");
    EXPECT_EQ(gui::secondary_modifier_prefix(gui::SecondaryModifier::Platform), "cmd-");
    // Agrees with the first table, where "secondary-shift-c" parsed without a second argument
    // prints "ctrl-shift-c": both expect Control as the default.
    EXPECT_TRUE(Modifiers::ctrl().secondary());
}

TEST(Keystroke, Sequences)
{
    // Two spaces on purpose: a run of spaces separates once and yields no empty keystroke.
    auto seq = Keystroke::parse_sequence("ctrl-k  ctrl-s");
    ASSERT_TRUE(seq);
    ASSERT_EQ(seq->size(), 2u);
    EXPECT_EQ(gui::to_string(*seq), "ctrl-k ctrl-s");
    EXPECT_FALSE(Keystroke::parse_sequence("   "));
    // One bad part fails the whole sequence, and the message quotes that part alone.
    auto bad = Keystroke::parse_sequence("ctrl-k ctrl-");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid keystroke \"ctrl-\": missing key after \"-\"");
}

TEST(Keystroke, MatchesByKeyOrByTypedCharacter)
{
    // A null key_char leaves the field unset, as for enter and f5, which type no character.
    auto typed = [](Modifiers m, const char* key, const char* key_char) {
        Keystroke k { m, key };
        if (key_char)
            k.key_char = key_char;
        return k;
    };
    // Shift is forgiven only when the character matches: "ctrl-?" accepts this with "/" typing
    // "?", but "ctrl-a" refuses it with "a" typing "A".
    Modifiers ctrl_shift { .control = true, .shift = true };
    struct Case {
        const char* binding;
        Keystroke typed;
        bool matches;
    } cases[] = {
        { "ctrl-a", typed(Modifiers::ctrl(), "a", "a"), true },
        { "ctrl-a", typed(ctrl_shift, "a", "A"), false },
        { "ctrl-shift-a", typed(ctrl_shift, "a", "A"), true },
        { "a", typed(Modifiers::ctrl(), "a", "a"), false },
        // Shifted symbols: by the key with Shift, or by the character without it.
        { "shift-/", typed(Modifiers::shifted(), "/", "?"), true },
        { "?", typed(Modifiers::shifted(), "/", "?"), true },
        { "ctrl-?", typed(ctrl_shift, "/", "?"), true },
        { "/", typed(Modifiers::shifted(), "/", "?"), false },
        { "A", typed(Modifiers::shifted(), "a", "A"), true },
        { "shift-a", typed(Modifiers::shifted(), "a", "A"), true },
        { "a", typed(Modifiers::shifted(), "a", "A"), false },
        // A key matches by its name alone.
        { "enter", typed({}, "enter", nullptr), true },
        { "shift-enter", typed({}, "enter", nullptr), false },
        { "space", typed({}, "space", " "), true },
        { "f5", typed({}, "f5", nullptr), true },
    };
    for (const auto& c : cases) {
        auto b = Keystroke::parse(c.binding);
        ASSERT_TRUE(b) << c.binding;
        EXPECT_EQ(b->matches(c.typed), c.matches) << c.binding << " vs " << c.typed.to_string();
    }
}

} // namespace
