#include "gui/input.hpp"

namespace gui {

std::uint64_t ClickCounter::press(MouseButton button, Point<Pixels> position, Instant now)
{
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

} // namespace gui
