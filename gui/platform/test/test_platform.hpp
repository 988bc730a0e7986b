// The platform of tests: no display, a virtual clock, deterministic work. Foreground and
// background work run on the test's own thread in the order it was queued; time moves only
// when the test advances the clock; every platform request is recorded for assertions.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/platform.hpp"
#include "gui/presses_wait.hpp"

namespace gui {

class TestDispatcher final : public PlatformDispatcher {
public:
    TestDispatcher();

    bool is_main_thread() const override;
    void dispatch_on_main(Runnable runnable) override;
    void dispatch_after(Duration delay, Runnable runnable) override;
    void dispatch_background(Runnable runnable) override;
    Instant now() const override { return m_now; }

    // Runs one ready piece of work (foreground first, then background); false when parked.
    bool tick();
    // Runs until nothing is ready; timers fire only when due by now.
    void run_until_parked();
    // Moves the clock to `now() + by`, firing timers in deadline order at their own instants.
    // `between_steps` runs after each step (the platform draws requested frames there).
    void advance_clock(Duration by, const std::function<void()>& between_steps);
    std::size_t pending_timers() const { return m_timers.size(); }
    std::optional<Instant> next_timer() const;
    void clear();

private:
    void move_due_timers();

    std::thread::id m_main;
    mutable std::mutex m_mutex;
    std::deque<Runnable> m_foreground;
    std::deque<Runnable> m_background;
    std::map<std::pair<Instant, std::uint64_t>, Runnable> m_timers;
    std::uint64_t m_timer_seq { 0 };
    Instant m_now {};
};

class TestPlatform;

class TestPlatformWindow final : public PlatformWindow, public PressesWaitTarget {
public:
    TestPlatformWindow(TestPlatform& platform, WindowId id, const WindowOptions& options);
    ~TestPlatformWindow() override;

    Bounds<Pixels> bounds() const override { return m_bounds; }
    float scale_factor() const override { return m_scale; }
    bool is_active() const override { return m_active; }
    void set_title(const std::string& title) override;
    void activate() override;
    void request_frame() override;
    void present() override
    {
        ++m_presents;
        m_presented_region.reset();
        m_presented_regions.clear();
    }
    void present_region(Bounds<Pixels> region) override { present_regions({ region }); }
    void present_regions(const std::vector<Bounds<Pixels>>& regions) override
    {
        ++m_presents;
        m_presented_regions = regions;
        m_presented_region.reset();
        for (const auto& r : regions)
            m_presented_region = m_presented_region ? m_presented_region->union_with(r) : r;
    }
    // What the last present asked to draw again (all its boxes' union, and the boxes); none
    // when it was the whole window.
    std::optional<Bounds<Pixels>> presented_region() const { return m_presented_region; }
    const std::vector<Bounds<Pixels>>& presented_regions() const { return m_presented_regions; }
    bool keeps_element_records() const override { return true; }
    void set_callbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }

    WindowId id() const { return m_id; }
    const std::string& title() const { return m_title; }
    bool frame_pending() const { return m_frame_pending; }
    int presents() const { return m_presents; }

    // Runs the frame callback if a frame was asked for outside a frame (or `force`).
    bool deliver_frame(bool force = false);
    // Lets requests made during the last frame (animations) count from now on.
    void release_held_frame();
    void simulate_bounds(Bounds<Pixels> bounds, float scale = 1);
    void simulate_active(bool active);
    // The desktop maximises, makes full screen or tiles the window.
    void simulate_window_state(bool maximized, bool fullscreen = false, Tiling tiling = {});
    bool is_maximized() const override { return m_maximized; }
    bool is_fullscreen() const override { return m_fullscreen; }
    Tiling tiling() const override { return m_tiling; }
    void set_client_inset(Pixels inset) override;
    // A close request from the user; true when the window agreed and closed.
    bool simulate_close_request();

    // ---- input and window-manager services (test_services.cpp) ----
    void set_cursor_style(CursorStyle style) override;
    void start_window_move() override;
    void start_window_resize(ResizeEdge edge) override;
    void minimize() override;
    void zoom() override;
    void show_window_menu(Point<Pixels> position) override;
    void set_appearance(Appearance appearance) override;
    void set_text_input_area(std::optional<Bounds<Pixels>> area) override { m_text_input_area = area; }
    // How often the window asked for the desktop's character palette.
    void show_character_palette() override { ++m_character_palettes; }
    int character_palettes() const { return m_character_palettes; }
    // Delivers one input event as the native window would; true when the window handled it.
    bool simulate_input(const PlatformInput& event);
    // With an input method (as GTK has), a press that types a character goes to the focused
    // text field's input handler first, which takes the character before the window sees the
    // press, unless presses wait (presses_wait.hpp). Off unless a test turns it on.
    void simulate_input_method(bool on) { m_input_method = on; }
    void set_presses_wait(bool waiting) override { m_presses_wait = waiting; }
    bool presses_wait() const { return m_presses_wait; }
    // What the input method would talk to now.
    InputHandler* input_handler() const;
    std::optional<CursorStyle> cursor_style() const { return m_cursor; }
    std::optional<Bounds<Pixels>> text_input_area() const { return m_text_input_area; }
    std::optional<Appearance> appearance() const { return m_appearance; }
    void prompt(const PromptRequest& request, std::function<void(std::optional<std::size_t>)> answer) override;
    // The prompts waiting for an answer, oldest first.
    std::vector<PromptRequest> open_prompts() const;
    // Answers the oldest open prompt, as the user would; false when none is open.
    bool answer_prompt(std::optional<std::size_t> button);
    void prompt_for_paths(const PathPromptRequest& request, PathPromptAnswer answer) override;
    // The file choosers waiting for an answer, oldest first; the oldest answered as the user would.
    std::vector<PathPromptRequest> open_path_prompts() const;
    bool answer_path_prompt(base::Result<std::optional<std::vector<std::filesystem::path>>> answer);

    // ---- decorations: what the window manager would report, and what the window asked ----
    WindowDecorationsState decorations_state() const override { return m_decorations; }
    std::optional<WindowButtonLayout> button_layout() const override { return m_button_layout; }
    bool can_minimize() const override { return m_can_minimize; }
    bool can_maximize() const override { return m_can_maximize; }
    void set_window_corner_radii(const Corners<Pixels>& radii) override { m_corner_radii = radii; }
    void simulate_decorations(WindowDecorationsState state) { m_decorations = state; }
    void simulate_maximized(bool maximized) { m_maximized = maximized; }
    void simulate_fullscreen(bool fullscreen) { m_fullscreen = fullscreen; }
    void simulate_button_layout(std::optional<WindowButtonLayout> layout) { m_button_layout = layout; }
    void simulate_capabilities(bool can_minimize, bool can_maximize)
    {
        m_can_minimize = can_minimize;
        m_can_maximize = can_maximize;
    }
    std::optional<Pixels> client_inset() const { return m_client_inset; }
    std::optional<Corners<Pixels>> corner_radii() const { return m_corner_radii; }

private:
    WindowDecorationsState m_decorations {};
    std::optional<WindowButtonLayout> m_button_layout;
    bool m_can_minimize { true };
    bool m_can_maximize { true };
    std::optional<Pixels> m_client_inset;
    std::optional<Corners<Pixels>> m_corner_radii;
    TestPlatform& m_platform;
    WindowId m_id;
    Callbacks m_callbacks;
    Bounds<Pixels> m_bounds;
    float m_scale { 1 };
    bool m_active { false };
    bool m_maximized { false };
    bool m_fullscreen { false };
    Tiling m_tiling {};
    std::string m_title;
    bool m_frame_pending { false };
    bool m_held_frame { false };
    bool m_in_frame { false };
    int m_presents { 0 };
    std::optional<Bounds<Pixels>> m_presented_region;
    std::vector<Bounds<Pixels>> m_presented_regions;
    std::optional<CursorStyle> m_cursor;
    std::optional<Bounds<Pixels>> m_text_input_area;
    bool m_input_method { false };
    bool m_presses_wait { false };
    int m_character_palettes { 0 };
    std::optional<Appearance> m_appearance;
    std::vector<std::pair<PromptRequest, std::function<void(std::optional<std::size_t>)>>> m_prompts;
    std::vector<std::pair<PathPromptRequest, PathPromptAnswer>> m_path_prompts;
};

class TestPlatform final : public Platform {
public:
    TestPlatform();
    ~TestPlatform() override;

    std::shared_ptr<PlatformDispatcher> dispatcher() override { return m_dispatcher; }
    void run(std::function<void()> on_launch) override;
    void quit() override;
    void activate(StealFocus steal) override;
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowId id, const WindowOptions& options) override;

    TestDispatcher& test_dispatcher() { return *m_dispatcher; }
    // Runs ready work and requested frames until nothing is left.
    void run_until_parked();
    void advance_clock(Duration by);
    TestPlatformWindow* window(WindowId id) const;

    // Every request the runtime made, in order: "open_window 1", "activate steal", "quit" …
    const std::vector<std::string>& calls() const { return m_calls; }
    bool quit_requested() const { return m_quit_requested; }
    // Makes the next open_window fail with `message`.
    void fail_next_window(std::string message) { m_fail_next_window = std::move(message); }

    // ---- services (test_services.cpp): a fake clipboard, recorded URLs, injectable answers ----
    void write_to_clipboard(const ClipboardItem& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    void open_url(const std::string& url) override;
    std::string keyboard_layout() const override { return m_keyboard_layout; }
    SecondaryModifier secondary_modifier() const override { return m_secondary_modifier; }
    void read_from_clipboard_async(std::function<void(base::Result<std::optional<ClipboardItem>>)> done) override;
    const std::optional<ClipboardItem>& clipboard() const { return m_clipboard; }
    void set_clipboard(std::optional<ClipboardItem> item) { m_clipboard = std::move(item); }
    // Another program owns the clipboard: immediate reads find nothing and asynchronous
    // ones wait until `answer_clipboard_reads` gives each waiting request the clipboard's
    // item, or `error` when one is given.
    void hold_clipboard_reads(bool held) { m_clipboard_held = held; }
    void answer_clipboard_reads(std::optional<std::string> error = std::nullopt);
    std::size_t waiting_clipboard_reads() const { return m_clipboard_reads.size(); }
    const std::vector<std::string>& opened_urls() const { return m_opened_urls; }
    void set_keyboard_layout(std::string id) { m_keyboard_layout = std::move(id); }
    void set_secondary_modifier(SecondaryModifier which) { m_secondary_modifier = which; }
    std::vector<PlatformDisplay> displays() const override { return m_displays; }
    void show_notification(const DesktopNotification& notification) override;
    void withdraw_notification(const std::string& id) override;
    void on_notification_activated(std::function<void(const std::string&, const std::string&)> handler) override
    {
        m_notification_handler = std::move(handler);
    }
    // The notifications showing now, in the order they were first shown.
    const std::vector<DesktopNotification>& notifications() const { return m_notifications; }
    // The user clicks `action` ("default": the notification itself).
    void simulate_notification_activation(const std::string& id, const std::string& action);
    void set_displays(std::vector<PlatformDisplay> displays) { m_displays = std::move(displays); }

private:
    friend class TestPlatformWindow;
    bool deliver_frames();

    std::shared_ptr<TestDispatcher> m_dispatcher;
    std::vector<std::string> m_calls;
    std::vector<TestPlatformWindow*> m_windows;
    std::string m_fail_next_window;
    bool m_quit_requested { false };
    std::optional<ClipboardItem> m_clipboard;
    bool m_clipboard_held { false };
    std::vector<std::function<void(base::Result<std::optional<ClipboardItem>>)>> m_clipboard_reads;
    std::vector<std::string> m_opened_urls;
    std::string m_keyboard_layout { "us" };
    SecondaryModifier m_secondary_modifier { platform_secondary_modifier };
    std::vector<DesktopNotification> m_notifications;
    std::function<void(const std::string&, const std::string&)> m_notification_handler;
    std::vector<PlatformDisplay> m_displays { { 1, { { px(0), px(0) }, { px(1920), px(1080) } }, true } };
};

} // namespace gui
