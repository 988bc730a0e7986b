/*
 * Turns a keystroke into readable text and draws it either plain or on a small key cap.
 * from_binding picks the keystroke, the setters adjust a temporary Kbd, and render consumes it,
 * taking its text from format_keystroke, so the drawn label and the plain string agree.
 */
#include "ui-components/kbd.hpp"

#include <array>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/keymap.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

namespace {

// Looks the name up in the table first, which gives "pagedown" its space; otherwise only the first
// character is raised, so "f5" becomes "F5" and "tab" becomes "Tab".
std::string key_display_name(const std::string& key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> names { {
        { "ctrl", "Ctrl" },
        { "alt", "Alt" },
        { "shift", "Shift" },
        { "cmd", "Win" },
        { "backspace", "Backspace" },
        { "delete", "Delete" },
        { "escape", "Esc" },
        { "enter", "Enter" },
        { "pagedown", "Page Down" },
        { "pageup", "Page Up" },
        { "left", "Left" },
        { "right", "Right" },
        { "up", "Up" },
        { "down", "Down" },
    } };
    for (auto [name, shown] : names)
        if (key == name)
            return std::string(shown);
    if (key.empty())
        return {};
    if (key.size() == 1) {
        char c = key[0];
        return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // The first character upper-cased in full (ß becomes SS), the rest as it is.
    icu::UnicodeString whole = icu::UnicodeString::fromUTF8(key);
    // Moves by a whole code point, so a first character stored as a surrogate pair is not cut in
    // half.
    int32_t first_end = whole.moveIndex32(0, 1);
    icu::UnicodeString first(whole, 0, first_end);
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    icu::UnicodeString(whole, first_end).toUTF8String(out);
    return out;
}

} // namespace

std::string Kbd::format_keystroke(const gui::Keystroke& keystroke)
{
    // Control, shift and the key "p" build "Ctrl", "Ctrl+Shift", then "Ctrl+Shift+P"; with no
    // modifier the key stands alone, without a plus.
    std::string out;
    auto part = [&](std::string_view p) {
        if (!out.empty())
            out += '+';
        out += p;
    };
    const gui::Modifiers& m = keystroke.modifiers;
    if (m.control)
        part("Ctrl");
    if (m.alt)
        part("Alt");
    if (m.shift)
        part("Shift");
    if (m.platform)
        part("Win");
    std::string key = key_display_name(keystroke.key);
    // An empty key name still joins, so "Ctrl+" shows that something follows.
    if (!out.empty())
        out += '+';
    out += key;
    return out;
}

std::optional<Kbd> Kbd::from_binding(const gui::KeyBinding& binding)
{
    // front() on an empty vector is undefined, so this test has to come first. Later keystrokes of
    // a sequence are not part of the label.
    if (binding.keystrokes.empty())
        return std::nullopt;
    return Kbd(binding.keystrokes.front());
}

// Returns the same object as an rvalue, so calls chain on a temporary; the reference must not
// outlive that expression.
Kbd&& Kbd::appearance(KbdAppearance appearance) &&
{
    m_appearance = appearance;
    return std::move(*this);
}

Kbd&& Kbd::outline(bool outline) &&
{
    m_outline = outline;
    return std::move(*this);
}

gui::AnyElement Kbd::render(gui::Window&, gui::App& app) &&
{
    std::string label = format_keystroke(m_keystroke);
    // Bare text returns before any styling, so the outline and m_style affect the key cap alone.
    if (m_appearance == KbdAppearance::Bare)
        return gui::AnyElement(gui::text(std::move(label)));
    const auto& theme = theme::Theme::global(app);
    using theme::ColorSlot;
    gui::Div cap = gui::div();
    cap.text_color(theme.color(ColorSlot::MutedForeground)).bg(theme.fill(ColorSlot::MutedBackground).background);
    if (m_outline)
        cap.border().border_color(theme.color(ColorSlot::Border)).bg(theme.fill(ColorSlot::Background).background);
    cap.padding_y(gui::rems(0.125f))
        .padding_x(gui::rems(0.25f))
        .min_w(gui::rems(1.25f))
        .text_center()
        .rounded(gui::px(theme.radius / 2))
        .line_height(gui::relative(1))
        .text_size(gui::rems(0.75f))
        .flex_shrink_0();
    // Applied last, so the caller's style overrides the defaults above.
    cap.style().refine(m_style);
    return gui::AnyElement(std::move(cap).child(std::move(label)));
}

} // namespace ui_components
