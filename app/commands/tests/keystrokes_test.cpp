// Key-cap labels and what the keystroke overlay shows.
#include <gtest/gtest.h>

#include "app/commands/keystrokes.hpp"

namespace {

using namespace app::commands;

// Checks two things: how a parsed keystroke turns into key-cap labels, and which presses the
// keystroke overlay shows. The overlay is tested first through overlay_keystroke, which decides on
// a single press, and then through KeystrokeOverlay, which holds the shown press between calls. No
// clock is read there: the times are t0 plus an offset passed to observe and expire, so the order
// of the calls and those offsets decide the outcome. The tables spell their keys as text and turn
// them into keystrokes through this helper.
gui::Keystroke key(const char* text) { return gui::Keystroke::parse(text).value(); }

TEST(KeyCaps, LabelsInEachStyle)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* keys;
        KeyCapStyle style;
        V labels;
    };
    // The style picks the words for modifiers and some keys: cmd becomes ⌘, Win or Super, and
    // enter becomes ↩ or Enter. Other keys read alike where two styles are tried, such as Esc.
    const Case cases[] = {
        { "ctrl-shift-enter", KeyCapStyle::Glyphs, V { "⌃", "⇧", "↩" } },
        { "ctrl-shift-enter", KeyCapStyle::WordsWin, V { "Ctrl", "Shift", "Enter" } },
        { "fn-alt-cmd-f5", KeyCapStyle::WordsSuper, V { "Fn", "Alt", "Super", "F5" } },
        { "cmd-a", KeyCapStyle::WordsWin, V { "Win", "A" } },
        { "cmd-a", KeyCapStyle::Glyphs, V { "⌘", "A" } },
        { "pageup", KeyCapStyle::Glyphs, V { "Page Up" } },
        { "escape", KeyCapStyle::Glyphs, V { "Esc" } },
        { "escape", KeyCapStyle::WordsWin, V { "Esc" } },
        { "left", KeyCapStyle::WordsWin, V { "←" } },
        { "backspace", KeyCapStyle::WordsSuper, V { "Backspace" } },
        { "ctrl-equal", KeyCapStyle::WordsWin, V { "Ctrl", "=" } },
        { "home", KeyCapStyle::Glyphs, V { "Home" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_cap_labels(key(c.keys), c.style), c.labels) << c.keys;
    // Upper-casing follows Unicode, not just ASCII, and may lengthen the text: ß becomes the two
    // letters SS. An empty name stays empty.
    EXPECT_EQ(key_name_label("ß", KeyCapStyle::WordsWin), "SS");
    EXPECT_EQ(key_name_label("й", KeyCapStyle::WordsWin), "Й");
    EXPECT_EQ(key_name_label("", KeyCapStyle::Glyphs), "");
}

TEST(KeystrokeOverlay, ShowsShortcutsButNotTyping)
{
    struct Case {
        gui::Keystroke pressed;
        std::optional<std::string> shown; // the key name shown
    };
    // The second argument is the text the press would enter; std::nullopt stands for a press that
    // enters none.
    auto typed = [](const char* k, std::optional<std::string> c, gui::Modifiers m = {}) {
        return gui::Keystroke { m, k, std::move(c) };
    };
    // Entered text is what marks a press as typing: alt-x carrying "≈" is hidden, while alt-x
    // without text is shown. Function keys are shown up to f35 but not f36, and a modifier pressed
    // alone appears under its short name, so control gives ctrl and platform gives cmd.
    const Case cases[] = {
        { typed("a", "a"), std::nullopt },
        { typed("a", "A", gui::Modifiers::shifted()), std::nullopt },
        { typed("a", std::nullopt, gui::Modifiers::ctrl()), "a" },
        { key("alt-f7"), "f7" },
        { typed("x", std::nullopt, gui::Modifiers::alt_only()), "x" },
        { typed("x", "≈", gui::Modifiers::alt_only()), std::nullopt },
        { gui::Keystroke { {}, "f36", std::nullopt }, std::nullopt },
        { key("f35"), "f35" },
        { key("up"), "up" },
        { gui::Keystroke { { .shift = true }, "shift", std::nullopt }, "shift" },
        { gui::Keystroke { { .control = true }, "control", std::nullopt }, "ctrl" },
        { gui::Keystroke { { .platform = true }, "platform", std::nullopt }, "cmd" },
        { gui::Keystroke { {}, "", std::nullopt }, std::nullopt },
    };
    for (const Case& c : cases) {
        auto shown = overlay_keystroke(c.pressed, true);
        EXPECT_EQ(shown ? std::optional<std::string>(shown->key) : std::nullopt, c.shown) << c.pressed.to_string();
        if (shown) {
            EXPECT_FALSE(shown->key_char);
        }
    }
    EXPECT_FALSE(overlay_keystroke(key("ctrl-a"), false)); // held back as part of a sequence
}

TEST(KeystrokeOverlay, KeepsAPressForOneAndAHalfSecondsAndStaysOffForSecrets)
{
    KeystrokeOverlay overlay;
    gui::Instant t0 {};
    EXPECT_FALSE(overlay.observe(key("f5"), true, SecretInput::No, t0)); // switched off
    overlay.toggle();
    // The overlay is on by now, so the secret flag alone rejects this press; the same press with
    // SecretInput::No is accepted next.
    EXPECT_FALSE(overlay.observe(key("f5"), true, SecretInput::Yes, t0));
    EXPECT_TRUE(overlay.observe(key("f5"), true, SecretInput::No, t0));
    EXPECT_TRUE(overlay.observe(key("ctrl-a"), true, SecretInput::No, t0 + std::chrono::milliseconds(1000)));
    // At 2000 ms the first press is past its 1500 ms, but ctrl-a came at 1000 ms and lasts until
    // 2500 ms.
    EXPECT_FALSE(overlay.expire(t0 + std::chrono::milliseconds(2000))); // the newer press restarted the time
    EXPECT_EQ(overlay.shown->key, "a");
    // Exactly 1500 ms after ctrl-a already counts as expired, and expire returns true because it
    // cleared something.
    EXPECT_TRUE(overlay.expire(t0 + std::chrono::milliseconds(2500)));
    EXPECT_FALSE(overlay.shown);
    // Puts a press on show again so that the following toggle has something to clear.
    overlay.observe(key("f5"), true, SecretInput::No, t0);
    overlay.toggle();
    // Every dialog with a secret field turns the overlay off, the connection editor too.
    EXPECT_EQ(secret_input({}), SecretInput::No);
    // One open dialog is enough for Yes; the default state above gives No.
    EXPECT_EQ(secret_input({ .remote_connection_editor_open = true }), SecretInput::Yes);
    EXPECT_EQ(secret_input({ .unlock_archive_open = true }), SecretInput::Yes);
    EXPECT_EQ(secret_input({ .create_archive_open = true }), SecretInput::Yes);
    EXPECT_EQ(secret_input({ .password_quick_input_open = true }), SecretInput::Yes);
    EXPECT_FALSE(overlay.on);
    EXPECT_FALSE(overlay.shown); // toggling resets the recorded keystroke
}

} // namespace
