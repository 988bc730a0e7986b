// The seam between the runtime and the desktop: a dispatcher (main loop, timers, thread
// pool, clock), windows and application-level requests. GtkPlatform implements it for real
// windows, TestPlatform for tests without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/time.hpp"

typedef struct _cairo cairo_t;

namespace gui {

using Runnable = std::function<void()>;

// Runs work on the main (UI) thread, after a delay, or on a pool of background threads.
class PlatformDispatcher {
public:
    virtual ~PlatformDispatcher() = default;

    virtual bool is_main_thread() const = 0;
    // Thread-safe; wakes the main loop.
    virtual void dispatch_on_main(Runnable runnable) = 0;
    // Main thread only; runs `runnable` on the main thread once `delay` has passed.
    virtual void dispatch_after(Duration delay, Runnable runnable) = 0;
    // Thread-safe; runs `runnable` on a background thread.
    virtual void dispatch_background(Runnable runnable) = 0;
    // The platform's monotonic clock (virtual under test).
    virtual Instant now() const = 0;
};

struct WindowId {
    std::uint64_t value { 0 };
    constexpr auto operator<=>(const WindowId&) const = default;
};

enum class WindowDecorations { Server, Client };
enum class WindowKind { Normal, PopUp, Floating };
enum class StealFocus { No, Yes };

struct TitlebarOptions {
    std::string title;
    bool appears_transparent { false };
};

struct WindowOptions {
    // Unset: the platform's default size, centred.
    std::optional<Bounds<Pixels>> bounds;
    bool maximized { false };
    std::optional<Size<Pixels>> minimum_size;
    std::optional<std::uint32_t> display;
    TitlebarOptions titlebar;
    WindowDecorations decorations { WindowDecorations::Server };
    WindowKind kind { WindowKind::Normal };
    bool focus { true };
    bool show { true };
    // The desktop's application id (WM_CLASS on X11, app_id on Wayland).
    std::string app_id;
};

// One native window. The runtime installs the callbacks once, right after creation; the
// platform calls them on the main thread.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Position on screen and content size, in logical pixels.
    virtual Bounds<Pixels> bounds() const = 0;
    virtual float scale_factor() const = 0;
    virtual bool is_active() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void activate() = 0;
    // Asks for one frame callback at the platform's next frame.
    virtual void request_frame() = 0;
    // Shows what the last frame painted (the GTK window queues a draw).
    virtual void present() = 0;

    struct Callbacks {
        std::function<void()> frame;
        std::function<void(Bounds<Pixels>, float scale)> bounds_changed;
        std::function<void(bool active)> active_changed;
        // Answers whether the user may close the window now.
        std::function<bool()> should_close;
        // The native window is gone (after `should_close` agreed, or destroyed from outside).
        std::function<void()> closed;
        // Paints the last frame's scene into the window's surface.
        std::function<void(cairo_t*)> paint;
    };
    virtual void set_callbacks(Callbacks callbacks) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::shared_ptr<PlatformDispatcher> dispatcher() = 0;
    // Calls `on_launch` once the loop runs and returns when `quit()` ends it.
    virtual void run(std::function<void()> on_launch) = 0;
    virtual void quit() = 0;
    virtual void activate(StealFocus steal) = 0;
    virtual base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowId id, const WindowOptions& options) = 0;
};

} // namespace gui
