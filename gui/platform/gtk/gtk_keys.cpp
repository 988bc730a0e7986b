/*
 * Works out a key event's name, typed text and modifiers. Function keys are tried first, then the
 * table of named keys, and last the character path, which needs the keyval without Shift: the
 * caller's if given, otherwise one derived from letter case and the US table. The same name table
 * tells which keys are modifiers when one is pressed or released. No state is kept between calls.
 */
#include "gui/platform/gtk/gtk_keys.hpp"

#include <string>

#include <gdk/gdk.h>

#include "base/utf8.hpp"

namespace gui::gtk {

namespace {

struct UsKey {
    char base;
    char shifted;
};

// What the US layout puts on the keys of the main block, by X11 key code.
std::optional<UsKey> us_key(std::uint16_t keycode)
{
    // Only the length of the unshifted string is checked, so both strings of a row must be equally
    // long. Key code 61 is index 10 of the row starting at 51, giving "/" and "?". Codes between
    // the rows match nothing.
    auto row = [&](std::uint16_t first, std::string_view base, std::string_view shifted) -> std::optional<UsKey> {
        if (keycode >= first && keycode < first + base.size())
            return UsKey { base[keycode - first], shifted[keycode - first] };
        return std::nullopt;
    };
    if (auto k = row(10, "1234567890-=", "!@#$%^&*()_+"))
        return k;
    if (auto k = row(24, "qwertyuiop[]", "QWERTYUIOP{}"))
        return k;
    if (auto k = row(38, "asdfghjkl;'`", "ASDFGHJKL:\"~"))
        return k;
    if (auto k = row(51, "\\zxcvbnm,./", "|ZXCVBNM<>?"))
        return k;
    return std::nullopt;
}

std::optional<std::string_view> named_key(std::uint32_t keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return "enter";
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return "tab";
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        return "space";
    case GDK_KEY_BackSpace:
        return "backspace";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return "delete";
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
        return "insert";
    case GDK_KEY_Escape:
        return "escape";
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return "home";
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return "end";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return "pageup";
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return "pagedown";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return "up";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return "down";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return "left";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return "right";
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return "shift";
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return "control";
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
        return "alt";
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
        return "platform";
    default:
        return std::nullopt;
    }
}

// The printable character of a keyval, as UTF-8; none for control characters.
std::optional<std::string> keyval_text(std::uint32_t keyval)
{
    // A keyval without a character gives 0 here. Surrogates and values above 0x10FFFF are refused
    // because UTF-8 cannot encode them.
    char32_t c = gdk_keyval_to_unicode(keyval);
    if (base::utf8::is_control(c) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return std::nullopt;
    std::string out;
    base::utf8::append(out, c);
    return out;
}

// The keyval with Shift and Caps Lock released, worked out without a keymap.
std::uint32_t derive_base_keyval(const GtkKeyInput& input)
{
    // A keyval that differs from its lower or upper form is a letter, and its lower form is the
    // answer. "a" is caught by the second test, so letters never reach the symbol lookup below.
    std::uint32_t lower = gdk_keyval_to_lower(input.keyval);
    if (lower != input.keyval || gdk_keyval_to_upper(input.keyval) != input.keyval)
        return lower;
    // A shifted symbol of the US layout: "?" on the "/" key.
    if ((input.state & GDK_SHIFT_MASK) && !(input.state & GDK_MOD5_MASK)) {
        auto us = us_key(input.hardware_keycode);
        char32_t c = gdk_keyval_to_unicode(input.keyval);
        // The US pair is believed only if the key typed what that layout would type with Shift.
        // "?" on code 61 gives "/"; another symbol there keeps its own keyval.
        if (us && c == static_cast<unsigned char>(us->shifted))
            return gdk_unicode_to_keyval(static_cast<unsigned char>(us->base));
    }
    return input.keyval;
}

} // namespace

Modifiers modifiers_from_gtk_state(std::uint32_t state)
{
    Modifiers m;
    m.control = state & GDK_CONTROL_MASK;
    // Alt may be reported as Mod1 or Meta, and Super below as Mod4 or its own bit, so either bit
    // counts.
    m.alt = state & (GDK_MOD1_MASK | GDK_META_MASK);
    m.shift = state & GDK_SHIFT_MASK;
    m.platform = state & (GDK_MOD4_MASK | GDK_SUPER_MASK);
    return m;
}

Keystroke keystroke_from_gtk(const GtkKeyInput& input)
{
    Keystroke out;
    out.modifiers = modifiers_from_gtk_state(input.state);

    // The function keyvals are consecutive, so F5 is 4 above F1 and becomes "f5". Such keys carry
    // no typed text.
    if (input.keyval >= GDK_KEY_F1 && input.keyval <= GDK_KEY_F35) {
        out.key = "f" + std::to_string(input.keyval - GDK_KEY_F1 + 1);
        return out;
    }
    // Comes before the character path, because space has a printable character and would otherwise
    // be named " ". It is the only named key that types something.
    if (auto name = named_key(input.keyval)) {
        out.key = std::string(*name);
        if (out.key == "space")
            out.key_char = " ";
        return out;
    }

    out.key_char = keyval_text(input.keyval);
    // The event's own string stands in when the keyval has no character. Only its first character
    // is checked for being a control.
    if (!out.key_char && !input.text.empty() && base::utf8::is_valid(input.text)) {
        auto first = base::utf8::decode(input.text, 0);
        if (first && first->code_point >= 0x20 && first->code_point != 0x7F)
            out.key_char = std::string(input.text);
    }

    // Lowercased even when the keymap supplied it, so Shift with "a" gives the key "a" while the
    // typed text stays "A".
    std::uint32_t base = gdk_keyval_to_lower(input.base_keyval ? *input.base_keyval : derive_base_keyval(input));
    auto base_text = keyval_text(base);
    if (!base_text) {
        // A key without a character (media keys, dead keys): its keyval's name.
        const char* name = gdk_keyval_name(input.keyval);
        // A keyval GDK has no name for leaves the key empty.
        out.key = name ? std::string(name) : std::string();
        for (auto& c : out.key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    out.key = *base_text;

    bool shortcut = out.modifiers.control || out.modifiers.alt || out.modifiers.platform;
    // A first byte of 0x80 or more means the name is not ASCII. Ctrl with the Cyrillic letter on
    // code 54 is named "c"; Latin layouts keep their own letters, and so do keys outside the US
    // table.
    if (shortcut && static_cast<unsigned char>(out.key[0]) >= 0x80)
        if (auto us = us_key(input.hardware_keycode))
            out.key = std::string(1, us->base);
    return out;
}

Modifiers modifiers_after_key(const GtkKeyInput& input, KeyTransition transition)
{
    Modifiers m = modifiers_from_gtk_state(input.state);
    bool down = transition == KeyTransition::Press;
    auto name = named_key(input.keyval);
    if (!name)
        return m;
    // Overrides just the bit of the key that moved. Pressing Shift arrives without the Shift bit
    // and sets it; releasing it arrives with the bit and clears it.
    if (*name == "shift")
        m.shift = down;
    else if (*name == "control")
        m.control = down;
    else if (*name == "alt")
        m.alt = down;
    else if (*name == "platform")
        m.platform = down;
    return m;
}

} // namespace gui::gtk
