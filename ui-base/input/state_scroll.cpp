// The input's layout and scroll routines: the per-frame display-map update, position
// conversions between text and display, the clamped scroll offset kept at double
// precision beside the handle, and wheel scrolling with elastic ends.
#include <cmath>
#include <limits>

#include "gui/window.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

using ::text::RopeExt;

// Brings the display map up to date for a frame: font, tab size and wrap width first, then the
// text, then the token widths. Returns how far the elastic scroll currently displaces the content.
template <typename M>
float InputBaseState<M>::prepare_layout(const gui::FontDescriptor& font, float font_size, gui::Window& window)
{
    auto& ts = window.text_system();
    m_view.display_map.set_font(font, font_size, ts);
    // The wrap width is passed on only once a visible width is known; until then, and with soft
    // wrap off, there is none.
    m_view.display_map.set_tab_size(tab_settings().tab_size, ts);
    if constexpr (M::multi_line)
        m_view.display_map.set_wrap_width(m_view.soft_wrap && m_view.visible_size.width.value > 0 ? std::optional(m_view.visible_size.width.value) : std::nullopt, ts);
    // A masked input wraps its bullets, which it builds again after every change.
    if (m_masked)
        m_view.display_map.sync(Rope(mask_bullets(rope().char_len().value)), text_version(), ts);
    else if (!m_view.display_map.wrapped())
        m_view.display_map.ensure_wrapped(rope(), text_version(), ts);
    else
        m_view.display_map.sync(rope(), text_version(), ts);
    if constexpr (M::editor) {
        // Inline tokens take the room of their chips: the label in the text font between the
        // chip's padding and border, measured once per label and font.
        std::vector<display_map::TokenWidth> widths;
        if (!m_masked && m_mask.is_none() && m_inline_tokens && !m_inline_tokens->empty()) {
            auto& data = m_mode_data;
            std::pair<std::string, float> key { font.family, font_size };
            // Cached widths hold for one font family and size only, so a change of either empties
            // the cache.
            if (data.chip_width_font != key) {
                data.chip_widths.clear();
                data.chip_width_font = key;
            }
            // With a rem size of 16 this adds 2 * 0.25 * 16 + 2 = 10 pixels to each label.
            float frame = 2 * 0.25f * window.rem_size().value + 2;
            for (const auto& token : *m_inline_tokens) {
                const std::string& label = token.identity[2];
                auto it = data.chip_widths.find(label);
                if (it == data.chip_widths.end()) {
                    gui::TextRun run { ::text::bytes(label.size()), font };
                    float w = ts.shape_line(label, gui::px(font_size), std::span(&run, 1))->width.value + frame;
                    it = data.chip_widths.emplace(label, w).first;
                }
                widths.push_back({ token.start.value, token.end.value, it->second });
            }
        }
        // The map gets the widths only when they differ from its own, so an unchanged frame does
        // not set them again. An empty list clears the widths of tokens that are gone.
        if (widths != m_view.display_map.token_widths())
            m_view.display_map.set_token_widths(std::move(widths), ts);
    }

    gui::App& app = window.app();
    // With reduced motion a running spring is dropped at once; otherwise further frames are
    // requested for as long as the step reports that it needs them.
    if (app.reduced_motion()) {
        m_view.overscroll.reset();
    } else if (m_view.overscroll.step(app.now())) {
        window.request_animation_frame();
    }
    return m_view.overscroll.overscroll.displacement();
}

// In a masked input each character shows as a three-byte bullet. In "aé" the offset 3 lies behind
// two characters and so becomes display offset 6.
template <typename M>
display_map::DisplayPoint InputBaseState<M>::display_point_for_offset(ByteCount offset, ByteCount column_delta) const
{
    if (m_masked)
        offset = ByteCount(3 * rope().offset_to_chars(std::min(offset, rope().len())).value);
    return m_view.display_map.offset_to_display_point(offset, column_delta);
}

// An index at or past the last character gives the end of the text, so callers need not check the
// range.
template <typename M>
ByteCount InputBaseState<M>::offset_of_char_index(std::uint64_t n) const
{
    if (n >= rope().char_len().value)
        return rope().len();
    return rope().chars_to_offset(::text::CharCount(n));
}

// The reverse of the masked conversion: display offset 6 is character 2, and so is 7, as the
// division rounds down to the start of a bullet.
template <typename M>
ByteCount InputBaseState<M>::text_offset_for_display_offset(ByteCount offset) const
{
    if (m_masked)
        return offset_of_char_index(offset.value / 3);
    return std::min(offset, rope().len());
}

// The height is kept a second time as a double because a float loses fractions of a pixel in very
// tall content.
template <typename M>
void InputBaseState<M>::set_content_size(gui::Size<gui::Pixels> size, double precise_height)
{
    m_view.content_size = size;
    m_view.content_height_precise = precise_height;
}

template <typename M>
double InputBaseState<M>::scroll_y() const
{
    // If the handle no longer equals the value last written to it, something else has moved it,
    // and its position wins over the precise one.
    if (m_view.scroll_offset.y.value != m_view.scroll_y_stored)
        return m_view.scroll_offset.y.value;
    return m_view.scroll_y_precise;
}

template <typename M>
void InputBaseState<M>::set_scroll_offset(Cx& cx, float x, double y)
{
    // Offsets run from zero down to the negative overflow. A visible height of 100 with 250 of
    // content allows -150 to 0; with 60 of content only 0 is left.
    double content_height = m_view.content_height_precise > 0 ? m_view.content_height_precise : m_view.content_size.height.value;
    if constexpr (M::multi_line)
        y = ui_base::clamp(y, std::min(static_cast<double>(m_view.visible_size.height.value) - content_height, 0.0), 0.0);
    else
        y = 0;
    // A right-to-left input keeps one pixel of play, and one more than its overflow.
    float e = m_view.right_to_left ? -1.0f : 0.0f;
    x = ui_base::clamp(x, ui_base::total_min(m_view.visible_size.width.value - m_view.content_size.width.value + e, e), 0.0f);

    gui::Point<gui::Pixels> handle = m_view.scroll_offset;
    // Both stored values are replaced before the comparison, so the precise position is kept even
    // when the function returns early.
    double previous = std::exchange(m_view.scroll_y_precise, y);
    float mirror = static_cast<float>(y);
    float previous_mirror = std::exchange(m_view.scroll_y_stored, mirror);
    // An offset that is unchanged in all its forms asks for no redraw.
    if (handle.x.value == x && std::fabs(previous - y) <= std::numeric_limits<double>::epsilon() && previous_mirror == mirror
        && handle.y.value == mirror)
        return;
    // A vertical step too small for the float leaves the handle as it is, but still notifies.
    if (handle.x.value != x || handle.y.value != mirror)
        m_view.scroll_offset = { gui::px(x), gui::px(mirror) };
    cx.notify();
}

// Returns the distance really scrolled after clamping: from -145 with a limit of -150, a step of
// -20 gives -5. The sideways part comes from wheel_dx, which scroll_wheel sets.
template <typename M>
float InputBaseState<M>::scroll_by(float dy, Cx& cx)
{
    double y0 = scroll_y();
    set_scroll_offset(cx, m_view.scroll_offset.x.value + m_view.wheel_dx, y0 + dy);
    return static_cast<float>(m_view.scroll_y_precise - y0);
}

// All three values are cleared together; otherwise scroll_y would take the difference for a move
// of the handle.
template <typename M>
void InputBaseState<M>::reset_scroll()
{
    m_view.scroll_offset = {};
    m_view.scroll_y_precise = 0;
    m_view.scroll_y_stored = 0;
}

// Says whether the content overflows along the wheel's main direction. The current position is not
// considered, so an input already scrolled to its end still claims the event.
template <typename M>
bool InputBaseState<M>::claims_wheel(const gui::ScrollWheelEvent& event, float line_height) const
{
    auto delta = event.delta.to_pixels(gui::px(line_height));
    if (!m_view.last_layout)
        return false;
    const auto& bounds = m_view.last_layout->bounds;
    if (std::fabs(delta.x.value) > std::fabs(delta.y.value))
        return m_view.content_size.width > bounds.size.width;
    if constexpr (!M::multi_line)
        return false;
    double content_height = m_view.content_height_precise > 0 ? m_view.content_height_precise : m_view.content_size.height.value;
    return content_height > bounds.size.height.value;
}

template <typename M>
bool InputBaseState<M>::scroll_wheel(const gui::ScrollWheelEvent& event, gui::Window& window, Cx& cx)
{
    auto delta = event.delta.to_pixels(window.line_height());
    float dx = delta.x.value, dy = delta.y.value;
    auto handle_before = m_view.scroll_offset;
    double y_before = m_view.scroll_y_precise;
    float displaced_before = m_view.overscroll.overscroll.displacement();
    gui::Instant t = window.app().now();
    if (std::fabs(dx) > std::fabs(dy) || !M::multi_line) {
        // Sideways; a single-line input never scrolls vertically.
        m_view.overscroll.note_input_phase(event.touch_phase, t);
        set_scroll_offset(cx, m_view.scroll_offset.x.value + dx, scroll_y());
    } else {
        // Kept in a field because the distance callback below carries only the vertical part. It
        // is cleared afterwards so that other calls of scroll_by do not move sideways.
        m_view.wheel_dx = dx;
        // Only deltas in pixels get elastic ends, and only while motion is not reduced.
        bool elastic = !window.app().reduced_motion() && event.delta.unit == gui::ScrollDelta::Unit::Pixels;
        if (!elastic) {
            // A mouse wheel scrolls hard to the ends.
            m_view.overscroll.reset();
            scroll_by(dy, cx);
        } else {
            // The callback returns what the clamp let through, so the overscroll can tell a full
            // step from one that met the end.
            m_view.overscroll.drive(dy, event.touch_phase, m_view.visible_size.height.value, t, [&](float d) { return scroll_by(d, cx); });
        }
        m_view.wheel_dx = 0;
    }
    // The handle may stay the same while the precise position moves, so both are compared; up to
    // 0.01 pixels does not count as movement.
    bool moved = m_view.scroll_offset != handle_before || std::fabs(m_view.scroll_y_precise - y_before) > 0.01;
    bool changed = moved || m_view.overscroll.overscroll.displacement() != displaced_before;
    if (moved)
        cx.notify();
    // A release leaves the displacement where it was but starts the spring: the frames
    // that step it must come.
    if (changed || m_view.overscroll.overscroll.is_displaced())
        window.refresh();
    // True if the position or the elastic displacement changed. A spring that has only just been
    // started refreshes the window but does not count.
    return changed;
}

template <typename M>
void InputBaseState<M>::set_right_to_left(bool rtl, Cx& cx)
{
    // Only single-line inputs lay out right to left; text areas keep the flag clear.
    if constexpr (M::multi_line)
        rtl = false;
    // The new value is stored in any case, and a redraw is asked for only if it differs from the
    // old one. The setters below work the same way.
    if (std::exchange(m_view.right_to_left, rtl) != rtl)
        cx.notify();
}

// Takes effect in the next prepare_layout, which derives the wrap width from this flag.
template <typename M>
void InputBaseState<M>::set_soft_wrap(bool wrap, Cx& cx)
{
    if (std::exchange(m_view.soft_wrap, wrap) != wrap)
        cx.notify();
}

template <typename M>
void InputBaseState<M>::set_scrollbar_left(bool left, Cx& cx)
{
    if (std::exchange(m_view.scrollbar_left, left) != left)
        cx.notify();
}

// These provide the layout and scroll members for the three kinds; another kind would need its own
// line here.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
