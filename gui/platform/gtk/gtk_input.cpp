/*
 * Turns GDK's buttons, scroll events, dropped URI lists and text offsets into the framework's own
 * types. Only the scroll translator keeps state: whether a touchpad gesture is open, so its events
 * must arrive in order. The three offset conversions share one walk over the text and differ in
 * when it stops and which count they take from it.
 */
#include "gui/platform/gtk/gtk_input.hpp"

#include <string>

#include <gdk/gdk.h>

#include "base/utf8.hpp"
#include "gui/platform/gtk/gtk_keys.hpp"

namespace gui::gtk {

std::optional<MouseButton> mouse_button_from_gdk(std::uint32_t button)
{
    // X11 uses buttons 4 to 7 for the wheel, which GDK reports as scroll events, so they fall to
    // the default.
    switch (button) {
    case 1:
        return MouseButton::Left;
    case 2:
        return MouseButton::Middle;
    case 3:
        return MouseButton::Right;
    case 8:
        return MouseButton::Back;
    case 9:
        return MouseButton::Forward;
    default:
        return std::nullopt;
    }
}

std::optional<MouseButton> pressed_button_from_gtk_state(std::uint32_t state)
{
    // With several buttons held the order of these tests decides: left, then right, then middle.
    if (state & GDK_BUTTON1_MASK)
        return MouseButton::Left;
    if (state & GDK_BUTTON3_MASK)
        return MouseButton::Right;
    if (state & GDK_BUTTON2_MASK)
        return MouseButton::Middle;
    return std::nullopt;
}

std::optional<ScrollWheelEvent> ScrollTranslator::translate(const GtkScrollInput& input)
{
    ScrollWheelEvent out;
    out.position = input.position;
    out.modifiers = modifiers_from_gtk_state(input.state);

    // Discrete events carry only a direction, so each is worth a fixed number of lines, positive
    // for up and left. They return before the gesture state is touched.
    switch (input.direction) {
    case GDK_SCROLL_UP:
        out.delta = ScrollDelta::lines(0, wheel_lines_per_notch);
        return out;
    case GDK_SCROLL_DOWN:
        out.delta = ScrollDelta::lines(0, -wheel_lines_per_notch);
        return out;
    case GDK_SCROLL_LEFT:
        out.delta = ScrollDelta::lines(wheel_lines_per_notch, 0);
        return out;
    case GDK_SCROLL_RIGHT:
        out.delta = ScrollDelta::lines(-wheel_lines_per_notch, 0);
        return out;
    default:
        break;
    }

    // Smooth: GDK's signs are the opposite of ours.
    auto dx = static_cast<float>(-input.delta_x);
    auto dy = static_cast<float>(-input.delta_y);
    bool precise = input.source == GDK_SOURCE_TOUCHPAD || input.source == GDK_SOURCE_TRACKPOINT
        || input.source == GDK_SOURCE_TOUCHSCREEN;
    // Other sources count as wheels, whose smooth deltas are fractions or multiples of a notch: a
    // delta_y of 0.5 gives minus half a notch's lines.
    if (!precise) {
        if (dx == 0 && dy == 0)
            return std::nullopt;
        out.delta = ScrollDelta::lines(dx * wheel_lines_per_notch, dy * wheel_lines_per_notch);
        return out;
    }
    // Tested before the zero check below, because a stop event moves nothing and would be dropped
    // there, leaving the gesture open.
    if (input.is_stop) {
        // A stop without an open gesture is swallowed, so Ended always follows a Started.
        if (!m_in_gesture)
            return std::nullopt;
        m_in_gesture = false;
        out.touch_phase = TouchPhase::Ended;
        out.delta = ScrollDelta::pixels(px(0), px(0));
        return out;
    }
    if (dx == 0 && dy == 0)
        return std::nullopt;
    out.touch_phase = m_in_gesture ? TouchPhase::Moved : TouchPhase::Started;
    m_in_gesture = true;
    // A delta_y of 1.5 arrives here as -1.5 and becomes -15 pixels.
    out.delta = ScrollDelta::pixels(px(dx * touchpad_pixels_per_unit), px(dy * touchpad_pixels_per_unit));
    return out;
}

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list)
{
    std::vector<std::filesystem::path> out;
    std::size_t i = 0;
    while (i < uri_list.size()) {
        auto end = uri_list.find('\n', i);
        if (end == std::string_view::npos)
            end = uri_list.size();
        auto line = uri_list.substr(i, end - i);
        // For a last line without a newline this steps past the end, which finishes the loop.
        i = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        std::string uri(line);
        // Only file: URIs without a remote host name a local path.
        gchar* host = nullptr;
        gchar* filename = g_filename_from_uri(uri.c_str(), &host, nullptr);
        bool local = filename && (!host || std::string_view(host) == "localhost");
        if (local)
            out.emplace_back(filename);
        g_free(filename);
        g_free(host);
    }
    return out;
}

namespace {

// Walks the text by code points, counting UTF-16 units, until `stop` says so.
template <typename Stop>
std::pair<std::size_t, std::size_t> walk(std::string_view text, Stop stop)
{
    std::size_t bytes = 0, units = 0, chars = 0;
    // The stop test runs only between characters, so a target inside one is passed and the offset
    // after that character returned. In "aé😀" (7 bytes, 4 units, 3 characters) UTF-16 offset 3
    // gives byte 7.
    while (bytes < text.size() && !stop(bytes, units, chars)) {
        auto d = base::utf8::decode(text, bytes);
        // A byte that does not decode counts as one byte and one unit, so the walk still advances.
        std::size_t len = d ? d->length : 1;
        units += d && d->code_point >= 0x10000 ? 2 : 1;
        bytes += len;
        ++chars;
    }
    return { bytes, units };
}

} // namespace

text::Utf16Count utf16_offset_from_chars(std::string_view text, text::CharCount chars)
{
    return text::utf16(walk(text, [&](std::size_t, std::size_t, std::size_t c) { return c >= chars.value; }).second);
}

text::Utf16Count utf16_offset_from_bytes(std::string_view text, text::ByteCount bytes)
{
    return text::utf16(walk(text, [&](std::size_t b, std::size_t, std::size_t) { return b >= bytes.value; }).second);
}

text::ByteCount byte_offset_from_utf16(std::string_view text, text::Utf16Count utf16)
{
    return text::bytes(walk(text, [&](std::size_t, std::size_t u, std::size_t) { return u >= utf16.value; }).first);
}

} // namespace gui::gtk
