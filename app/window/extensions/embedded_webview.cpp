#include "app/window/extensions/embedded_webview.hpp"

#include <cmath>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/webview/webkit_library.hpp"

namespace app::window {

namespace {

GdkWindow* x11_window_of(void* area)
{
    if (!area)
        return nullptr;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(area));
    return window && GDK_IS_X11_WINDOW(window) ? window : nullptr;
}

// Gives the keyboard to `window` (the page's holder or the main window's toplevel) at once;
// the window manager only hands focus between toplevels, and the holder is none.
void focus_x11(GdkWindow* window)
{
    if (!window)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
}

} // namespace

bool EmbeddedWebview::can_embed(void* area) { return x11_window_of(area) != nullptr; }

base::Result<std::unique_ptr<EmbeddedWebview>> EmbeddedWebview::create(void* area, const webview::WebviewConfig& config,
                                                                       webview::PageEventSink sink)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return base::fail("GTK requires an X11 display for embedding");
    GdkWindow* parent = x11_window_of(area);
    if (!parent)
        return base::fail("An X11 window is required");
    std::unique_ptr<EmbeddedWebview> view(new EmbeddedWebview());
    view->m_panel = TRY(webview::build_webview_panel(config, webview::PageForm::Embedded, std::move(sink)));
    view->m_area = GTK_WIDGET(area);
    // The drawing area may go first when the window closes.
    g_object_add_weak_pointer(G_OBJECT(view->m_area), reinterpret_cast<gpointer*>(&view->m_area));
    // A window without decorations that is made a child of the drawing area's window before
    // it is ever mapped: the window manager never sees it, its position is relative to that
    // window, and as a GTK toplevel it takes keyboard focus (a pop-up would not).
    view->m_holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(view->m_holder), FALSE);
    g_object_ref_sink(view->m_holder);
    gtk_window_set_default_size(GTK_WINDOW(view->m_holder), 1, 1);
    // Named after its tab, so that tools that look for windows by name find the page.
    gtk_window_set_title(GTK_WINDOW(view->m_holder), config.title.value_or("Webview").c_str());
    gtk_container_add(GTK_CONTAINER(view->m_holder), view->m_panel->widget());
    gtk_widget_show(view->m_panel->widget());
    gtk_widget_realize(view->m_holder);
    GdkWindow* holder = gtk_widget_get_window(view->m_holder);
    if (!holder)
        return base::fail("Could not create the web view's window");
    gdk_window_reparent(holder, parent, 0, 0);
    // X refuses the keyboard to a window not yet mapped: a page that should have it takes it
    // once it is on screen.
    g_signal_connect(view->m_holder, "map-event", G_CALLBACK(+[](GtkWidget* holder, GdkEvent*, gpointer data) -> gboolean {
        if (static_cast<EmbeddedWebview*>(data)->focused())
            focus_x11(gtk_widget_get_window(holder));
        return FALSE;
    }), view.get());
    return view;
}

EmbeddedWebview::~EmbeddedWebview()
{
    *m_alive = false;
    if (m_focused)
        set_focused(false);
    if (m_area)
        g_object_remove_weak_pointer(G_OBJECT(m_area), reinterpret_cast<gpointer*>(&m_area));
    if (m_holder) {
        // The page goes with its holder; the panel's own reference keeps the view until then.
        gtk_container_remove(GTK_CONTAINER(m_holder), m_panel->widget());
        gtk_widget_destroy(m_holder);
        g_object_unref(m_holder);
    }
}

void EmbeddedWebview::show_at(gui::Bounds<gui::Pixels> bounds)
{
    int x = int(std::lround(bounds.origin.x.value));
    int y = int(std::lround(bounds.origin.y.value));
    int width = std::max(1, int(std::lround(bounds.size.width.value)));
    int height = std::max(1, int(std::lround(bounds.size.height.value)));
    if (bounds != m_bounds || !m_shown) {
        m_bounds = bounds;
        gtk_window_resize(GTK_WINDOW(m_holder), width, height);
        gtk_widget_set_size_request(m_panel->widget(), width, height);
        gtk_window_move(GTK_WINDOW(m_holder), x, y);
        if (GdkWindow* holder = gtk_widget_get_window(m_holder))
            gdk_window_move_resize(holder, x, y, width, height);
    }
    if (!m_shown) {
        gtk_widget_show(m_holder);
        m_shown = true;
        if (m_focused)
            focus_x11(gtk_widget_get_window(m_holder));
    }
}

void EmbeddedWebview::hide()
{
    set_focused(false);
    if (!m_shown)
        return;
    gtk_widget_hide(m_holder);
    m_shown = false;
}

void EmbeddedWebview::set_focused(bool focused)
{
    if (focused && m_focused) {
        keep_keyboard();
        return;
    }
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused) {
        if (m_shown)
            focus_x11(gtk_widget_get_window(m_holder));
        gtk_widget_grab_focus(m_panel->widget());
    } else if (m_area) {
        if (GtkWidget* toplevel = gtk_widget_get_toplevel(m_area); toplevel && gtk_widget_is_toplevel(toplevel))
            focus_x11(gtk_widget_get_window(toplevel));
    }
}

void EmbeddedWebview::capture(std::function<void(std::shared_ptr<const gui::RasterImage>)> done)
{
    struct Pending {
        std::shared_ptr<bool> alive;
        std::function<void(std::shared_ptr<const gui::RasterImage>)> done;
    };
    webview::webkit().webkit_web_view_get_snapshot(
        m_panel->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            cairo_surface_t* shot = webview::webkit().webkit_web_view_get_snapshot_finish(
                reinterpret_cast<WebKitWebView*>(source), result, nullptr);
            std::shared_ptr<const gui::RasterImage> image;
            if (shot && cairo_surface_get_type(shot) == CAIRO_SURFACE_TYPE_IMAGE
                && (cairo_image_surface_get_format(shot) == CAIRO_FORMAT_ARGB32
                    || cairo_image_surface_get_format(shot) == CAIRO_FORMAT_RGB24)) {
                // A copy in the ARGB format the renderer draws; an RGB surface becomes opaque.
                int width = cairo_image_surface_get_width(shot);
                int height = cairo_image_surface_get_height(shot);
                cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
                cairo_t* cr = cairo_create(copy);
                cairo_set_source_surface(cr, shot, 0, 0);
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(copy);
                image = gui::RasterImage::from_surface(copy);
            }
            if (shot)
                cairo_surface_destroy(shot);
            if (*pending->alive)
                pending->done(std::move(image));
        },
        new Pending { m_alive, std::move(done) });
}

// The window manager gives the main window the keyboard again on a click anywhere in it, the
// page included: while the page should have it and the window is the active one, it takes the
// keyboard back.
void EmbeddedWebview::keep_keyboard()
{
    if (!m_shown || !m_area)
        return;
    GtkWidget* toplevel = gtk_widget_get_toplevel(m_area);
    GdkWindow* holder = gtk_widget_get_window(m_holder);
    if (!toplevel || !GTK_IS_WINDOW(toplevel) || !gtk_window_is_active(GTK_WINDOW(toplevel)) || !holder)
        return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(holder));
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != GDK_WINDOW_XID(holder))
        focus_x11(holder);
}

} // namespace app::window
