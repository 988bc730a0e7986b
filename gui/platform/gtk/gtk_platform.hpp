// The desktop platform: GTK 3 windows on the GLib main loop. There is no GtkApplication,
// so no D-Bus uniqueness: the program does its own single-instance handling and hands URL
// requests to `App::open_urls`. Frames come from each window's GDK frame clock.
#pragma once

#include <memory>
#include <vector>

#include "gui/platform.hpp"
#include "gui/platform/gtk/glib_dispatcher.hpp"
#include "gui/platform/gtk/desktop_notifications.hpp"
#include "gui/platform/gtk/gtk_clipboard.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GMainLoop GMainLoop;

namespace gui {

class GtkPlatformWindow;

class GtkPlatform final : public Platform {
public:
    // Initialises GTK; fails when there is no display to connect to.
    static base::Result<std::unique_ptr<GtkPlatform>> create();
    ~GtkPlatform() override;

    std::shared_ptr<PlatformDispatcher> dispatcher() override { return m_dispatcher; }
    void run(std::function<void()> on_launch) override;
    void quit() override;
    void activate(StealFocus steal) override;
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowId id, const WindowOptions& options) override;

    // Services (gtk_window_input.cpp, gtk_clipboard.cpp).
    void write_to_clipboard(const ClipboardItem& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    void read_from_clipboard_async(std::function<void(base::Result<std::optional<ClipboardItem>>)> done) override;
    void open_url(const std::string& url) override;
    std::vector<PlatformDisplay> displays() const override;
    std::string keyboard_layout() const override;
    void show_notification(const DesktopNotification& notification) override;
    void withdraw_notification(const std::string& id) override;
    void on_notification_activated(std::function<void(const std::string&, const std::string&)> handler) override;

    // Only through create(), which initialises GTK first.
    struct Token { };
    explicit GtkPlatform(Token);

private:
    friend class GtkPlatformWindow;

    std::shared_ptr<GlibDispatcher> m_dispatcher;
    GMainLoop* m_loop { nullptr };
    bool m_quit_requested { false };
    std::vector<GtkPlatformWindow*> m_windows; // in the order they were last active
    std::unique_ptr<gtk::GtkClipboardCache> m_clipboard;
    gtk::DesktopNotifications m_notifications;
};

} // namespace gui
