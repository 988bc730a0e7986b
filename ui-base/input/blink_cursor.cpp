/*
 * Drives the caret with one timer at a time: schedule waits for the time next_delay gives, and
 * tick flips the caret and schedules again. Starting, pausing, stopping or a changed theme setting
 * raises the epoch, so a timer from before finds a different number and does nothing.
 */
#include "ui-base/input/blink_cursor.hpp"

#include "gui/context.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::input::blink_cursor {

namespace {

struct BlinkSettings {
    std::optional<gui::Duration> interval;
    std::optional<gui::Duration> stop_after;
};

// Without a theme interval the caret blinks every 500 ms and the theme's stop time is ignored. A
// zero interval means a steady caret.
BlinkSettings read_settings(const gui::App& app)
{
    const auto* theme = app.try_get<theme::Theme>();
    if (!theme || !theme->caret_blink_interval)
        return { std::chrono::milliseconds(500), std::nullopt };
    if (*theme->caret_blink_interval == gui::Duration::zero())
        return { gui::Duration::zero(), std::nullopt };
    return { theme->caret_blink_interval, theme->caret_blink_stop_after };
}

} // namespace

BlinkCursor::BlinkCursor(gui::Context<BlinkCursor>& cx)
{
    auto settings = read_settings(cx.app());
    m_interval = settings.interval;
    m_stop_after = settings.stop_after;
    m_theme_subscription = cx.template observe_global<theme::Theme>([](BlinkCursor& b, gui::Context<BlinkCursor>& cx) { b.apply_theme(cx); });
}

void BlinkCursor::start(gui::Context<BlinkCursor>& cx)
{
    ++m_epoch;
    m_cycle_start = cx.now();
    m_paused = false;
    set_visible(true, cx);
    schedule(cx);
}

// Restarting the cycle also restarts the idle time, so the stop counts from the latest keystroke.
void BlinkCursor::pause(gui::Context<BlinkCursor>& cx)
{
    if (!m_cycle_start)
        return;
    ++m_epoch;
    m_cycle_start = cx.now();
    m_paused = true;
    set_visible(true, cx);
    schedule(cx);
}

void BlinkCursor::stop(gui::Context<BlinkCursor>& cx)
{
    ++m_epoch;
    m_cycle_start.reset();
    m_paused = false;
    m_task.reset();
    set_visible(false, cx);
}

void BlinkCursor::set_visible(bool visible, gui::Context<BlinkCursor>& cx)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    cx.notify();
}

// No value means no further flip. With a 500 ms interval and a stop after 1200 ms, a pause at 0
// gives ticks at 300, 800 and 1200: the last wait is cut from 500 to 400.
std::optional<gui::Duration> BlinkCursor::next_delay(gui::Instant now) const
{
    if (!m_cycle_start || !m_interval || *m_interval == gui::Duration::zero())
        return std::nullopt;
    gui::Duration elapsed = now > *m_cycle_start ? now - *m_cycle_start : gui::Duration::zero();
    gui::Duration delay = *m_interval;
    if (m_paused && elapsed < hold)
        delay = hold - elapsed;
    if (m_stop_after) {
        if (elapsed >= *m_stop_after)
            return std::nullopt;
        delay = std::min(delay, *m_stop_after - elapsed);
    }
    return delay;
}

void BlinkCursor::schedule(gui::Context<BlinkCursor>& cx)
{
    m_task.reset();
    auto delay = next_delay(cx.now());
    // The caret rests visible here, not hidden. The cycle start stays set, so a later pause can
    // set it blinking again.
    if (!delay) {
        m_paused = false;
        set_visible(true, cx);
        return;
    }
    std::uint64_t epoch = m_epoch;
    gui::Duration d = *delay;
    m_task = cx.spawn([epoch, d](gui::WeakEntity<BlinkCursor> self, gui::AsyncApp& app) -> gui::Task<void> {
        co_await gui::timer(d);
        (void)app.update(self, [epoch](BlinkCursor& b, gui::Context<BlinkCursor>& cx) { b.tick(epoch, cx); });
    });
}

void BlinkCursor::tick(std::uint64_t epoch, gui::Context<BlinkCursor>& cx)
{
    if (epoch != m_epoch)
        return;
    // Asked before the flip, so the tick that reaches the idle limit leaves the caret for schedule
    // to show.
    if (next_delay(cx.now())) {
        m_paused = false;
        set_visible(!m_visible, cx);
    }
    schedule(cx);
}

// Theme changes that leave both settings alone do not disturb the phase. The cycle start is kept,
// so idle time already spent still counts.
void BlinkCursor::apply_theme(gui::Context<BlinkCursor>& cx)
{
    auto settings = read_settings(cx.app());
    if (settings.interval == m_interval && settings.stop_after == m_stop_after)
        return;
    m_interval = settings.interval;
    m_stop_after = settings.stop_after;
    if (m_cycle_start) {
        ++m_epoch;
        set_visible(true, cx);
        schedule(cx);
    }
}

} // namespace ui_base::input::blink_cursor
