/*
 * Numbers the presses of a multiple click, and pairs each release with the press stored before it
 * to make a click.
 */
#include "gui/input.hpp"

#include <utility>

namespace gui {

std::uint64_t ClickCounter::press(MouseButton button, Point<Pixels> position, Instant now)
{
    // Distance is measured from the first press, so small shifts can't add up across a long
    // series.
    bool continues = m_count > 0 && button == m_button && now - m_last <= m_interval
        && (position.x - m_origin.x).abs() <= m_distance && (position.y - m_origin.y).abs() <= m_distance;
    if (continues) {
        ++m_count;
    } else {
        m_count = 1;
        m_button = button;
        m_origin = position;
    }
    m_last = now;
    return m_count;
}

std::optional<ClickEvent> ClickRecognizer::mouse_up(const MouseUpEvent& event, bool over_element)
{
    // Taken out whatever the outcome, so one press yields at most one click.
    auto down = std::exchange(m_down, std::nullopt);
    if (!down || !over_element || down->button != event.button)
        return std::nullopt;
    return ClickEvent { ClickEvent::Source::Mouse, *down, event };
}

} // namespace gui
