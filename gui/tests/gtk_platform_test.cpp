// The GTK platform's runtime: the GLib main loop as foreground executor (headless), and real
// windows with frame-clock frames when a display is present (skipped otherwise; run under
// `xvfb-run -a` to include them).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include "gui/context.hpp"
#include "gui/platform/gtk/glib_dispatcher.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// The GLib loop without GTK: what GtkPlatform runs, minus windows.
class GlibOnlyPlatform final : public Platform {
public:
    std::shared_ptr<PlatformDispatcher> dispatcher() override { return m_dispatcher; }
    void run(std::function<void()> on_launch) override
    {
        m_dispatcher->dispatch_on_main(std::move(on_launch));
        m_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_loop);
        g_main_loop_unref(std::exchange(m_loop, nullptr));
    }
    void quit() override
    {
        if (m_loop)
            g_main_loop_quit(m_loop);
    }
    void activate(StealFocus) override { }
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowId, const WindowOptions&) override
    {
        return base::fail("no windows here");
    }

private:
    std::shared_ptr<GlibDispatcher> m_dispatcher = std::make_shared<GlibDispatcher>(2);
    GMainLoop* m_loop { nullptr };
};

TEST(GlibLoop, TimersBackgroundWorkChannelsAndPostsWakeTheLoop)
{
    App app(std::make_unique<GlibOnlyPlatform>());
    std::vector<std::string> log;
    Duration waited {};
    auto [tx, rx] = base::channel<int>();
    std::thread sender;
    app.run([&](App& app) {
        // Never hang the suite.
        app.spawn([](AsyncApp& cx) -> Task<void> {
            co_await timer(10s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
        app.spawn([&, rx = std::make_shared<base::Receiver<int>>(std::move(rx))](AsyncApp& cx) -> Task<void> {
            Instant start = cx.now();
            co_await timer(16'000'000ns);
            waited = cx.now() - start;
            log.push_back("timer");
            std::string computed = co_await cx.background_spawn([] { return std::string("pool"); });
            log.push_back(computed);
            sender = std::thread([tx = std::move(tx)] { tx.send(7); });
            auto value = co_await recv(*rx);
            log.push_back("received " + std::to_string(value.value_or(-1)));
            std::thread([poster = cx.update([](App& app) { return app.poster(); }).value()] {
                poster.post([](App& app) { app.quit(); });
            }).detach();
        }).detach();
    });
    if (sender.joinable())
        sender.join();
    EXPECT_EQ(log, (std::vector<std::string> { "timer", "pool", "received 7" }));
    EXPECT_GE(waited, Duration(16ms));
}

// The pool makes its workers as work comes: work that only finishes when others run beside it
// gets a worker each up to the limit, and no more than the limit ever run at once.
TEST(GlibDispatcher, MakesWorkersAsWorkWaitsUpToItsLimit)
{
    constexpr int limit = 3;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, finished = 0;
    // Made after what its work uses, so that its workers are joined first.
    auto dispatcher = std::make_shared<GlibDispatcher>(limit);
    constexpr int items = 12;
    for (int i = 0; i < items; ++i)
        dispatcher->dispatch_background([&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            // Each of the first `limit` items waits until all of them run at once.
            changed.wait(lock, [&] { return most >= limit; });
            --running;
            ++finished;
            changed.notify_all();
        });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished == items; });
    EXPECT_EQ(most, limit);
}

bool has_display() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// Whether the platform made last was the process's first: GTK's settings are made once.
bool first_platform = false;

// The GTK platform on the test's display; the reason to skip without one.
base::Result<std::unique_ptr<GtkPlatform>> gtk_platform()
{
    if (!has_display())
        return base::fail("no display");
    // The accessibility bridge talks to a session bus the test does not have.
    setenv("NO_AT_BRIDGE", "1", 0);
    static int made = 0;
    first_platform = made++ == 0;
    return GtkPlatform::create();
}

struct Frames {
    int renders { 0 };
    AnyElement render(Window&, Context<Frames>&)
    {
        ++renders;
        return {};
    }
};

TEST(GtkPlatform, WindowsGetFramesFromTheFrameClock)
{
    auto platform = gtk_platform();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    App app(std::move(*platform));
    app.set_quit_on_last_window_closed(true);
    Entity<Frames> view;
    bool opened = false;
    app.run([&](App& app) {
        WindowOptions options;
        options.titlebar.title = "frames";
        // Clear of the corner where the surface test takes its screenshot on the same display.
        options.bounds = Bounds<Pixels> { { px(0), px(150) }, { px(200), px(100) } };
        auto window = app.open_window(options, [&](Window&, App& app) {
            view = app.new_entity<Frames>([](auto&) { return Frames {}; });
            return view;
        });
        opened = window.has_value();
        if (!window)
            return app.quit();
        app.spawn([handle = *window](AsyncApp& cx) -> Task<void> {
            co_await timer(200ms);
            (void)cx.update_window(handle, [](Window& w, App&) { w.refresh(); });
            co_await timer(200ms);
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            co_await timer(5s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    ASSERT_TRUE(opened);
    EXPECT_GE(view.read(app).renders, 2);
    EXPECT_TRUE(app.windows().empty());
}

bool prefers_dark()
{
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

TEST(GtkPlatform, TheThemeVariantAskedForBeforeTheFirstFrameFollowsThatFrame)
{
    auto platform = gtk_platform();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    App app(std::move(*platform));
    app.set_quit_on_last_window_closed(true);
    Entity<Frames> view;
    bool before_the_frame = true;
    int renders_when_dark = -1;
    app.run([&](App& app) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        WindowOptions options;
        options.titlebar.title = "variant";
        options.bounds = Bounds<Pixels> { { px(0), px(300) }, { px(200), px(100) } };
        auto window = app.open_window(options, [&](Window&, App& app) {
            view = app.new_entity<Frames>([](auto&) { return Frames {}; });
            return view;
        });
        if (!window)
            return app.quit();
        (void)window->update(app, [](Window& w, App&) { w.platform_window().set_appearance(Appearance::Dark); });
        before_the_frame = !prefers_dark();
        app.spawn([handle = *window, &view, &renders_when_dark](AsyncApp& cx) -> Task<void> {
            for (int i = 0; i < 500 && renders_when_dark < 0; ++i) {
                co_await timer(10ms);
                if (prefers_dark())
                    renders_when_dark = cx.update([&](App& app) { return view.read(app).renders; }).value_or(0);
            }
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    EXPECT_TRUE(before_the_frame);
    EXPECT_GE(renders_when_dark, 1);
}

// The horizontal padding GTK's theme gives a button: none without a theme.
int button_padding()
{
    GtkWidget* button = gtk_button_new_with_label("x");
    g_object_ref_sink(button);
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    GtkBorder padding {};
    gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
    g_object_unref(button);
    return padding.left + padding.right;
}

// GTK's built-in theme is read after the first frame is on screen, or as soon as a dialog GTK
// draws in it is asked for before that.
void expect_theme_read_after_first_frame_or(bool prompt)
{
    auto platform = gtk_platform();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    bool builtin = name && std::string(name) == "Adwaita" && !std::getenv("GTK_THEME");
    g_free(name);
    // GTK makes its settings once per process; ctest runs each test in a process of its own.
    if (!builtin || !first_platform)
        GTEST_SKIP() << "GTK's theme was read before this test or is not its built-in one";
    App app(std::move(*platform));
    app.set_quit_on_last_window_closed(true);
    Entity<Frames> view;
    int padding_before = -1, padding_after_ask = -1, padding_later = -1, renders_when_themed = -1;
    app.run([&](App& app) {
        WindowOptions options;
        options.titlebar.title = "theme";
        options.bounds = Bounds<Pixels> { { px(0), px(450) }, { px(200), px(100) } };
        auto window = app.open_window(options, [&](Window&, App& app) {
            view = app.new_entity<Frames>([](auto&) { return Frames {}; });
            return view;
        });
        if (!window)
            return app.quit();
        padding_before = button_padding();
        if (prompt) {
            (void)window->update(app, [](Window& w, App&) {
                w.platform_window().prompt({ PromptLevel::Info, "asked", std::nullopt, { "OK" } },
                                           [](std::optional<std::size_t>) { });
            });
            padding_after_ask = button_padding();
        }
        app.spawn([&, handle = *window](AsyncApp& cx) -> Task<void> {
            for (int i = 0; i < 500 && renders_when_themed < 0; ++i) {
                co_await timer(10ms);
                if (button_padding() > 0)
                    renders_when_themed = cx.update([&](App& app) { return view.read(app).renders; }).value_or(0);
            }
            padding_later = button_padding();
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    EXPECT_EQ(padding_before, 0);
    EXPECT_GT(padding_later, 0);
    if (prompt)
        EXPECT_GT(padding_after_ask, 0);
    else
        EXPECT_GE(renders_when_themed, 1);
}

TEST(GtkPlatform, GtksBuiltInThemeIsReadOnceTheFirstFrameIsOnScreen) { expect_theme_read_after_first_frame_or(false); }

TEST(GtkPlatform, GtksBuiltInThemeIsReadForADialogAskedForBeforeTheFirstFrame)
{
    expect_theme_read_after_first_frame_or(true);
}

} // namespace
