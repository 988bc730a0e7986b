// Input events as the platforms deliver them to a window (mouse, wheel, touch, long press,
// keys, modifier changes, external file drops), and the text-input contract that a focused
// text view offers to the platform's input method. The platforms produce these records;
// the window's dispatch and the elements' listeners consume them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/keystroke.hpp"
#include "gui/time.hpp"
#include "text/units.hpp"

namespace gui {

// `Left` is the primary button.
enum class MouseButton { Left, Right, Middle, Back, Forward };

struct MouseDownEvent {
    MouseButton button { MouseButton::Left };
    Point<Pixels> position {};
    Modifiers modifiers {};
    std::uint64_t click_count { 1 }; // 2 for the second press of a double click, and so on
};

struct MouseUpEvent {
    MouseButton button { MouseButton::Left };
    Point<Pixels> position {};
    Modifiers modifiers {};
    std::uint64_t click_count { 1 };
};

struct MouseMoveEvent {
    Point<Pixels> position {};
    std::optional<MouseButton> pressed_button {};
    Modifiers modifiers {};

    bool dragging() const { return pressed_button == MouseButton::Left; }
};

// Counts the presses of a multiple click, for platforms that report at most double and
// triple presses (GTK 3): a press continues the click when it comes with the same
// button, soon enough after the previous press and close to where the click began.
class ClickCounter {
public:
    explicit ClickCounter(Duration interval = std::chrono::milliseconds(400), Pixels distance = px(5))
        : m_interval(interval)
        , m_distance(distance)
    {
    }

    // The click count of this press: 1, 2, 3, 4 and on.
    std::uint64_t press(MouseButton button, Point<Pixels> position, Instant now);
    // A press elsewhere (another window, the keyboard) breaks the click.
    void reset() { m_count = 0; }

private:
    Duration m_interval;
    Pixels m_distance;
    std::uint64_t m_count { 0 };
    MouseButton m_button { MouseButton::Left };
    Point<Pixels> m_origin {};
    Instant m_last {};
};

// A click: a press and a release of one button on one element; or a keyboard press that
// activates the element (Enter, Space), which counts as a single click; or a click made by
// code, with no position or button.
struct ClickEvent {
    enum class Source { Mouse, Keyboard, Default };
    Source source { Source::Default };
    MouseDownEvent down {};
    MouseUpEvent up {};
    Bounds<Pixels> bounds {};          // the element, for keyboard clicks
    std::optional<Keystroke> keystroke {}; // the key of a keyboard click

    static ClickEvent keyboard(Bounds<Pixels> element_bounds, Keystroke key)
    {
        return { Source::Keyboard, {}, {}, element_bounds, std::move(key) };
    }
    bool is_keyboard() const { return source == Source::Keyboard; }
    std::uint64_t click_count() const { return source == Source::Mouse ? up.click_count : 1; }
    Modifiers modifiers() const { return source == Source::Mouse ? up.modifiers : Modifiers {}; }
    Point<Pixels> position() const { return source == Source::Mouse ? up.position : bounds.center(); }
    // Mouse only: both the press and the release were with this button.
    bool is_button(MouseButton button) const
    {
        return source == Source::Mouse && down.button == button && up.button == button;
    }
};

// Turns presses and releases over one element into clicks: the release must come with
// the button of the press, over the element.
class ClickRecognizer {
public:
    void mouse_down(const MouseDownEvent& event) { m_down = event; }
    std::optional<ClickEvent> mouse_up(const MouseUpEvent& event, bool over_element);
    void cancel() { m_down.reset(); }
    bool pressed() const { return m_down.has_value(); }

private:
    std::optional<MouseDownEvent> m_down;
};

// The pointer left the window.
struct MouseExitEvent {
    Point<Pixels> position {};
    std::optional<MouseButton> pressed_button {};
    Modifiers modifiers {};
};

// Phase of a touch contact, and of the finger gesture a smooth wheel event belongs to.
enum class TouchPhase { Started, Moved, Ended, Cancelled };

// A wheel delta keeps its unit: discrete wheels give lines, touchpads pixels. Positive
// values scroll towards the start: wheel up or fingers moving down give a positive y.
struct ScrollDelta {
    enum class Unit { Pixels, Lines };
    Unit unit { Unit::Pixels };
    float x { 0 };
    float y { 0 };

    static constexpr ScrollDelta pixels(Pixels dx, Pixels dy) { return { Unit::Pixels, dx.value, dy.value }; }
    static constexpr ScrollDelta lines(float dx, float dy) { return { Unit::Lines, dx, dy }; }

    constexpr bool operator==(const ScrollDelta&) const = default;
    constexpr bool is_zero() const { return x == 0 && y == 0; }
    // Lines count `line_height` each.
    constexpr Point<Pixels> to_pixels(Pixels line_height) const
    {
        return unit == Unit::Pixels ? Point<Pixels> { Pixels(x), Pixels(y) }
                                    : Point<Pixels> { line_height * x, line_height * y };
    }
};

// How far one notch of a mouse wheel scrolls: one line is sluggish across long lists.
inline constexpr float wheel_lines_per_notch = 3;

struct ScrollWheelEvent {
    Point<Pixels> position {};
    ScrollDelta delta {};
    Modifiers modifiers {};
    TouchPhase touch_phase { TouchPhase::Moved };
    bool momentum { false }; // the event belongs to the coasting after the fingers left
};

// One contact of a touch screen; `sequence` tells simultaneous contacts apart.
struct TouchEvent {
    std::uint64_t sequence { 0 };
    TouchPhase phase { TouchPhase::Started };
    Point<Pixels> start_position {};
    Point<Pixels> position {};
    Modifiers modifiers {};
};

enum class GesturePhase { Began, Changed, Ended, Cancelled };

struct LongPressEvent {
    GesturePhase phase { GesturePhase::Began };
    Point<Pixels> press_position {};
    Point<Pixels> position {};
};

// A pointer drag recognised as a gesture (press, movement past the threshold, release).
struct DragGestureEvent {
    GesturePhase phase { GesturePhase::Began };
    Point<Pixels> start_position {};
    Point<Pixels> position {};
};

struct KeyDownEvent {
    Keystroke keystroke {};
    bool is_held { false }; // an automatic repeat of a key held down
};

struct KeyUpEvent {
    Keystroke keystroke {};
};

struct ModifiersChangedEvent {
    Modifiers modifiers {};
};

// Files dragged in from another program. The paths arrive with `Entered`; later phases
// refer to the same drag.
struct FileDropEvent {
    enum class Phase { Entered, Moved, Dropped, Exited };
    Phase phase { Phase::Entered };
    Point<Pixels> position {};
    std::vector<std::filesystem::path> paths {};
    Modifiers modifiers {};
};

using PlatformInput = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
    TouchEvent, LongPressEvent, DragGestureEvent, KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, FileDropEvent>;

// A range in UTF-16 code units, the unit of the platforms' input methods.
struct Utf16Range {
    text::Utf16Count start {};
    text::Utf16Count end {};

    constexpr bool operator==(const Utf16Range&) const = default;
    constexpr text::Utf16Count length() const { return end - start; }
    constexpr bool is_empty() const { return start == end; }
};

struct Utf16Selection {
    Utf16Range range {};
    bool reversed { false }; // the caret is at `range.start`
    constexpr bool operator==(const Utf16Selection&) const = default;
};

enum class InputPurpose { FreeForm, Password, Number, Email, Url, Phone, Terminal };

struct TextInputHints {
    InputPurpose purpose { InputPurpose::FreeForm };
    bool multiline { false };
    constexpr bool operator==(const TextInputHints&) const = default;
};

// What a focused text view offers to the input method. Ranges and indexes are UTF-16
// code units into the view's whole text; `range` none means the current marked range, or
// the selection when nothing is marked. A text view registers one for the next frame
// while it paints; the platform calls it between frames.
class InputHandler {
public:
    virtual ~InputHandler() = default;

    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    virtual void set_selected_text_range(Utf16Range range) = 0;
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    // The text of `range`, clamped to the text and to character boundaries; the range
    // actually used is written to `adjusted`.
    virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range& adjusted) = 0;
    virtual text::Utf16Count text_length() = 0;
    // Committed text from the input method.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
    // Preedit text: replaces `range` with `text` and marks it; `selected`, relative to
    // the new text, is where the input method places the caret or its selection.
    virtual void replace_and_mark_text_in_range(
        std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected)
        = 0;
    virtual void unmark_text() = 0;
    // Window coordinates of `range`, for the candidate window.
    virtual std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range range) = 0;
    virtual std::optional<text::Utf16Count> character_index_for_point(Point<Pixels> point) = 0;
    // Whether the view takes text now (false while it is read-only or disabled).
    virtual bool accepts_text_input() { return true; }
    virtual TextInputHints hints() { return {}; }
};

} // namespace gui
