// Translation of GDK pointer, wheel and drop data into the framework's input records:
// button numbers, smooth and discrete scrolling with synthesised phases, "text/uri-list"
// payloads, and the character, byte and UTF-16 offsets GtkIMContext and InputHandler
// disagree on. Pure functions, testable without a display; GtkPlatform's event handlers
// feed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/input.hpp"

namespace gui::gtk {

// 1 left, 2 middle, 3 right, 8 back, 9 forward; none for the others.
std::optional<MouseButton> mouse_button_from_gdk(std::uint32_t button);
// The button held during a motion, from the event's state; the primary one first.
std::optional<MouseButton> pressed_button_from_gtk_state(std::uint32_t state);

struct GtkScrollInput {
    int direction { 0 };      // GdkScrollDirection
    double delta_x { 0 };     // for GDK_SCROLL_SMOOTH, positive to the right
    double delta_y { 0 };     // positive downwards
    bool is_stop { false };   // gdk_event_is_scroll_stop_event
    int source { 0 };         // GdkInputSource of the source device
    std::uint32_t state { 0 };
    Point<Pixels> position {};
};

// Smooth touchpad deltas of GTK 3 come in units of about ten pixels.
constexpr float touchpad_pixels_per_unit = 10;

// Wheels give lines in the phase Moved; touchpads give pixels, Started with the first event
// of a gesture and Ended with GDK's stop event. Events that move nothing give none.
class ScrollTranslator {
public:
    std::optional<ScrollWheelEvent> translate(const GtkScrollInput& input);

private:
    bool m_in_gesture { false };
};

// The local paths of a "text/uri-list" payload, in order. Comment lines and URIs that
// name no local file are left out.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view uri_list);

// Offsets into valid UTF-8 text; positions past the end clamp to it, and a UTF-16 offset
// inside a surrogate pair moves to the end of its character.
text::Utf16Count utf16_offset_from_chars(std::string_view text, text::CharCount chars);
text::Utf16Count utf16_offset_from_bytes(std::string_view text, text::ByteCount bytes);
text::ByteCount byte_offset_from_utf16(std::string_view text, text::Utf16Count utf16);

} // namespace gui::gtk
