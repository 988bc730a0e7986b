// The native side of one embedded webview page: its web view inside a GTK window that is an
// X11 child window of the main window's drawing area, moved over the tab's content area,
// hidden while the tab is not shown, and given or denied the keyboard.
#pragma once

#include <functional>
#include <memory>

#include "app/webview/web_page.hpp"
#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/image.hpp"

typedef struct _GtkWidget GtkWidget;

namespace app::window {

class EmbeddedWebview {
public:
    EmbeddedWebview(const EmbeddedWebview&) = delete;
    EmbeddedWebview& operator=(const EmbeddedWebview&) = delete;
    ~EmbeddedWebview();

    // Whether pages can be embedded in the window painted into `area` (the platform's
    // drawing widget): only an X11 window can hold them.
    static bool can_embed(void* area);

    // Sets the page up and puts it, hidden, into a child window of `area`. Fails with
    // "GTK requires an X11 display for embedding", "An X11 window is required" or the
    // library's error.
    static base::Result<std::unique_ptr<EmbeddedWebview>> create(void* area, const webview::WebviewConfig& config,
                                                                 webview::PageEventSink sink);

    // Shows the page over `bounds` (the window's logical pixels).
    void show_at(gui::Bounds<gui::Pixels> bounds);
    void hide();
    bool shown() const { return m_shown; }
    // True lets the page take the keyboard; false hands it back to the main window.
    void set_focused(bool focused);
    bool focused() const { return m_focused; }

    webview::WebviewPanel& panel() { return *m_panel; }

    // Asks for a picture of the page's visible part, for the time a dialog covers the
    // window; `done` gets it (none when the capture failed) on the UI thread, unless the
    // view went first.
    void capture(std::function<void(std::shared_ptr<const gui::RasterImage>)> done);

private:
    EmbeddedWebview() = default;

    std::unique_ptr<webview::WebviewPanel> m_panel;
    GtkWidget* m_area { nullptr };
    GtkWidget* m_holder { nullptr };
    gui::Bounds<gui::Pixels> m_bounds {};
    bool m_shown { false };
    bool m_focused { false };
    // Cleared when the view goes, so that a capture still under way delivers nothing.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };

    void keep_keyboard();
};

} // namespace app::window
