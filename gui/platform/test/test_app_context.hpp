// The App under test: a TestPlatform without display, with a virtual clock. Tests drive it
// with `run_until_parked()` and `advance_clock(d)` and look at windows through TestWindow.
//
//     gui::TestAppContext cx;
//     auto counter = cx.new_entity<Counter>([](auto&) { return Counter {}; });
//     auto window = cx.open_window([&](gui::Window&, gui::App&) { return view; });
//     cx.advance_clock(500ms);
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "gui/context.hpp"
#include "gui/platform/test/test_platform.hpp"

namespace gui {

class TestAppContext;

// A window of a test: the runtime's Window plus the simulated native window.
class TestWindow {
public:
    TestWindow(TestAppContext& cx, WindowHandle handle)
        : m_cx(&cx)
        , m_handle(handle)
    {
    }

    WindowHandle handle() const { return m_handle; }
    bool is_open() const;
    // Fatal once the window closed.
    Window& window() const;
    TestPlatformWindow& platform_window() const;

    template <typename F>
    auto update(F&& fn) const;
    template <typename V>
    std::optional<Entity<V>> root() const;

    // Runs a frame now, whether or not one was requested.
    void draw() const;
    std::uint64_t frame_count() const { return window().frame_count(); }
    void simulate_resize(Size<Pixels> size, float scale = 1) const;
    void simulate_activation(bool active) const;
    // The user asks to close the window; true when it closed.
    bool simulate_close() const;

    // ---- simulated input (test_input.cpp); each runs the app until parked ----

    // Presses and releases each keystroke of a sequence ("ctrl-a enter"); a key that
    // types (a letter, a symbol, "space") carries its character, Shift applied.
    void simulate_keystrokes(std::string_view keystrokes) const;
    void simulate_key_down(const Keystroke& keystroke, bool held = false) const;
    // Text committed by the input method, straight to the focused text view.
    void simulate_input(std::string_view text) const;
    void simulate_modifiers_changed(Modifiers modifiers) const;
    void simulate_mouse_move(Point<Pixels> position, std::optional<MouseButton> pressed = {}, Modifiers modifiers = {}) const;
    void simulate_mouse_down(Point<Pixels> position, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
        std::uint64_t click_count = 1) const;
    void simulate_mouse_up(Point<Pixels> position, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
        std::uint64_t click_count = 1) const;
    // Down and up at one point.
    void simulate_click(Point<Pixels> position, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
        std::uint64_t click_count = 1) const;
    // Press at `from`, move in `steps` even steps, release at `to`.
    void simulate_drag(Point<Pixels> from, Point<Pixels> to, int steps = 4, Modifiers modifiers = {}) const;
    void simulate_scroll(Point<Pixels> position, ScrollDelta delta, TouchPhase phase = TouchPhase::Moved,
        bool momentum = false, Modifiers modifiers = {}) const;
    // Any other event: touch, long press, drag gestures, external file drops.
    bool simulate_event(const PlatformInput& event) const;

    // The drawing surface (test_window_surface.cpp): the last frame's scene, its image, and
    // the painted elements by id (their own id or their global id), topmost first.
    const Scene& scene() const;
    Bitmap render(std::optional<Hsla> background = std::nullopt) const;
    base::Result<void> save_png(const std::filesystem::path& path) const;
    const ElementRecord& find(std::string_view id) const; // fatal when nothing painted it
    const ElementRecord* try_find(std::string_view id) const;
    const std::vector<ElementRecord>& elements() const;
    // The text painted inside the element with this id (or global id part), in paint order.
    std::string text_in(std::string_view id) const;

private:
    TestAppContext* m_cx;
    WindowHandle m_handle;
};

class TestAppContext {
public:
    TestAppContext();
    ~TestAppContext();
    TestAppContext(const TestAppContext&) = delete;
    TestAppContext& operator=(const TestAppContext&) = delete;

    App& app() const { return *m_app; }
    operator App&() const { return *m_app; }
    TestPlatform& platform() const { return *m_platform; }
    TestDispatcher& dispatcher() const { return m_platform->test_dispatcher(); }

    // `fn(App&)` as one update.
    template <typename F>
    auto update(F&& fn)
    {
        return m_app->update([&] { return fn(*m_app); });
    }
    template <typename T, typename F>
    Entity<T> new_entity(F&& build)
    {
        return m_app->new_entity<T>(std::forward<F>(build));
    }
    template <typename F>
    TestWindow open_window(F&& build)
    {
        return open_window(WindowOptions {}, std::forward<F>(build));
    }
    template <typename F>
    TestWindow open_window(WindowOptions options, F&& build)
    {
        auto handle = m_app->open_window(std::move(options), std::forward<F>(build));
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        run_until_parked();
        return TestWindow(*this, *handle);
    }

    // Runs ready tasks, due timers, background work and requested frames until nothing is left.
    void run_until_parked();
    // Moves virtual time forward, running timers at their own instants on the way.
    void advance_clock(Duration by);
    Instant now() const { return m_app->now(); }

    // Runs until `task` finished and takes its value; fatal if it cannot finish without
    // the clock moving.
    template <typename T>
    T block_on(Task<T>& task)
    {
        run_until_parked();
        if (!task.is_ready())
            base::fatal("task is still pending once the test app is parked");
        return task.take();
    }

private:
    TestPlatform* m_platform;
    std::unique_ptr<App> m_app;
};

template <typename F>
auto TestWindow::update(F&& fn) const
{
    return m_handle.update(m_cx->app(), std::forward<F>(fn));
}

template <typename V>
std::optional<Entity<V>> TestWindow::root() const
{
    return m_handle.root<V>(m_cx->app());
}

} // namespace gui
