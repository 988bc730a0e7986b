// The input half of a GTK window: key, button, motion, leave, scroll and touch events,
// the long-press gesture and "text/uri-list" drops of the drawing area, translated into
// PlatformInput and handed to the runtime; keys pass the input method first. Also the
// window's cursor and window-manager requests. GtkPlatformWindow owns one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <glib.h>

#include "gui/input.hpp"
#include "gui/platform/gtk/gtk_input.hpp"
#include "gui/platform/gtk/gtk_keys.hpp"
#include "gui/platform/gtk/gtk_text_input.hpp"
#include "gui/platform_services.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkGesture GtkGesture;
typedef union _GdkEvent GdkEvent;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace gui::gtk {

class GtkWindowInput {
public:
    using Deliver = std::function<bool(const PlatformInput&)>;

    GtkWindowInput(GtkWidget* window, GtkWidget* area, Deliver deliver, GtkTextInput::HandlerSource handler);
    ~GtkWindowInput();
    GtkWindowInput(const GtkWindowInput&) = delete;
    GtkWindowInput& operator=(const GtkWindowInput&) = delete;

    // Makes the area a target of files dropped from other programs. Announcing it to the
    // display server takes round trips, so the window does it after its first frame.
    void accept_drops();
    void set_cursor_style(CursorStyle style);
    void start_window_move();
    void start_window_resize(ResizeEdge edge);
    void minimize();
    void zoom();
    void show_window_menu(Point<Pixels> position);
    void set_text_input_area(std::optional<Bounds<Pixels>> area);
    // A modal GtkMessageDialog over the window.
    void prompt(const PromptRequest& request, std::function<void(std::optional<std::size_t>)> answer);
    void prompt_for_paths(const PathPromptRequest& request, PathPromptAnswer answer);
    // The widgets are being destroyed from outside: stop touching them.
    void forget_widgets();
    // While presses wait, the input method is given no key (presses_wait.hpp).
    void set_presses_wait(bool waiting) { m_presses_wait = waiting; }

private:
    static gboolean on_key(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_button(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_leave(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_touch(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEvent* event, gpointer self);
    static void on_long_press(GtkGesture*, double x, double y, gpointer self);
    static void on_long_press_cancelled(GtkGesture*, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData* data, guint info, guint time,
        gpointer self);

    bool deliver(const PlatformInput& event) { return m_deliver && m_deliver(event); }
    Modifiers current_modifiers() const;

    GtkWidget* m_window;
    GtkWidget* m_area;
    Deliver m_deliver;
    std::unique_ptr<GtkTextInput> m_text;
    bool m_presses_wait { false };
    GtkGesture* m_long_press { nullptr };
    ClickCounter m_clicks;
    std::uint64_t m_last_click_count { 1 };
    ScrollTranslator m_scroll;
    KeyRepeatTracker m_repeats;
    std::map<std::uint64_t, Point<Pixels>> m_touch_starts;
    Point<Pixels> m_long_press_start {};
    // An external drag over the window: its paths once GTK handed them over.
    bool m_drag_requested { false };
    bool m_drag_entered { false };
    bool m_dropping { false };
    Point<Pixels> m_drag_position {};
    Point<Pixels> m_last_pointer {};
};

} // namespace gui::gtk
