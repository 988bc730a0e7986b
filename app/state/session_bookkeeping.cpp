/*
 * Decides when a window's session is due for saving, from pane snapshots and instants that the
 * caller passes in; no clock is read here. Each take_ call hands out a pending save once and
 * forgets it, so the caller must act on a true answer.
 */
#include "app/state/session_bookkeeping.hpp"

#include <cmath>

namespace app::state {

std::optional<WindowPlacement> sanitize_placement(const std::optional<WindowPlacement>& placement)
{
    if (!placement)
        return std::nullopt;
    const WindowPlacement& p = *placement;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.width) || !std::isfinite(p.height))
        return std::nullopt;
    if (p.width <= 0 || p.height <= 0)
        return std::nullopt;
    return p;
}

bool same_shown(const PaneShown& a, const PaneShown& b)
{
    if (a.present != b.present)
        return false;
    if (!a.present)
        return true;
    bool same_scroll = a.scroll == b.scroll || (std::isnan(a.scroll) && std::isnan(b.scroll));
    return a.stamp == b.stamp && a.index == b.index && same_scroll;
}

void SessionBookkeeping::observe_panes(const std::array<PaneShown, 2>& shown, base::Instant now)
{
    if (same_shown(shown[0], m_shown[0]) && same_shown(shown[1], m_shown[1]))
        return;
    m_shown = shown;
    // Every new difference restarts the wait: changes at 0 ms and 150 ms give a save at 350 ms at
    // the earliest.
    m_dirty_since = now;
}

bool SessionBookkeeping::take_debounced_save(base::Instant now)
{
    if (!m_dirty_since || now - *m_dirty_since < debounce)
        return false;
    m_dirty_since.reset();
    return true;
}

bool SessionBookkeeping::take_split_save(bool mouse_button_held)
{
    if (!m_split_changed || mouse_button_held)
        return false;
    m_split_changed = false;
    return true;
}

} // namespace app::state
