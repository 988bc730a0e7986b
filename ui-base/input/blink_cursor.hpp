// The caret's blink state of one input: on and off phases on a timer while the input has
// focus, a steady caret for 300 ms after each keystroke or caret move, an optional stop
// after an idle time, and stale timers ignored by an epoch. The input state owns one and
// its element reads `visible` when it paints the caret.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/executor.hpp"
#include "gui/forward.hpp"
#include "gui/subscription.hpp"

namespace ui_base::input::blink_cursor {

class BlinkCursor {
public:
    static constexpr gui::Duration hold = std::chrono::milliseconds(300);

    explicit BlinkCursor(gui::Context<BlinkCursor>& cx);

    // Blinks from the on phase.
    void start(gui::Context<BlinkCursor>& cx);
    // Shows the caret and holds it for 300 ms; nothing while stopped.
    void pause(gui::Context<BlinkCursor>& cx);
    // Hides the caret and ends blinking.
    void stop(gui::Context<BlinkCursor>& cx);
    bool visible() const { return m_visible; }
    bool blinking() const { return m_cycle_start.has_value(); }
    std::uint64_t epoch() const { return m_epoch; }
    bool timer_pending() const { return m_task.has_value(); }

private:
    void set_visible(bool visible, gui::Context<BlinkCursor>& cx);
    std::optional<gui::Duration> next_delay(gui::Instant now) const;
    void schedule(gui::Context<BlinkCursor>& cx);
    void tick(std::uint64_t epoch, gui::Context<BlinkCursor>& cx);
    void apply_theme(gui::Context<BlinkCursor>& cx);

    bool m_visible { false };
    bool m_paused { false };
    std::uint64_t m_epoch { 0 };
    std::optional<gui::Instant> m_cycle_start;
    std::optional<gui::Duration> m_interval;
    std::optional<gui::Duration> m_stop_after;
    std::optional<gui::Task<void>> m_task;
    gui::Subscription m_theme_subscription;
};

} // namespace ui_base::input::blink_cursor
