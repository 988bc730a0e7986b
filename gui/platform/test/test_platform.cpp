/*
 * Runs an application without a display by turning work, time and frames into queues that the test
 * drains itself. Work enters the dispatcher's queues and leaves through `tick`, one piece at a
 * time; the platform alternates between draining them and delivering the frames windows asked for,
 * until neither has more to do. Advancing the clock repeats that at each timer deadline. Windows
 * are owned by whoever opened them, while the platform keeps plain pointers that they add and
 * remove themselves, so the platform must outlive its windows.
 */
#include "gui/platform/test/test_platform.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace gui {

TestDispatcher::TestDispatcher()
    : m_main(std::this_thread::get_id())
{
}

bool TestDispatcher::is_main_thread() const { return std::this_thread::get_id() == m_main; }

// Only queues, even when called on the main thread; the work runs when `tick` takes it from the
// front.
void TestDispatcher::dispatch_on_main(Runnable runnable)
{
    std::lock_guard lock(m_mutex);
    m_foreground.push_back(std::move(runnable));
}

void TestDispatcher::dispatch_after(Duration delay, Runnable runnable)
{
    std::lock_guard lock(m_mutex);
    // The sequence number keeps keys unique and lets timers with equal deadlines fire in the order
    // they were set: two delays of 5 set at time 0 get the keys (5, 1) and (5, 2). A negative
    // delay counts as due now.
    m_timers.emplace(std::make_pair(m_now + std::max(delay, Duration::zero()), ++m_timer_seq), std::move(runnable));
}

void TestDispatcher::dispatch_background(Runnable runnable)
{
    std::lock_guard lock(m_mutex);
    m_background.push_back(std::move(runnable));
}

// The caller must hold m_mutex, which cannot be locked twice by one thread. Due timers join the
// back of the foreground queue, so they run after foreground work already waiting but before
// background work.
void TestDispatcher::move_due_timers()
{
    while (!m_timers.empty() && m_timers.begin()->first.first <= m_now) {
        m_foreground.push_back(std::move(m_timers.begin()->second));
        m_timers.erase(m_timers.begin());
    }
}

bool TestDispatcher::tick()
{
    Runnable next;
    {
        std::lock_guard lock(m_mutex);
        move_due_timers();
        if (!m_foreground.empty()) {
            next = std::move(m_foreground.front());
            m_foreground.pop_front();
        } else if (!m_background.empty()) {
            next = std::move(m_background.front());
            m_background.pop_front();
        } else
            return false;
    }
    // Called with the mutex released, because the work may queue more work and that takes the same
    // lock.
    next();
    return true;
}

void TestDispatcher::run_until_parked()
{
    // Work queued by a running piece is picked up too, so work that always queues itself again
    // would keep this from returning.
    while (tick()) { }
}

std::optional<Instant> TestDispatcher::next_timer() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return std::nullopt;
    return m_timers.begin()->first.first;
}

// With the clock at 0, an advance by 10 and timers at 4 and 7, the steps run at 0, 4, 7 and 10.
// `between_steps` must run the due timers: a timer left in the map would be found again by the
// loop, which would then never end.
void TestDispatcher::advance_clock(Duration by, const std::function<void()>& between_steps)
{
    // Work that is ready now starts now, not at the end of the advance.
    between_steps();
    Instant target = m_now + by;
    while (true) {
        // Read afresh each round, since a step may add timers: one firing at 4 that sets another
        // for 5 later still gets it fired at 9 within an advance to 10. A deadline exactly at the
        // target fires as well.
        auto next = next_timer();
        if (!next || *next > target)
            break;
        if (*next > m_now)
            m_now = *next;
        between_steps();
    }
    m_now = target;
    between_steps();
}

void TestDispatcher::clear()
{
    // These are declared outside the locked block so that the dropped work is destroyed after the
    // mutex is released. Destroying what it captured may call back into the dispatcher, which
    // would deadlock under the lock.
    std::deque<Runnable> fg, bg;
    std::map<std::pair<Instant, std::uint64_t>, Runnable> timers;
    {
        std::lock_guard lock(m_mutex);
        fg.swap(m_foreground);
        bg.swap(m_background);
        timers.swap(m_timers);
    }
}

TestPlatformWindow::TestPlatformWindow(TestPlatform& platform, WindowId id, const WindowOptions& options)
    : m_platform(platform)
    , m_id(id)
    , m_bounds(options.bounds.value_or(Bounds<Pixels> { { px(0), px(0) }, { px(1024), px(768) } }))
    , m_active(options.focus && options.show)
    , m_title(options.titlebar.title)
{
    m_decorations.kind = options.decorations;
    m_platform.m_windows.push_back(this);
    if (m_active) {
        // Opening a focused window takes activation from the others, as a window manager does.
        for (auto* other : m_platform.m_windows) {
            if (other != this && other->m_active)
                other->simulate_active(false);
        }
    }
}

TestPlatformWindow::~TestPlatformWindow()
{
    auto& list = m_platform.m_windows;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TestPlatformWindow::set_title(const std::string& title)
{
    m_title = title;
    m_platform.m_calls.push_back(fmt::format("set_title {} {}", m_id.value, title));
}

// The others lose activation before this window gains it, so active_changed callbacks do not see
// two active windows. The request is recorded even if the window is already active.
void TestPlatformWindow::activate()
{
    m_platform.m_calls.push_back(fmt::format("activate_window {}", m_id.value));
    for (auto* other : m_platform.m_windows) {
        if (other != this)
            other->simulate_active(false);
    }
    simulate_active(true);
}

// A request made while a frame is running is held apart; otherwise an animation that asks for its
// next frame would keep TestPlatform::run_until_parked looping forever.
void TestPlatformWindow::request_frame()
{
    if (m_in_frame)
        m_held_frame = true;
    else
        m_frame_pending = true;
}

bool TestPlatformWindow::deliver_frame(bool force)
{
    if (!m_frame_pending && !force)
        return false;
    // Cleared before the callback check, so a request made with no frame callback set is used up
    // and not kept for later.
    m_frame_pending = false;
    if (!m_callbacks.frame)
        return false;
    m_in_frame = true;
    // A copy is called so that replacing the callbacks from inside the frame does not destroy the
    // function that is running.
    auto frame = m_callbacks.frame;
    frame();
    m_in_frame = false;
    return true;
}

void TestPlatformWindow::release_held_frame()
{
    if (m_held_frame) {
        m_held_frame = false;
        m_frame_pending = true;
    }
}

void TestPlatformWindow::simulate_bounds(Bounds<Pixels> bounds, float scale)
{
    // The new values are stored first, so a callback that asks for `bounds` or `scale_factor`
    // already sees them.
    m_bounds = bounds;
    m_scale = scale;
    if (m_callbacks.bounds_changed) {
        auto callback = m_callbacks.bounds_changed;
        callback(bounds, scale);
    }
}

void TestPlatformWindow::simulate_window_state(bool maximized, bool fullscreen, Tiling tiling)
{
    m_maximized = maximized;
    m_fullscreen = fullscreen;
    m_tiling = tiling;
    if (m_callbacks.state_changed) {
        auto callback = m_callbacks.state_changed;
        callback();
    }
}

void TestPlatformWindow::simulate_active(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_callbacks.active_changed) {
        auto callback = m_callbacks.active_changed;
        callback(active);
    }
}

bool TestPlatformWindow::simulate_close_request()
{
    // A window without a should_close callback agrees to close.
    bool agreed = !m_callbacks.should_close || m_callbacks.should_close();
    if (!agreed)
        return false;
    // Like a native window, the closed notice comes once the window is gone from the screen;
    // the callback may destroy this object.
    if (auto closed = m_callbacks.closed)
        closed();
    return true;
}

TestPlatform::TestPlatform()
    : m_dispatcher(std::make_shared<TestDispatcher>())
{
}

// Others may still share the dispatcher, so its queues are emptied here, while the platform's
// members that queued work may refer to still exist.
TestPlatform::~TestPlatform() { m_dispatcher->clear(); }

// Returns once nothing is ready instead of waiting for `quit`, which only records that it was
// asked for.
void TestPlatform::run(std::function<void()> on_launch)
{
    m_calls.push_back("run");
    on_launch();
    run_until_parked();
}

void TestPlatform::quit()
{
    m_quit_requested = true;
    m_calls.push_back("quit");
}

void TestPlatform::activate(StealFocus steal)
{
    m_calls.push_back(steal == StealFocus::Yes ? "activate steal" : "activate");
}

base::Result<std::unique_ptr<PlatformWindow>> TestPlatform::open_window(WindowId id, const WindowOptions& options)
{
    // An empty message means no failure is set. The exchange empties it, so just one opening
    // fails, and that one is not listed in `calls()`.
    if (!m_fail_next_window.empty())
        return base::fail(std::exchange(m_fail_next_window, {}));
    m_calls.push_back(fmt::format("open_window {}", id.value));
    return std::make_unique<TestPlatformWindow>(*this, id, options);
}

TestPlatformWindow* TestPlatform::window(WindowId id) const
{
    for (auto* w : m_windows) {
        if (w->id() == id)
            return w;
    }
    return nullptr;
}

bool TestPlatform::deliver_frames()
{
    bool any = false;
    // A frame may open or close windows: look each one up again.
    std::vector<WindowId> ids;
    for (auto* w : m_windows)
        ids.push_back(w->id());
    for (WindowId id : ids) {
        if (auto* w = window(id))
            any |= w->deliver_frame();
    }
    return any;
}

void TestPlatform::run_until_parked()
{
    // Work can ask for frames and frames can queue work, so both repeat until a pass delivers no
    // frame.
    do {
        m_dispatcher->run_until_parked();
    } while (deliver_frames());
    // Frames asked for inside a frame (animations) come with the next turn of the clock or
    // the next run, not in a loop at one instant.
    for (auto* w : m_windows)
        w->release_held_frame();
}

void TestPlatform::advance_clock(Duration by)
{
    // An advance with no timers still has a step at its start and one at its end, so an animation
    // with a held request draws twice.
    m_dispatcher->advance_clock(by, [this] { run_until_parked(); });
}

} // namespace gui
