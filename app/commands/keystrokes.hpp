// Keystroke names for people: the key-cap labels shown beside commands, and the keystroke
// overlay that shows each shortcut press while "Show Keystrokes" is on (what it shows,
// when it is off, and the 1.5 s it keeps a press). The palette, menus and the window root
// use the labels; the window's keystroke observer feeds the overlay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/keystroke.hpp"
#include "gui/time.hpp"

namespace app::commands {

enum class KeyCapStyle : std::uint8_t { Glyphs = 0, WordsWin = 1, WordsSuper = 2 };

// One label per cap: the held modifiers in the order Fn, Ctrl, Alt, Shift, platform key,
// then the key.
std::vector<std::string> key_cap_labels(const gui::Keystroke& keystroke, KeyCapStyle style);
// The label of a key name alone.
std::string key_name_label(std::string_view key, KeyCapStyle style);

inline constexpr gui::Duration keystroke_overlay_time = std::chrono::milliseconds(1500);

// Whether the overlay may show presses at all: off while a password can be typed.
enum class SecretInput : bool { No, Yes };

// The dialogs in which a password or secret can be typed.
struct SecretInputFacts {
    bool create_archive_open { false };
    bool unlock_archive_open { false };
    bool password_quick_input_open { false };
    // Its password and key fields are as secret as the archive passwords.
    bool remote_connection_editor_open { false };
};
SecretInput secret_input(const SecretInputFacts& facts);

// The keystroke the overlay shows for a press, or none when the press is not shown:
// named keys, F1 to F35, a modifier alone, and presses with Ctrl or the platform key, or
// with Alt that type nothing. Plain typing never shows.
std::optional<gui::Keystroke> overlay_keystroke(const gui::Keystroke& pressed, bool completed);

// The overlay's state on the window: the switch and the keystroke shown until `until`.
struct KeystrokeOverlay {
    bool on { false };
    std::optional<gui::Keystroke> shown {};
    std::optional<gui::Instant> until {};

    // Records a press; true when the overlay changed and the window needs a redraw.
    bool observe(const gui::Keystroke& pressed, bool completed, SecretInput secret, gui::Instant now);
    // Clears the keystroke once its time is over; true when it did.
    bool expire(gui::Instant now);
    // The command `toggle-keystrokes`.
    void toggle();
};

} // namespace app::commands
