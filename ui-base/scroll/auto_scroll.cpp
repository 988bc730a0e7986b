/*
 * Turns a pointer position near the edge of a scrolled area into a signed speed, and runs a timer
 * task that hands this speed to a callback. `update` writes the flag and speed under a lock and
 * the task reads them afresh after each wait, so a moving pointer changes the speed without a
 * restart. The task ends when the flag is off or the callback answers false.
 */
#include "ui-base/scroll/auto_scroll.hpp"

#include <algorithm>

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "ui-base/float_order.hpp"

namespace ui_base::auto_scroll {

namespace {

constexpr float zone = 16;
constexpr float ramp = 96;
constexpr float min_speed = 12;
constexpr float speed_range = 52;

gui::Task<void> run(std::shared_ptr<AutoScrollShared> shared, Tick tick, gui::AsyncApp cx)
{
    for (;;) {
        co_await gui::timer(tick_interval);
        float speed = 0;
        {
            // The lock is held only for the read, so the callback below may itself take it.
            std::lock_guard guard(shared->lock);
            if (!shared->active)
                co_return;
            speed = shared->speed;
        }
        auto alive = cx.update([&](gui::App& app) { return tick(speed, app); });
        if (!alive || !*alive)
            co_return;
    }
}

} // namespace

EdgeSpeed edge_scroll_speed(float p, float start, float length)
{
    float far = start + length - zone;
    // With start 0 and length 100 the far zone begins at 84, and p = 90 gives 6 / 96 * 52 + 12 =
    // 15.25. In an area shorter than 32 the zones overlap and the far one wins.
    if (total_lt(far, p))
        return { true, std::min((p - far) / ramp, 1.0f) * speed_range + min_speed };
    if (total_lt(p, start + zone))
        return { true, -(std::min((start + zone - p) / ramp, 1.0f) * speed_range + min_speed) };
    return {};
}

AutoScroll::AutoScroll()
    : m_shared(std::make_shared<AutoScrollShared>())
{
}

void AutoScroll::update(bool in_zone, float speed, gui::App& app, Tick tick)
{
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->active = in_zone;
        m_shared->speed = speed;
    }
    if (!in_zone) {
        m_task.reset();
        return;
    }
    if (m_task && m_task->is_ready())
        m_task.reset(); // it ended on its own: owner gone or flag seen off
    // A task that is still running keeps the callback it started with; the `tick` passed in this
    // call is then unused.
    if (!m_task)
        m_task.emplace(app.foreground_executor().spawn(run(m_shared, std::move(tick), app.to_async())));
}

void AutoScroll::stop()
{
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->active = false;
    }
    m_task.reset();
}

} // namespace ui_base::auto_scroll
