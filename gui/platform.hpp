// The seam between the runtime and the desktop: a dispatcher (main loop, timers, thread
// pool, clock), windows and application-level requests. GtkPlatform implements it for real
// windows, TestPlatform for tests without a display.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/input.hpp"
#include "gui/platform_services.hpp"
#include "gui/time.hpp"
#include "gui/window_id.hpp"

typedef struct _cairo cairo_t;

namespace gui {

using Runnable = std::function<void()>;

class AccessibilityTree;
enum class AccessibleAction;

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

enum class WindowDecorations { Server, Client };
enum class WindowKind { Normal, PopUp, Floating };

// Which edges of a window touch a screen edge or another tiled window.
struct Tiling {
    bool top { false };
    bool left { false };
    bool right { false };
    bool bottom { false };
    bool operator==(const Tiling&) const = default;
    bool all() const { return top && left && right && bottom; }
    bool any_free() const { return !all(); }
};

// Who draws the window's frame now; with client-side decorations, the tiled edges.
struct WindowDecorationsState {
    WindowDecorations kind { WindowDecorations::Server };
    Tiling tiling {};
    bool operator==(const WindowDecorationsState&) const = default;
};

enum class WindowButton : std::uint8_t { Minimize, Maximize, Close };
// Three slots each side; an empty slot holds nothing.
struct WindowButtonLayout {
    std::array<std::optional<WindowButton>, 3> start {};
    std::array<std::optional<WindowButton>, 3> end {};
    bool operator==(const WindowButtonLayout&) const = default;
};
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

    // Position on screen (of the frame, where a window opened with these bounds comes up) and
    // content size, in logical pixels.
    virtual Bounds<Pixels> bounds() const = 0;
    virtual float scale_factor() const = 0;
    virtual bool is_active() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void activate() = 0;
    // Asks for one frame callback at the platform's next frame.
    virtual void request_frame() = 0;
    // Shows what the last frame painted (the GTK window queues a draw).
    virtual void present() = 0;
    // Shows what the last frame changed: only `region` (window coordinates) is drawn again.
    virtual void present_region(Bounds<Pixels> region)
    {
        (void)region;
        present();
    }
    // Several such regions at once (the boxes a frame changed, apart from each other).
    virtual void present_regions(const std::vector<Bounds<Pixels>>& regions)
    {
        for (const auto& region : regions)
            present_region(region);
    }

    // ---- input and window-manager services (no-ops where a platform lacks them) ----
    virtual void set_cursor_style(CursorStyle) { }
    virtual void start_window_move() { }
    virtual void start_window_resize(ResizeEdge) { }
    virtual void minimize() { }
    virtual void zoom() { }
    virtual void show_window_menu(Point<Pixels>) { }
    virtual void set_appearance(Appearance) { }

    // ---- window state and client-side decorations ----
    virtual bool is_maximized() const { return false; }
    virtual bool is_fullscreen() const { return false; }
    virtual Tiling tiling() const { return {}; }
    // The band around a client-decorated window where it draws its shadow and takes resize
    // presses; the desktop leaves it out of the window's frame when it places and tiles it.
    virtual void set_client_inset(Pixels) { }
    // Where the input method's candidate window goes (the caret), in window coordinates.
    virtual void set_text_input_area(std::optional<Bounds<Pixels>>) { }
    // Shows a message dialog over the window; `answer` runs once, on the main thread.
    virtual void prompt(const PromptRequest&, std::function<void(std::optional<std::size_t>)> answer)
    {
        answer(std::nullopt);
    }
    // Shows the desktop's file chooser attached to the window; `answer` runs once, on the main thread.
    virtual void prompt_for_paths(const PathPromptRequest&, PathPromptAnswer answer)
    {
        answer(base::fail("File dialogs are unavailable"));
    }
    // Whether frames keep a record of every painted element with an id (for tests that find
    // elements); building them costs every frame, so only the test platform asks.
    virtual bool keeps_element_records() const { return false; }
    // The last painted frame's accessibility tree, for the platform's assistive technology.
    virtual void update_accessibility(const AccessibilityTree&) { }
    // The on-screen keyboard and the character palette; GTK 3 has neither.
    virtual void show_input_panel() { }
    virtual void show_character_palette() { }

    // ---- decorations (client-side ones are drawn by the program's own title bar and border) ----
    virtual WindowDecorationsState decorations_state() const { return {}; }
    // The desktop's button order; none when it does not say.
    virtual std::optional<WindowButtonLayout> button_layout() const { return std::nullopt; }
    virtual bool can_minimize() const { return true; }
    virtual bool can_maximize() const { return true; }
    // Corner radii of the drawn window (its shadow margin is the client inset above).
    virtual void set_window_corner_radii(const Corners<Pixels>&) { }
    // The toolkit's widget that the window paints into (a GtkDrawingArea on GTK, whose native
    // window has the scene's coordinates), for content that lives in a native child window of
    // it; none where the platform has no such widget.
    virtual void* native_window() const { return nullptr; }

    struct Callbacks {
        std::function<void()> frame;
        // One input event; answers whether the window handled it.
        std::function<bool(const PlatformInput&)> input;
        // The focused text view's input-method contract, if one painted in the last frame.
        std::function<InputHandler*()> input_handler;
        std::function<void(Bounds<Pixels>, float scale)> bounds_changed;
        std::function<void(bool active)> active_changed;
        // Maximised, full screen or tiling changed.
        std::function<void()> state_changed;
        // Answers whether the user may close the window now.
        std::function<bool()> should_close;
        // The native window is gone (after `should_close` agreed, or destroyed from outside).
        std::function<void()> closed;
        // Paints the last frame's scene into the window's surface.
        std::function<void(cairo_t*)> paint;
        // Assistive technology asks a node of the last frame's accessibility tree to act;
        // answers whether it did.
        std::function<bool(std::size_t node, AccessibleAction, std::optional<double> argument)> accessible_action;
        // ... or sets the text of a text node.
        std::function<bool(std::size_t node, std::string_view text)> accessible_set_text;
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

    // ---- services (no-ops or empty where a platform lacks them) ----
    virtual void write_to_clipboard(const ClipboardItem&) { }
    // Now, from what the clipboard holds already; may be empty.
    virtual std::optional<ClipboardItem> read_from_clipboard() { return std::nullopt; }
    // Fetches what the clipboard holds and calls `done` once on the main thread with an
    // error, nothing, or the item (see read_clipboard_async in gui/clipboard.hpp).
    virtual void read_from_clipboard_async(std::function<void(base::Result<std::optional<ClipboardItem>>)> done)
    {
        done(read_from_clipboard());
    }
    // Hands `url` to the desktop's opener as one argument; no shell sees it.
    virtual void open_url(const std::string&) { }
    // The keyboard layout's id as the platform reports it.
    virtual std::string keyboard_layout() const { return {}; }
    virtual SecondaryModifier secondary_modifier() const { return platform_secondary_modifier; }
    // Desktop notifications; `handler(id, action)` hears which the user chose ("default"
    // for a click on the notification itself).
    virtual void show_notification(const DesktopNotification&) { }
    virtual void withdraw_notification(const std::string&) { }
    virtual void on_notification_activated(std::function<void(const std::string&, const std::string&)>) { }
    // The monitors, the primary one marked.
    virtual std::vector<PlatformDisplay> displays() const { return {}; }
};

} // namespace gui
