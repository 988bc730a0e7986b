/*
 * Turns keystrokes into readable labels and decides which presses the overlay displays and for how
 * long. `KeystrokeOverlay::observe` filters a press through `overlay_keystroke`, stores the result
 * and sets a deadline, and `expire` clears both once that deadline is reached. The overlay knows
 * nothing of dialogs or clocks: the caller passes in the answer of `secret_input` and the current
 * time.
 */
#include "app/commands/keystrokes.hpp"

#include <array>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"

namespace app::commands {

namespace {

constexpr std::array<std::string_view, 15> named_keys { "backspace", "delete", "down", "end", "enter", "escape",
                                                         "home", "insert", "left", "pagedown", "pageup", "right",
                                                         "space", "tab", "up" };

bool is_named_key(std::string_view key)
{
    for (std::string_view name : named_keys)
        if (name == key)
            return true;
    return false;
}

// Two or three characters at most, so `number` stays within 99. "f35" passes, "f36" fails the
// range, and "f0" or "f05" fail on the leading zero.
bool is_function_key(std::string_view key)
{
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f')
        return false;
    int number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return key[1] != '0' && number >= 1 && number <= 35;
}

// Full Unicode upper case of the first character; the rest stays.
std::string capitalise(std::string_view key)
{
    if (key.empty())
        return {};
    // The first character may take several bytes. If it does not decode, a single byte is treated
    // as the first character, so the split always stays inside the key.
    std::size_t first = 1;
    if (auto decoded = base::utf8::decode(key, 0))
        first = decoded->length;
    return panels::to_upper_full(key.substr(0, first)) + std::string(key.substr(first));
}

} // namespace

// Arrows are symbols in every style; Enter, Tab, Backspace and Delete are symbols only with
// `Glyphs` and otherwise reach `capitalise`, which makes "enter" into "Enter". Page Up, Page Down
// and Esc are words in all styles.
std::string key_name_label(std::string_view key, KeyCapStyle style)
{
    const bool glyphs = style == KeyCapStyle::Glyphs;
    if (key == "up")
        return "↑";
    if (key == "down")
        return "↓";
    if (key == "left")
        return "←";
    if (key == "right")
        return "→";
    if (glyphs) {
        if (key == "enter")
            return "↩";
        if (key == "tab")
            return "⇥";
        if (key == "backspace")
            return "⌫";
        if (key == "delete")
            return "⌦";
    }
    if (key == "pageup")
        return "Page Up";
    if (key == "pagedown")
        return "Page Down";
    if (key == "escape")
        return "Esc";
    if (key == "equal" || key == "=")
        return "=";
    return capitalise(key);
}

std::vector<std::string> key_cap_labels(const gui::Keystroke& keystroke, KeyCapStyle style)
{
    const bool glyphs = style == KeyCapStyle::Glyphs;
    const gui::Modifiers& m = keystroke.modifiers;
    std::vector<std::string> out;
    if (m.function)
        out.emplace_back("Fn");
    if (m.control)
        out.emplace_back(glyphs ? "⌃" : "Ctrl");
    if (m.alt)
        out.emplace_back(glyphs ? "⌥" : "Alt");
    if (m.shift)
        out.emplace_back(glyphs ? "⇧" : "Shift");
    if (m.platform)
        out.emplace_back(glyphs ? "⌘" : style == KeyCapStyle::WordsWin ? "Win" : "Super");
    out.push_back(key_name_label(keystroke.key, style));
    return out;
}

std::optional<gui::Keystroke> overlay_keystroke(const gui::Keystroke& pressed, bool completed)
{
    if (!completed || pressed.key.empty())
        return std::nullopt;
    const gui::Modifiers& m = pressed.modifiers;
    const bool modifier_alone = gui::is_modifier_key_name(pressed.key);
    // Alt counts only when the press carries no `key_char`, since Alt combinations that produce a
    // character are typing. Shift alone does not qualify a press: Shift+A stays hidden, but
    // Shift+Enter shows because Enter is a named key.
    const bool shown = is_named_key(pressed.key) || is_function_key(pressed.key) || modifier_alone || m.control
        || m.platform || (m.alt && !pressed.key_char);
    if (!shown)
        return std::nullopt;
    gui::Keystroke out { m, pressed.key, std::nullopt };
    // Only a modifier pressed by itself is renamed; when it is held with another key it stays in
    // `modifiers`.
    if (modifier_alone) {
        if (out.key == "control")
            out.key = "ctrl";
        else if (out.key == "platform")
            out.key = "cmd";
        else if (out.key == "function")
            out.key = "Fn";
    }
    return out;
}

SecretInput secret_input(const SecretInputFacts& f)
{
    return f.create_archive_open || f.unlock_archive_open || f.password_quick_input_open || f.remote_connection_editor_open
        ? SecretInput::Yes
        : SecretInput::No;
}

// A press that is not shown returns early and leaves the previous keystroke and its deadline in
// place.
bool KeystrokeOverlay::observe(const gui::Keystroke& pressed, bool completed, SecretInput secret, gui::Instant now)
{
    if (!on || secret == SecretInput::Yes)
        return false;
    auto keystroke = overlay_keystroke(pressed, completed);
    if (!keystroke)
        return false;
    shown = std::move(*keystroke);
    // Each shown press restarts the time: one at 0 s followed by one at 1 s keeps the overlay
    // until 2.5 s.
    until = now + keystroke_overlay_time;
    return true;
}

bool KeystrokeOverlay::expire(gui::Instant now)
{
    // The deadline itself counts as over, so a timer that fires exactly at `until` clears the
    // keystroke.
    if (!shown || !until || now < *until)
        return false;
    shown.reset();
    until.reset();
    return true;
}

// Clearing in both directions means that switching on never brings back an earlier press.
void KeystrokeOverlay::toggle()
{
    on = !on;
    shown.reset();
    until.reset();
}

} // namespace app::commands
