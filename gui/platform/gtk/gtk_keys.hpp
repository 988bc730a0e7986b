// Translation of GDK key events into keystrokes: key names, shifted symbols, Latin keys
// for shortcuts on non-Latin layouts, and repeat detection. Pure functions over the
// event's fields, so that they run without a display; GtkPlatform's key handler feeds
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "gui/keystroke.hpp"

namespace gui::gtk {

struct GtkKeyInput {
    std::uint32_t keyval { 0 };           // GdkEventKey::keyval
    std::uint16_t hardware_keycode { 0 }; // X11 key code (evdev code + 8)
    std::uint32_t state { 0 };            // GdkModifierType bits held before this key
    std::string_view text {};             // the event's string, may be empty
    // The keyval of the same key with Shift and Caps Lock released (AltGr kept), as the
    // display's keymap gives it. Without it the US positions of the key codes stand in.
    std::optional<std::uint32_t> base_keyval {};
};

Modifiers modifiers_from_gtk_state(std::uint32_t state);

// `key` names the key without Shift ("/" for "?", "a" for "A"); Shift stays among the
// modifiers and `key_char` holds what the key typed. Return and keypad Enter are "enter",
// Tab with Shift (ISO_Left_Tab) is "tab". With Ctrl, Alt or Super held, a letter of a
// non-Latin layout is named by the Latin letter on the same key, so that "ctrl-c" works
// on a Cyrillic layout; `key_char` keeps the letter itself.
Keystroke keystroke_from_gtk(const GtkKeyInput& input);

// The modifiers once a modifier key's press or release has taken effect (the event's
// own state predates it), for modifiers-changed events.
enum class KeyTransition { Press, Release };
Modifiers modifiers_after_key(const GtkKeyInput& input, KeyTransition transition);

// GDK reports a held key as repeated presses without releases; this tells them apart.
class KeyRepeatTracker {
public:
    // True when the key was already down: an automatic repeat.
    bool press(std::uint16_t hardware_keycode) { return !m_down.insert(hardware_keycode).second; }
    void release(std::uint16_t hardware_keycode) { m_down.erase(hardware_keycode); }
    // Keys released while the window had no focus are never reported.
    void reset() { m_down.clear(); }

private:
    std::set<std::uint16_t> m_down;
};

} // namespace gui::gtk
