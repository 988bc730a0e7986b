// GTK windows deliver their events to the window's dispatch: synthetic GDK events sent to
// the drawing area of a real window (skipped without a display; run under `xvfb-run -a`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/context.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

using Copy = UnitAction<"input::Copy">;

// A view that paints nothing and exists to register handlers in the window's dispatch tree. The
// log is a shared_ptr so that the test and the handlers hold the same vector.
struct Pane {
    FocusHandle focus;
    std::shared_ptr<std::vector<std::string>> log;
    AnyElement render(Window& window, Context<Pane>&)
    {
        // Each render registers the node, the action handler and the mouse handler again. All of
        // it must happen between push_node and pop_node, which bracket the node these settings
        // belong to.
        auto& tree = window.input().dispatch_tree();
        // The handlers capture this local copy of the pointer rather than the view, so they do not
        // depend on the Pane staying where it is.
        auto log = this->log;
        tree.push_node();
        // The name must match the context given to the ctrl-c binding in the test, or the key
        // press would never become a Copy action.
        tree.set_key_context(*KeyContext::parse("Pane"));
        tree.set_focus(focus);
        tree.on_action<Copy>([log](const Copy&, DispatchContext&) { log->push_back("copy"); });
        window.input().on_mouse_event([log](const PlatformInput& e, DispatchContext& cx) {
            // The handler can be called in more than one phase, so only the bubble phase logs.
            // Without this test one press could leave several entries.
            if (cx.phase() != DispatchPhase::Bubble)
                return;
            if (auto* down = std::get_if<MouseDownEvent>(&e))
                log->push_back("down " + std::to_string(down->click_count));
            if (auto* wheel = std::get_if<ScrollWheelEvent>(&e))
                log->push_back("wheel " + std::to_string(int(wheel->delta.y)));
        });
        tree.pop_node();
        return {};
    }
};

// Finds the drawing area of the first visible toplevel that has one as its direct child, or
// returns null. The pointer is borrowed: the caller must not unref it.
GtkWidget* drawing_area()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* area = nullptr;
    for (GList* l = toplevels; l && !area; l = l->next) {
        // The type test comes before the casts, and hidden toplevels are passed over because they
        // cannot be the window under test.
        if (!GTK_IS_WINDOW(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child && GTK_IS_DRAWING_AREA(child))
            area = child;
    }
    // Frees the list alone. GTK owns the widgets in it, so the area found stays valid.
    g_list_free(toplevels);
    return area;
}

// Builds a key event by hand and hands it straight to the widget. The call is synchronous, so the
// handlers have run by the time it returns.
void send_key(GtkWidget* area, guint keyval, guint16 keycode, guint state, GdkEventType type = GDK_KEY_PRESS)
{
    GdkEvent* e = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event needs one of its own; without
    // the ref the widget's window would lose a reference with each event sent.
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    e->key.keyval = keyval;
    e->key.hardware_keycode = keycode;
    e->key.state = state;
    // Must be heap memory, since gdk_event_free releases it with g_free; a literal here would
    // crash.
    e->key.string = g_strdup("");
    e->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(area, e);
    gdk_event_free(e);
}

// Presses and releases all land on the same point, so only the time passed in can separate one
// click from the next.
void send_button(GtkWidget* area, guint button, guint32 time, GdkEventType type)
{
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    e->button.button = button;
    e->button.x = 10;
    e->button.y = 10;
    e->button.time = time;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(area, e);
    gdk_event_free(e);
}

// Sends one discrete wheel step, with a direction and no smooth deltas.
void send_scroll(GtkWidget* area, GdkScrollDirection direction)
{
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    e->scroll.direction = direction;
    e->scroll.x = 10;
    e->scroll.y = 10;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(area, e);
    gdk_event_free(e);
}

TEST(GtkWindowInput, KeysButtonsAndWheelReachTheDispatch)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The last argument keeps a value the user has already set. It has to come before the platform
    // is created, because GTK reads the environment while it starts.
    setenv("NO_AT_BRIDGE", "1", 0);
    auto platform = GtkPlatform::create();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    // The platform is queried here because it is moved into the App below.
    auto displays = (*platform)->displays();
    ASSERT_FALSE(displays.empty());
    EXPECT_TRUE(displays.front().primary);
    EXPECT_GT(displays.front().bounds.size.width.value, 0);
    EXPECT_FALSE((*platform)->keyboard_layout().empty());
    App app(std::move(*platform));
    auto log = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> keystrokes;
    // Declared outside the callbacks so that the subscription outlives the one that creates it. It
    // is destroyed before the keystrokes vector and the App it refers to.
    Subscription observing;
    app.bind_keys({ KeyBinding::make("ctrl-c", Copy {}, "Pane") });
    app.run([&](App& app) {
        WindowOptions options;
        // Clear of the corner where the surface test takes its screenshot on the same display.
        options.bounds = Bounds<Pixels> { { px(0), px(300) }, { px(200), px(100) } };
        auto window = app.open_window(options, [&](Window& window, App& app) {
            auto pane = app.new_entity<Pane>([&](auto&) { return Pane { app.focus_handle(), log }; });
            // The binding is limited to "Pane", so the focus has to be on that node for ctrl-c to
            // resolve.
            window.focus(pane.read(app).focus);
            observing = window.input().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
                keystrokes.push_back(e.keystroke.to_string());
                return true;
            });
            return pane;
        });
        // Quitting lets run return, and the empty log then fails the expectations at the end
        // instead of leaving the test hanging.
        if (!window)
            return app.quit();
        app.spawn([handle = *window](AsyncApp& cx) -> Task<void> {
            // Gives the main loop time to show the window; until it is realized the drawing area
            // has no GdkWindow to put into events.
            co_await timer(300ms);
            (void)cx.update_window(handle, [](Window&, App&) {
                GtkWidget* area = drawing_area();
                if (!area || !gtk_widget_get_window(area))
                    return;
                send_key(area, GDK_KEY_c, 54, GDK_CONTROL_MASK);
                // The release leaves no trace in the expected results: ctrl-c appears once among
                // the keystrokes and "copy" once in the log.
                send_key(area, GDK_KEY_c, 54, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
                // The keyval is the shifted symbol, but the keystroke is expected as
                // "ctrl-shift-/": the unshifted key with shift kept as a modifier.
                send_key(area, GDK_KEY_question, 61, GDK_SHIFT_MASK | GDK_CONTROL_MASK);
                send_button(area, 1, 1000, GDK_BUTTON_PRESS);
                send_button(area, 1, 1010, GDK_BUTTON_RELEASE);
                send_button(area, 1, 1100, GDK_BUTTON_PRESS);
                // GDK reports a double click as an extra event after the second plain press. It
                // must not count as another press, so the log ends its clicks at "down 2" with no
                // third entry.
                send_button(area, 1, 1100, GDK_2BUTTON_PRESS);
                send_button(area, 1, 1110, GDK_BUTTON_RELEASE);
                send_scroll(area, GDK_SCROLL_DOWN);
            });
            co_await timer(100ms);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    // Checked after run has returned, so nothing can still be appending. One wheel step down is
    // expected as a vertical delta of -3.
    EXPECT_EQ(*log, (std::vector<std::string> { "copy", "down 1", "down 2", "wheel -3" }));
    EXPECT_EQ(keystrokes, (std::vector<std::string> { "ctrl-c", "ctrl-shift-/" }));
}

} // namespace
