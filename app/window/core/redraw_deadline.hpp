// The window's scheduled redraw: renders that know when they must look again (a
// countdown, an animation that rests) ask for a redraw at an instant. One deadline is
// kept, the earliest; each request that moves it earlier starts one sleeping task, and a
// task that wakes to find another deadline does nothing. `Ostrel` keeps one record and
// calls `schedule_redraw_at` from its renders.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>

#include "base/time.hpp"
#include "gui/context.hpp"

namespace app::window {

class RedrawDeadline {
public:
    // True when `at` is the new deadline, so a task must be started for it.
    bool schedule(base::Instant at)
    {
        if (m_deadline && *m_deadline <= at)
            return false;
        m_deadline = at;
        return true;
    }
    // The task for `at` woke: true when its deadline still stands (it is cleared then).
    bool take(base::Instant at)
    {
        if (m_deadline != at)
            return false;
        m_deadline.reset();
        return true;
    }
    std::optional<base::Instant> pending() const { return m_deadline; }

private:
    std::optional<base::Instant> m_deadline;
};

// Schedules a redraw of `self` (the entity of `cx`) at `at`; `deadline` names its record: a
// member pointer, or a callable that gives it from `T&` (a record the entity holds by reference).
template <typename T, typename Deadline>
void schedule_redraw_at(T& self, gui::Context<T>& cx, Deadline deadline, base::Instant now, base::Instant at)
{
    if (!std::invoke(deadline, self).schedule(at))
        return;
    auto wait = std::max(base::Duration::zero(), at - now);
    cx.spawn([deadline, at, wait](gui::WeakEntity<T> weak, gui::AsyncApp& async) -> gui::Task<void> {
          co_await async.timer(wait);
          // A closed window or a released entity ends the task quietly.
          (void)async.update(weak, [&](T& value, gui::Context<T>& c) {
              if (std::invoke(deadline, value).take(at))
                  c.notify();
          });
      }).detach();
}

} // namespace app::window
