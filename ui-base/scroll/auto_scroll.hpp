// Drag auto-scroll: while a selection drag rests near or past the top or bottom edge of a
// scrolled area, a task of the UI thread applies a speed every 16 ms until the pointer comes
// back. The edge rule turns a pointer position into that speed. Used by the window text
// selection, the rich text view and the multi-line text area.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "gui/executor.hpp"

namespace gui {
class App;
}

namespace ui_base::auto_scroll {

inline constexpr gui::Duration tick_interval { std::chrono::milliseconds(16) };

struct EdgeSpeed {
    bool in_zone { false };
    float speed { 0 }; // logical pixels per tick; positive towards the end of the content
    bool operator==(const EdgeSpeed&) const = default;
};

// The 16 px inside each edge of [start, start + length] are the zones; the speed ramps from
// 12 to 64 px per tick over the 96 px that follow.
EdgeSpeed edge_scroll_speed(float p, float start, float length);

// Shared by the owner and its task, behind a lock.
struct AutoScrollShared {
    std::mutex lock;
    bool active { false };
    float speed { 0 };
};

// Called every tick with the current speed; false when its owner is gone.
using Tick = std::function<bool(float speed, gui::App& app)>;

class AutoScroll {
public:
    AutoScroll();

    // Stores flag and speed; starts the task when entering the zone, drops it when leaving.
    void update(bool in_zone, float speed, gui::App& app, Tick tick);
    void stop();
    bool running() const { return m_task && !m_task->is_ready(); }
    const std::shared_ptr<AutoScrollShared>& shared() const { return m_shared; }

private:
    std::optional<gui::Task<void>> m_task;
    std::shared_ptr<AutoScrollShared> m_shared;
};

// Free-function form used by the owners' drag-end paths.
inline void stop(AutoScroll& scroll) { scroll.stop(); }

} // namespace ui_base::auto_scroll
