// Simulated input of TestWindow: events go through the native window's input callback,
// as the GTK platform's would.
#include <string_view>

#include "base/fatal.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace gui {

namespace {

// The character a key of binding text types, as a US layout would type it.
std::optional<std::string> typed_character(const Keystroke& k)
{
    // Only shift is looked at, so ctrl-a still yields "a" here; TestPlatformWindow::simulate_input
    // is what keeps command presses away from the text field.
    if (k.key == "space")
        return " ";
    // A name of several bytes types something only when its first byte is outside ASCII: "é" types
    // itself, while "enter" types nothing. An empty key types nothing either, and the size test
    // comes first so that k.key[0] is read only for longer names.
    if (k.key.size() != 1)
        return k.key.size() > 1 && static_cast<unsigned char>(k.key[0]) >= 0x80 ? std::optional(k.key) : std::nullopt;
    char c = k.key[0];
    if (!k.modifiers.shift)
        return std::string(1, c);
    if (c >= 'a' && c <= 'z')
        return std::string(1, static_cast<char>(c - 'a' + 'A'));
    // The two strings pair up by position and must keep the same length and order: ';' is at index
    // 14 in `base`, and index 14 of `shifted` is ':'. A character missing from `base` is typed
    // unchanged.
    constexpr std::string_view base = "1234567890-=[];'`\\,./";
    constexpr std::string_view shifted = "!@#$%^&*()_+{}:\"~|<>?";
    auto at = base.find(c);
    return std::string(1, at == std::string_view::npos ? c : shifted[at]);
}

} // namespace

// Sends the press alone, without a key-up; simulate_keystrokes adds the release. The event holds
// its own copy of the keystroke, so filling in the character leaves the caller's untouched, and a
// key_char the caller already set is kept.
void TestWindow::simulate_key_down(const Keystroke& keystroke, bool held) const
{
    KeyDownEvent event { keystroke, held };
    if (!event.keystroke.key_char)
        event.keystroke.key_char = typed_character(keystroke);
    platform_window().simulate_input(event);
    m_cx->run_until_parked();
}

void TestWindow::simulate_keystrokes(std::string_view keystrokes) const
{
    auto sequence = Keystroke::parse_sequence(keystrokes, m_cx->platform().secondary_modifier());
    if (!sequence)
        base::fatal("simulated keystrokes do not parse", sequence.error().message());
    for (const auto& k : *sequence) {
        simulate_key_down(k);
        // The press may have closed the window, and then there is no native window to take the
        // key-up. The rest of the sequence is dropped without an error.
        if (!is_open())
            return;
        platform_window().simulate_input(KeyUpEvent { k });
        m_cx->run_until_parked();
    }
}

// Puts the text into the current input handler directly, so no key events are sent and key
// bindings play no part. Without a handler the text is silently dropped.
void TestWindow::simulate_input(std::string_view text) const
{
    if (auto* handler = platform_window().input_handler())
        (void)m_handle.update(m_cx->app(), [&](Window&, App&) { handler->replace_text_in_range(std::nullopt, text); });
    m_cx->run_until_parked();
}

void TestWindow::simulate_modifiers_changed(Modifiers modifiers) const { simulate_event(ModifiersChangedEvent { modifiers }); }

void TestWindow::simulate_mouse_move(Point<Pixels> position, std::optional<MouseButton> pressed, Modifiers modifiers) const
{
    simulate_event(MouseMoveEvent { position, pressed, modifiers });
}

void TestWindow::simulate_mouse_down(Point<Pixels> position, MouseButton button, Modifiers modifiers, std::uint64_t count) const
{
    simulate_event(MouseDownEvent { button, position, modifiers, count });
}

void TestWindow::simulate_mouse_up(Point<Pixels> position, MouseButton button, Modifiers modifiers, std::uint64_t count) const
{
    simulate_event(MouseUpEvent { button, position, modifiers, count });
}

void TestWindow::simulate_click(Point<Pixels> position, MouseButton button, Modifiers modifiers, std::uint64_t count) const
{
    // The pointer arrives with no button pressed before the press is sent. `count` is only passed
    // on: a count of 2 sends one down and up pair marked 2, not two clicks.
    simulate_mouse_move(position, std::nullopt, modifiers);
    simulate_mouse_down(position, button, modifiers, count);
    simulate_mouse_up(position, button, modifiers, count);
}

void TestWindow::simulate_drag(Point<Pixels> from, Point<Pixels> to, int steps, Modifiers modifiers) const
{
    simulate_mouse_move(from, std::nullopt, modifiers);
    simulate_mouse_down(from, MouseButton::Left, modifiers);
    // At least one step keeps the division below from being by zero and makes sure a move to `to`
    // comes before the release.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        // Positions are evenly spaced and leave out `from`, which has already been sent: from x 0
        // to 100 in 4 steps gives 25, 50, 75 and 100.
        Point<Pixels> at { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t };
        simulate_mouse_move(at, MouseButton::Left, modifiers);
    }
    simulate_mouse_up(to, MouseButton::Left, modifiers);
}

void TestWindow::simulate_scroll(
    Point<Pixels> position, ScrollDelta delta, TouchPhase phase, bool momentum, Modifiers modifiers) const
{
    simulate_event(ScrollWheelEvent { position, delta, modifiers, phase, momentum });
}

// Returns what the window answered to the event itself, taken before the follow-up work runs. By
// the time it returns, queued work and requested frames are done, so a test can check the result
// at once.
bool TestWindow::simulate_event(const PlatformInput& event) const
{
    bool handled = platform_window().simulate_input(event);
    m_cx->run_until_parked();
    return handled;
}

} // namespace gui
