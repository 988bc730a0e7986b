// A window's session-save bookkeeping: the saved placement it may use, the snapshot of
// what the panes show (to notice a change), the 200 ms debounce of the save after a
// change, the 15 s retry of a failed deadline save, the divider-drag flag and the close
// flags. The window object owns one; the frame and the close path drive it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/state/recovery.hpp"
#include "app/state/window_session.hpp"
#include "base/time.hpp"

namespace app::state {

// A placement read from the database may hold anything: one with a non-finite value or a
// size that is not positive is not used at all.
std::optional<WindowPlacement> sanitize_placement(const std::optional<WindowPlacement>& placement);

// What one pane shows, as far as the session cares.
struct PaneShown {
    bool present { false };
    std::array<std::uint64_t, 3> stamp {};
    std::uint64_t index { 0 };
    float scroll { 0 };
};

// Equal when both are absent, or present with equal stamps, index and scroll offset. Two
// NaN offsets count as equal: otherwise a NaN would mark the session dirty every frame and
// the debounced save would never come.
bool same_shown(const PaneShown& a, const PaneShown& b);

class SessionBookkeeping {
public:
    static constexpr base::Duration debounce = std::chrono::milliseconds(200);

    // Duty: compares with the last snapshot; a difference moves the dirty instant to now.
    void observe_panes(const std::array<PaneShown, 2>& shown, base::Instant now);
    // Something else the session holds changed (the placement, a layout value).
    void mark_dirty(base::Instant now) { m_dirty_since = now; }
    // True once 200 ms passed since the last change; the dirty instant is cleared then.
    bool take_debounced_save(base::Instant now);
    std::optional<base::Instant> dirty_since() const { return m_dirty_since; }

    // The divider between the panes was dragged; saved once the button is up.
    void mark_split_changed() { m_split_changed = true; }
    bool take_split_save(bool mouse_button_held);

    SessionSaveDeadline deadline;
    std::optional<WindowPlacement> placement;
    // Set once the close path saved the session; the window's close request is granted then.
    bool close_approved { false };
    // Set when the window is being removed: handlers stop asking it to redraw.
    bool closed { false };
    // A close request came while a file operation ran: close once its outcome is in.
    bool close_after_operation { false };

private:
    std::array<PaneShown, 2> m_shown {};
    std::optional<base::Instant> m_dirty_since;
    bool m_split_changed { false };
};

} // namespace app::state
