#include "gui/platform/gtk/gtk_platform.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

#include "gui/accessibility.hpp"
#include "gui/platform/gtk/gtk_accessibility.hpp"
#include "gui/platform/gtk/gtk_keyboard_layout.hpp"
#include "gui/platform/gtk/gtk_window_input.hpp"
#include "gui/platform/gtk/start_theme.hpp"
#include "gui/presses_wait.hpp"
#include "gui/svg_library.hpp"

namespace gui {

// One GtkWindow with a drawing area that receives the painted frames.
class GtkPlatformWindow final : public PlatformWindow, public PressesWaitTarget {
public:
    GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options);
    ~GtkPlatformWindow() override;

    Bounds<Pixels> bounds() const override { return m_bounds; }
    float scale_factor() const override { return m_scale; }
    bool is_active() const override { return m_window && gtk_window_is_active(GTK_WINDOW(m_window)); }
    void* native_window() const override { return m_area; }
    void set_title(const std::string& title) override
    {
        if (m_window)
            gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    }
    void activate() override { present(GDK_CURRENT_TIME); }
    void request_frame() override;
    void present() override
    {
        if (m_area)
            gtk_widget_queue_draw(m_area);
    }
    void present_region(Bounds<Pixels> region) override
    {
        if (!m_area)
            return;
        // Whole logical pixels around the region; GTK scales them to the surface.
        int x0 = static_cast<int>(std::floor(region.left().value)), y0 = static_cast<int>(std::floor(region.top().value));
        int x1 = static_cast<int>(std::ceil(region.right().value)), y1 = static_cast<int>(std::ceil(region.bottom().value));
        if (x1 > x0 && y1 > y0)
            gtk_widget_queue_draw_area(m_area, x0, y0, x1 - x0, y1 - y0);
    }
    void set_callbacks(Callbacks callbacks) override
    {
        m_callbacks = std::move(callbacks);
        m_atk.set_perform([this](std::size_t node, AccessibleAction action, std::optional<double> argument) {
            return m_callbacks.accessible_action && m_callbacks.accessible_action(node, action, argument);
        });
        m_atk.set_set_text([this](std::size_t node, std::string_view text) {
            return m_callbacks.accessible_set_text && m_callbacks.accessible_set_text(node, text);
        });
    }

    void update_accessibility(const AccessibilityTree& tree) override
    {
        m_atk.set_tree(tree, m_scale, m_client_origin);
    }
    bool is_maximized() const override { return m_window && gtk_window_is_maximized(GTK_WINDOW(m_window)); }
    bool is_fullscreen() const override { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
    Tiling tiling() const override
    {
        GdkWindowState s = state();
        return { bool(s & GDK_WINDOW_STATE_TOP_TILED), bool(s & GDK_WINDOW_STATE_RIGHT_TILED),
            bool(s & GDK_WINDOW_STATE_BOTTOM_TILED), bool(s & GDK_WINDOW_STATE_LEFT_TILED) };
    }
    void set_client_inset(Pixels inset) override
    {
        m_client_inset = inset;
        apply_client_inset();
    }

    // Input and window-manager requests (gtk_window_input.cpp).
    void set_cursor_style(CursorStyle style) override
    {
        // Loading a cursor reads its theme from the disk; the pointer's look can wait for the
        // first frame to be on screen.
        if (!m_drawn) {
            m_pending_cursor = style;
            return;
        }
        m_pending_cursor.reset();
        m_input->set_cursor_style(style);
    }
    void set_presses_wait(bool waiting) override { m_input->set_presses_wait(waiting); }
    void start_window_move() override { m_input->start_window_move(); }
    void start_window_resize(ResizeEdge edge) override { m_input->start_window_resize(edge); }
    void minimize() override { m_input->minimize(); }
    void zoom() override { m_input->zoom(); }
    void show_window_menu(Point<Pixels> position) override { m_input->show_window_menu(position); }
    void set_text_input_area(std::optional<Bounds<Pixels>> area) override { m_input->set_text_input_area(area); }
    void prompt(const PromptRequest& request, std::function<void(std::optional<std::size_t>)> answer) override
    {
        m_input->prompt(request, std::move(answer));
    }
    void prompt_for_paths(const PathPromptRequest& request, PathPromptAnswer answer) override
    {
        m_input->prompt_for_paths(request, std::move(answer));
    }
    void set_appearance(Appearance appearance) override
    {
        // Changing the variant makes GTK load its whole theme again, which takes as long as
        // the rest of the start-up's work on the main thread. Nothing of the first frame is
        // drawn by GTK's theme, so until that frame is on screen the change waits for it.
        if (!m_drawn) {
            m_pending_appearance = appearance;
            return;
        }
        m_pending_appearance.reset();
        apply_appearance(appearance);
    }

    // Decorations: our own frame only where a compositor can draw its transparent shadow.
    WindowDecorationsState decorations_state() const override
    {
        WindowDecorationsState state { m_client_side ? WindowDecorations::Client : WindowDecorations::Server, {} };
        GdkWindow* gdk = m_window ? gtk_widget_get_window(m_window) : nullptr;
        if (!m_client_side || !gdk)
            return state;
        GdkWindowState flags = gdk_window_get_state(gdk);
        bool whole = flags & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
        state.tiling = { whole || (flags & GDK_WINDOW_STATE_TOP_TILED), whole || (flags & GDK_WINDOW_STATE_LEFT_TILED),
            whole || (flags & GDK_WINDOW_STATE_RIGHT_TILED), whole || (flags & GDK_WINDOW_STATE_BOTTOM_TILED) };
        return state;
    }
    std::optional<WindowButtonLayout> button_layout() const override;

    void present(guint32 timestamp)
    {
        if (m_window)
            gtk_window_present_with_time(GTK_WINDOW(m_window), timestamp);
    }

private:
    // GTK 3 has one theme variant per process: the dark one when asked for.
    static void apply_appearance(Appearance appearance)
    {
        // Setting the variant GTK already has would still make it load its whole theme again.
        gboolean dark = appearance == Appearance::Dark ? TRUE : FALSE;
        gboolean current = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &current, nullptr);
        if (bool(current) != bool(dark))
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    static gboolean after_first_frame(gpointer self);
    static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    void report_bounds();
    GdkWindowState state() const
    {
        GdkWindow* w = m_window ? gtk_widget_get_window(m_window) : nullptr;
        return w ? gdk_window_get_state(w) : GdkWindowState(0);
    }
    // The desktop's frame leaves out the shadow band; only a realised window has a GdkWindow.
    void apply_client_inset()
    {
        GdkWindow* w = m_window ? gtk_widget_get_window(m_window) : nullptr;
        // Server-side frames have no shadow band of ours.
        if (!w || !m_client_side)
            return;
        int inset = int(m_client_inset.value);
        gdk_window_set_shadow_width(w, inset, inset, inset, inset);
    }

    GtkPlatform& m_platform;
    GtkWidget* m_window { nullptr };
    GtkWidget* m_area { nullptr };
    Callbacks m_callbacks;
    // The origin is the frame's, as gtk_window_move takes it; the accessible tree is placed
    // from the client area's own origin below the title bar.
    Bounds<Pixels> m_bounds;
    Point<Pixels> m_client_origin;
    float m_scale { 1 };
    guint m_tick { 0 };
    // Outlives the drawing area, whose accessible reads it.
    gtk::AtkTree m_atk;
    Pixels m_client_inset {};
    std::unique_ptr<gtk::GtkWindowInput> m_input;
    bool m_client_side { false };
    // The first frame was drawn; the theme variant asked for before it, and the idle call
    // that applies it after that frame (with the rest that waits for that frame).
    bool m_drawn { false };
    // The position of a configure event before the first frame is the event's own: asking
    // for the frame's origin costs four round trips there, which the idle after that frame makes.
    bool m_position_pending { false };
    // The display server has mapped the window (under a window manager, after the manager
    // framed it): only frames drawn from then on are seen.
    bool m_mapped { false };
    std::optional<Appearance> m_pending_appearance;
    std::optional<CursorStyle> m_pending_cursor;
    guint m_after_first_frame { 0 };
};

std::optional<WindowButtonLayout> GtkPlatformWindow::button_layout() const
{
    gchar* text = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &text, nullptr);
    if (!text)
        return std::nullopt;
    std::string layout = text;
    g_free(text);
    // "icon,menu:minimize,maximize,close": the start side, a colon, the end side.
    WindowButtonLayout out;
    auto fill = [](std::string_view side, std::array<std::optional<WindowButton>, 3>& slots) {
        std::size_t slot = 0;
        while (!side.empty() && slot < slots.size()) {
            auto comma = side.find(',');
            std::string_view name = side.substr(0, comma);
            if (name == "minimize")
                slots[slot++] = WindowButton::Minimize;
            else if (name == "maximize")
                slots[slot++] = WindowButton::Maximize;
            else if (name == "close")
                slots[slot++] = WindowButton::Close;
            side = comma == std::string_view::npos ? std::string_view {} : side.substr(comma + 1);
        }
    };
    std::string_view all = layout;
    auto colon = all.find(':');
    fill(all.substr(0, colon), out.start);
    if (colon != std::string_view::npos)
        fill(all.substr(colon + 1), out.end);
    return out;
}

GtkPlatformWindow::GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options)
    : m_platform(platform)
{
    m_window = gtk_window_new(options.kind == WindowKind::PopUp ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, options.titlebar.title.c_str());
    if (options.kind == WindowKind::Floating)
        gtk_window_set_keep_above(window, TRUE);
    // Without a compositor nothing can draw our shadow margin: the desktop decorates then.
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    m_client_side = options.decorations == WindowDecorations::Client && gdk_screen_is_composited(screen);
    if (m_client_side) {
        gtk_window_set_decorated(window, FALSE);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(m_window, visual);
        gtk_widget_set_app_paintable(m_window, TRUE);
    }
    Size<Pixels> size = options.bounds ? options.bounds->size : Size<Pixels> { px(1024), px(768) };
    gtk_window_set_default_size(window, int(size.width.value), int(size.height.value));
    if (options.bounds)
        gtk_window_move(window, int(options.bounds->origin.x.value), int(options.bounds->origin.y.value));
    else
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (options.minimum_size) {
        GdkGeometry hints {};
        hints.min_width = int(options.minimum_size->width.value);
        hints.min_height = int(options.minimum_size->height.value);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options.maximized)
        gtk_window_maximize(window);
    gtk_window_set_accept_focus(window, options.focus);
    // GTK 3 takes WM_CLASS (X11) and the app id (Wayland) from the program name when the
    // window is realised; the program has one id, so setting it process-wide is right.
    if (!options.app_id.empty() && options.app_id != (g_get_prgname() ? g_get_prgname() : ""))
        g_set_prgname(options.app_id.c_str());

    m_area = gtk::accessible_drawing_area_new(&m_atk);
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_container_add(GTK_CONTAINER(m_window), m_area);

    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale), this);
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(on_active), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
    m_input = std::make_unique<gtk::GtkWindowInput>(
        m_window, m_area, [this](const PlatformInput& event) { return m_callbacks.input && m_callbacks.input(event); },
        [this]() -> InputHandler* { return m_callbacks.input_handler ? m_callbacks.input_handler() : nullptr; });

    m_bounds = { options.bounds ? options.bounds->origin : Point<Pixels> {}, size };
    m_client_origin = m_bounds.origin;
    m_scale = float(gtk_widget_get_scale_factor(m_window));
    m_platform.m_windows.push_back(this);
    if (options.show)
        gtk_widget_show_all(m_window);
}

GtkPlatformWindow::~GtkPlatformWindow()
{
    auto& list = m_platform.m_windows;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (!m_window)
        return;
    m_input.reset();
    GtkWidget* window = std::exchange(m_window, nullptr);
    if (m_tick)
        gtk_widget_remove_tick_callback(m_area, m_tick);
    if (m_after_first_frame)
        g_source_remove(m_after_first_frame);
    g_signal_handlers_disconnect_by_data(window, this);
    g_signal_handlers_disconnect_by_data(m_area, this);
    m_area = nullptr;
    gtk_widget_destroy(window);
}

void GtkPlatformWindow::request_frame()
{
    // A one-shot tick callback: GTK runs it in the frame clock's update phase, after the
    // window is realised, paced by the display.
    if (m_tick || !m_area)
        return;
    m_tick = gtk_widget_add_tick_callback(m_area, on_tick, this, nullptr);
}

gboolean GtkPlatformWindow::on_tick(GtkWidget*, GdkFrameClock*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    self->m_tick = 0;
    if (auto frame = self->m_callbacks.frame)
        frame();
    return G_SOURCE_REMOVE;
}

gboolean GtkPlatformWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    // The event gives the client area's origin, below the window manager's title bar; a
    // window opened at that point would come up that much lower at every start.
    int x = event->x, y = event->y;
    if (self->m_drawn)
        gtk_window_get_position(GTK_WINDOW(self->m_window), &x, &y);
    else
        self->m_position_pending = true;
    self->m_client_origin = { px(float(event->x)), px(float(event->y)) };
    self->m_bounds = { { px(float(x)), px(float(y)) }, { px(float(event->width)), px(float(event->height)) } };
    self->report_bounds();
    return FALSE;
}

void GtkPlatformWindow::on_scale(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    self->m_scale = float(gtk_widget_get_scale_factor(self->m_window));
    self->report_bounds();
}

void GtkPlatformWindow::on_realize(GtkWidget*, gpointer data) { static_cast<GtkPlatformWindow*>(data)->apply_client_inset(); }

gboolean GtkPlatformWindow::on_map(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<GtkPlatformWindow*>(data)->m_mapped = true;
    return FALSE;
}

gboolean GtkPlatformWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    constexpr auto watched = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN
        | GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_RIGHT_TILED
        | GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED);
    auto* self = static_cast<GtkPlatformWindow*>(data);
    if ((event->changed_mask & watched) && self->m_callbacks.state_changed) {
        auto callback = self->m_callbacks.state_changed;
        callback();
    }
    return FALSE;
}

void GtkPlatformWindow::report_bounds()
{
    if (auto callback = m_callbacks.bounds_changed)
        callback(m_bounds, m_scale);
}

void GtkPlatformWindow::on_active(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    bool active = self->is_active();
    if (active) {
        // Keep the most recently active window last, for `activate`.
        auto& list = self->m_platform.m_windows;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        list.push_back(self);
    }
    if (auto callback = self->m_callbacks.active_changed)
        callback(active);
}

gboolean GtkPlatformWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    bool agreed = !self->m_callbacks.should_close || self->m_callbacks.should_close();
    // We destroy the window ourselves (the runtime drops this object when told it closed).
    if (agreed) {
        if (auto closed = self->m_callbacks.closed)
            closed();
    }
    return TRUE;
}

void GtkPlatformWindow::on_destroy(GtkWidget*, gpointer data)
{
    // Destroyed from outside (not through our destructor).
    auto* self = static_cast<GtkPlatformWindow*>(data);
    self->m_input->forget_widgets();
    self->m_window = nullptr;
    self->m_area = nullptr;
    self->m_tick = 0;
    if (auto closed = self->m_callbacks.closed)
        closed();
}

gboolean GtkPlatformWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    if (auto paint = self->m_callbacks.paint)
        paint(cr);
    // A frame drawn before the window was mapped is not on screen: the one after the map is.
    if (!self->m_drawn && self->m_mapped) {
        self->m_drawn = true;
        // After GTK has put this frame on screen: below the priority of its redraws.
        self->m_after_first_frame = g_idle_add_full(G_PRIORITY_LOW, after_first_frame, self, nullptr);
    }
    return TRUE;
}

gboolean GtkPlatformWindow::after_first_frame(gpointer data)
{
    auto* self = static_cast<GtkPlatformWindow*>(data);
    self->m_after_first_frame = 0;
    if (auto appearance = std::exchange(self->m_pending_appearance, std::nullopt))
        apply_appearance(*appearance);
    self->m_input->accept_drops();
    if (auto cursor = std::exchange(self->m_pending_cursor, std::nullopt))
        self->m_input->set_cursor_style(*cursor);
    if (std::exchange(self->m_position_pending, false) && self->m_window) {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(self->m_window), &x, &y);
        if (Point<Pixels> origin { px(float(x)), px(float(y)) }; origin != self->m_bounds.origin) {
            self->m_bounds.origin = origin;
            self->report_bounds();
        }
    }
    // After the variant: the theme held back is read once, in that variant.
    gtk::release_builtin_theme();
    return G_SOURCE_REMOVE;
}

GtkPlatform::GtkPlatform(Token)
    : m_dispatcher(std::make_shared<GlibDispatcher>())
{
}

base::Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create()
{
    if (!gtk_init_check(nullptr, nullptr))
        return base::fail("cannot open the display");
    // GTK set the whole locale from the environment; numbers are read and written in the C
    // form everywhere (libmpv refuses to start otherwise). This runs before any worker thread.
    std::setlocale(LC_NUMERIC, "C");
    // A window's icons are SVG documents: librsvg loads beside the theme's reading below.
    // Not before GTK's start, which loads libraries of its own: the loader takes one at a time.
    svg_library::load_in_background();
    // GTK reads its theme when its settings are first asked for: here, so that the first
    // window's creation does not. Its built-in theme waits for the first frame.
    gtk::hold_builtin_theme();
    gtk_settings_get_default();
    return std::make_unique<GtkPlatform>(Token {});
}

GtkPlatform::~GtkPlatform()
{
    if (m_loop)
        g_main_loop_unref(m_loop);
}

void GtkPlatform::run(std::function<void()> on_launch)
{
    m_dispatcher->dispatch_on_main(std::move(on_launch));
    if (m_quit_requested)
        return;
    m_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_loop);
    g_main_loop_unref(std::exchange(m_loop, nullptr));
}

void GtkPlatform::quit()
{
    m_quit_requested = true;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void GtkPlatform::activate(StealFocus steal)
{
    if (m_windows.empty())
        return;
    // Without a timestamp from a user event the window manager may refuse to raise us over
    // another application; GDK_CURRENT_TIME asks it to.
    m_windows.back()->present(steal == StealFocus::Yes ? GDK_CURRENT_TIME : gtk_get_current_event_time());
}

void GtkPlatform::write_to_clipboard(const ClipboardItem& item)
{
    if (!m_clipboard)
        m_clipboard = std::make_unique<gtk::GtkClipboardCache>();
    m_clipboard->write(item);
}

std::optional<ClipboardItem> GtkPlatform::read_from_clipboard()
{
    if (!m_clipboard)
        m_clipboard = std::make_unique<gtk::GtkClipboardCache>();
    return m_clipboard->read();
}

void GtkPlatform::read_from_clipboard_async(std::function<void(base::Result<std::optional<ClipboardItem>>)> done)
{
    if (!m_clipboard)
        m_clipboard = std::make_unique<gtk::GtkClipboardCache>();
    m_clipboard->request(std::move(done));
}

void GtkPlatform::open_url(const std::string& url)
{
    // GIO hands the URL to the desktop's handler as one argument; no shell parses it.
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        g_error_free(error);
}

void GtkPlatform::show_notification(const DesktopNotification& notification) { m_notifications.show(notification); }

void GtkPlatform::withdraw_notification(const std::string& id) { m_notifications.withdraw(id); }

void GtkPlatform::on_notification_activated(std::function<void(const std::string&, const std::string&)> handler)
{
    m_notifications.on_activated(std::move(handler));
}

std::string GtkPlatform::keyboard_layout() const { return gtk::keyboard_layout_id(); }

std::vector<PlatformDisplay> GtkPlatform::displays() const
{
    std::vector<PlatformDisplay> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return out;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // Without a primary monitor (Wayland) the first counts as primary.
        bool is_primary = primary ? monitor == primary : i == 0;
        out.push_back({ static_cast<std::uint32_t>(i + 1),
            { { px(float(area.x)), px(float(area.y)) }, { px(float(area.width)), px(float(area.height)) } },
            is_primary });
    }
    return out;
}

base::Result<std::unique_ptr<PlatformWindow>> GtkPlatform::open_window(WindowId, const WindowOptions& options)
{
    return std::unique_ptr<PlatformWindow>(std::make_unique<GtkPlatformWindow>(*this, options));
}

} // namespace gui
