// Keystrokes: the modifier flags of an input event and one pressed key, with the text
// syntax ("ctrl-shift-p", "secondary-enter") that key bindings and tests are written in.
// Used by key events, the keymap, the platforms' key translation and simulated input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gui {

// Which modifier "secondary" stands for: the platform's primary shortcut modifier.
enum class SecondaryModifier { Control, Platform };

// Control on Linux.
constexpr SecondaryModifier platform_secondary_modifier = SecondaryModifier::Control;

struct Modifiers {
    bool control { false };
    bool alt { false };
    bool shift { false };
    bool platform { false }; // Super on Linux, Command elsewhere
    bool function { false };

    constexpr bool operator==(const Modifiers&) const = default;
    constexpr bool any() const { return control || alt || shift || platform || function; }
    constexpr bool secondary(SecondaryModifier which = platform_secondary_modifier) const
    {
        return which == SecondaryModifier::Control ? control : platform;
    }
    // Shortcuts held besides Shift: they turn a key press into a command rather than text.
    constexpr bool any_command() const { return control || alt || platform || function; }

    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers ctrl() { return { .control = true }; }
    static constexpr Modifiers shifted() { return { .shift = true }; }
    static constexpr Modifiers alt_only() { return { .alt = true }; }
};

// "ctrl-" or "cmd-": the prefix of keystroke text for the secondary modifier.
std::string_view secondary_modifier_prefix(SecondaryModifier which = platform_secondary_modifier);

// One key press. `key` is the key's name ("enter", "f5", "a", "/", "й"): for keys that
// type, the character of the key without Shift; `key_char` is what the key typed with
// the modifiers that select characters (Shift, AltGr, Caps Lock) when it typed anything.
// A keystroke read from binding text has no `key_char`.
struct Keystroke {
    Modifiers modifiers {};
    std::string key;
    std::optional<std::string> key_char {};

    bool operator==(const Keystroke&) const = default;

    // One keystroke: modifier words then the key name, joined by "-". Modifier words are
    // "ctrl" (or "control"), "alt", "shift", "fn", "secondary", and "cmd", "super" or
    // "win" for the platform key, in any order; "return" is read as "enter" and "equal"
    // as "=".
    static base::Result<Keystroke> parse(std::string_view text, SecondaryModifier secondary = platform_secondary_modifier);

    // Keystrokes separated by white space, to be typed in order; never empty.
    static base::Result<std::vector<Keystroke>> parse_sequence(
        std::string_view text, SecondaryModifier secondary = platform_secondary_modifier);

    // Binding text: "ctrl-alt-shift-cmd-fn-key", only the held modifiers.
    std::string to_string() const;

    // Whether `typed`, a key press, is this keystroke of a binding. A binding may name
    // either the key with its modifiers ("shift-/", "ctrl-shift-a") or the character the
    // key typed, with Shift left out because the character already carries it ("?",
    // "ctrl-?", "A").
    bool matches(const Keystroke& typed) const;
};

std::string to_string(const std::vector<Keystroke>& sequence);

// Whether `key` is one of the names the platforms give to a modifier key pressed alone:
// "shift", "control", "alt", "platform", "function".
bool is_modifier_key_name(std::string_view key);

} // namespace gui
