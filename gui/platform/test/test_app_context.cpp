/*
 * Drives the app from a test: each simulated window action goes to the test's native window first
 * and then runs the app until parked, so its follow-up work is done when the call returns.
 */
#include "gui/platform/test/test_app_context.hpp"

namespace gui {

TestAppContext::TestAppContext()
{
    auto platform = std::make_unique<TestPlatform>();
    // Taken before the move empties the pointer; the App owns the platform from then on, so this
    // raw pointer is good only while m_app lives.
    m_platform = platform.get();
    m_app = std::make_unique<App>(std::move(platform));
    // Text metrics in tests must not depend on the machine's fonts.
    m_app->set(TextSystemGlobal { nullptr, FontSet::Pinned });
}

TestAppContext::~TestAppContext() = default;

void TestAppContext::run_until_parked() { m_platform->run_until_parked(); }

void TestAppContext::advance_clock(Duration by) { m_platform->advance_clock(by); }

bool TestWindow::is_open() const { return m_handle.is_open(m_cx->app()); }

Window& TestWindow::window() const
{
    Window* w = m_cx->app().window(m_handle.id());
    if (!w)
        base::fatal("test window is closed");
    return *w;
}

TestPlatformWindow& TestWindow::platform_window() const
{
    auto* w = m_cx->platform().window(m_handle.id());
    if (!w)
        base::fatal("test window is closed");
    return *w;
}

void TestWindow::draw() const
{
    platform_window().deliver_frame(true);
    m_cx->run_until_parked();
}

void TestWindow::simulate_resize(Size<Pixels> size, float scale) const
{
    auto& w = platform_window();
    // The origin stays; a caller that omits the scale passes 1, whatever the window had before.
    w.simulate_bounds({ w.bounds().origin, size }, scale);
    m_cx->run_until_parked();
}

void TestWindow::simulate_activation(bool active) const
{
    platform_window().simulate_active(active);
    m_cx->run_until_parked();
}

bool TestWindow::simulate_close() const
{
    bool closed = platform_window().simulate_close_request();
    m_cx->run_until_parked();
    return closed;
}

} // namespace gui
