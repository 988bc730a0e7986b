/*
 * Turns the GTK signals of one drawing area into the toolkit's own events and passes them to
 * m_deliver, and carries out the window's requests for cursors, moves, menus and dialogs. Signal
 * handlers are static and find the object through their data pointer; the result of delivering
 * usually becomes the handler's return value, so TRUE stops GTK from passing the event on. Some
 * state links one event to later ones: the last pointer position serves window moves and resizes,
 * the click count of a press serves its release, and three flags follow a file drag from first
 * motion to drop. Once forget_widgets has run, requests that need the widgets do nothing or answer
 * at once.
 */
#include "gui/platform/gtk/gtk_window_input.hpp"
#include "gui/platform/gtk/start_theme.hpp"

#include <gtk/gtk.h>

namespace gui::gtk {

namespace {

Point<Pixels> at(double x, double y) { return { px(static_cast<float>(x)), px(static_cast<float>(y)) }; }

// The key's keyval with Shift and Caps Lock released, from the display's keymap.
std::optional<std::uint32_t> base_keyval(const GdkEventKey* key)
{
    // Only Shift and Caps Lock are removed from the state, so the layout group and modifiers such
    // as AltGr still count. With a US layout, Shift and the 1 key arrive as an exclamation mark,
    // and this lookup gives back "1". A key with no translation in the keymap gives nothing.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(key->window));
    guint keyval = 0;
    auto state = static_cast<GdkModifierType>(key->state & ~(GDK_SHIFT_MASK | GDK_LOCK_MASK));
    if (!gdk_keymap_translate_keyboard_state(keymap, key->hardware_keycode, state, key->group, &keyval, nullptr,
            nullptr, nullptr))
        return std::nullopt;
    return keyval;
}

// The return after the switch is reached only by a value outside the enum; it gives the bottom
// right corner.
GdkWindowEdge gdk_edge(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::Top:
        return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::TopRight:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::Right:
        return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::BottomRight:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::Bottom:
        return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::BottomLeft:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::Left:
        return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::TopLeft:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// CSS cursor names, which GDK maps to the cursor theme.
const char* cursor_name(CursorStyle style)
{
    switch (style) {
    case CursorStyle::Arrow:
        return "default";
    case CursorStyle::IBeam:
        return "text";
    case CursorStyle::IBeamVertical:
        return "vertical-text";
    case CursorStyle::Crosshair:
        return "crosshair";
    case CursorStyle::PointingHand:
        return "pointer";
    case CursorStyle::OpenHand:
        return "grab";
    case CursorStyle::ClosedHand:
        return "grabbing";
    case CursorStyle::ResizeLeft:
        return "w-resize";
    case CursorStyle::ResizeRight:
        return "e-resize";
    case CursorStyle::ResizeLeftRight:
        return "ew-resize";
    case CursorStyle::ResizeUp:
        return "n-resize";
    case CursorStyle::ResizeDown:
        return "s-resize";
    case CursorStyle::ResizeUpDown:
        return "ns-resize";
    case CursorStyle::ResizeUpLeftDownRight:
        return "nwse-resize";
    case CursorStyle::ResizeUpRightDownLeft:
        return "nesw-resize";
    case CursorStyle::ResizeColumn:
        return "col-resize";
    case CursorStyle::ResizeRow:
        return "row-resize";
    case CursorStyle::OperationNotAllowed:
        return "not-allowed";
    case CursorStyle::DragLink:
        return "alias";
    case CursorStyle::DragCopy:
        return "copy";
    case CursorStyle::ContextualMenu:
        return "context-menu";
    case CursorStyle::Progress:
        return "progress";
    case CursorStyle::Wait:
        return "wait";
    // "none" is a real cursor name that hides the pointer; it differs from passing no cursor,
    // which would make the window take its parent's.
    case CursorStyle::None:
        return "none";
    }
    return "default";
}

} // namespace

GtkWindowInput::GtkWindowInput(GtkWidget* window, GtkWidget* area, Deliver deliver, GtkTextInput::HandlerSource handler)
    : m_window(window)
    , m_area(area)
    , m_deliver(std::move(deliver))
{
    GtkIMContext* im = gtk_im_multicontext_new();
    // GtkTextInput takes its own reference, so the one from the constructor call is given up right
    // after; the context then lives exactly as long as m_text needs it, unless GTK holds it too.
    m_text = std::make_unique<GtkTextInput>(im, std::move(handler));
    g_object_unref(im);

    // These values stand only if the settings read below does not overwrite them. The time is in
    // milliseconds and the distance in pixels, the units ClickCounter is given.
    int double_click_ms = 400, double_click_px = 5;
    g_object_get(gtk_widget_get_settings(area), "gtk-double-click-time", &double_click_ms, "gtk-double-click-distance",
        &double_click_px, nullptr);
    m_clicks = ClickCounter(std::chrono::milliseconds(double_click_ms), px(static_cast<float>(double_click_px)));

    // GDK sends a widget's window only the kinds of event in its mask, so a handler connected
    // below for a kind not listed here might never run.
    gtk_widget_add_events(area,
        GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK
            | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK
            | GDK_TOUCH_MASK | GDK_FOCUS_CHANGE_MASK);
    // Press and release share one handler, as do the two button signals and the two focus signals;
    // each handler tells them apart from the event itself.
    g_signal_connect(area, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(area, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), this);
    g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), this);
    g_signal_connect(area, "touch-event", G_CALLBACK(on_touch), this);
    g_signal_connect(area, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(area, "focus-out-event", G_CALLBACK(on_focus), this);

    m_long_press = gtk_gesture_long_press_new(area);
    // Without this the gesture would also answer to a mouse button held down.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(m_long_press), TRUE);
    g_signal_connect(m_long_press, "pressed", G_CALLBACK(on_long_press), this);
    g_signal_connect(m_long_press, "cancelled", G_CALLBACK(on_long_press_cancelled), this);

    g_signal_connect(area, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(area, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(area, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(on_drag_data), this);

    // The input method needs the widget's GDK window, which exists once it is realised.
    g_signal_connect(area, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        auto* self = static_cast<GtkWindowInput*>(data);
        gtk_im_context_set_client_window(self->m_text->context(), gtk_widget_get_window(widget));
    }), this);
    // The area may have been realised before this constructor ran, in which case the signal above
    // has already passed and the window must be set here.
    if (gtk_widget_get_realized(area))
        gtk_im_context_set_client_window(m_text->context(), gtk_widget_get_window(area));
    // GTK sends key events to the focused widget, so the area takes the focus to receive them.
    gtk_widget_grab_focus(area);
}

void GtkWindowInput::accept_drops()
{
    // Files from other programs; nothing is dragged out.
    static GtkTargetEntry uri_list { const_cast<gchar*>("text/uri-list"), 0, 0 };
    // With no default behaviour requested, GTK leaves the whole exchange to the drag handlers:
    // they ask for the data, report the status on each motion and finish the drop.
    if (m_area)
        gtk_drag_dest_set(m_area, GtkDestDefaults(0), &uri_list, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
}

GtkWindowInput::~GtkWindowInput()
{
    // The input method must not keep a GDK window that this object no longer looks after. This
    // runs while m_text still exists, since members are destroyed after the destructor's body.
    if (m_area)
        gtk_im_context_set_client_window(m_text->context(), nullptr);
    if (m_long_press) {
        // The gesture is owned here rather than by the area, so it is released even after
        // forget_widgets; its handlers go first because they carry this object as data.
        g_signal_handlers_disconnect_by_data(m_long_press, this);
        g_object_unref(m_long_press);
    }
    // Disconnecting by data also removes the "realize" lambda, which was connected with the same
    // pointer. After forget_widgets the area must not be touched, so nothing is disconnected.
    if (m_area)
        g_signal_handlers_disconnect_by_data(m_area, this);
}

// Both pointers are cleared together, so a test of either one elsewhere stands for both. The
// destructor then leaves the area alone.
void GtkWindowInput::forget_widgets()
{
    m_window = nullptr;
    m_area = nullptr;
}

Modifiers GtkWindowInput::current_modifiers() const
{
    if (!m_area)
        return {};
    // Drag callbacks bring no modifier state of their own, so it is read from the keymap as it is
    // now, not as it was when some event was queued.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(m_area));
    return modifiers_from_gtk_state(gdk_keymap_get_modifier_state(keymap));
}

gboolean GtkWindowInput::on_key(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* key = &event->key;
    // The input method would hand a letter to the text field at once, past presses the window
    // still holds: while they wait, every press goes to the window, which keeps their order.
    if (!self->m_presses_wait && self->m_text->filter_keypress(key))
        return TRUE;
    // The string may be null, so an empty one takes its place. Along with the event's own keyval
    // goes the one without Shift and Caps Lock, so the translation can use either.
    GtkKeyInput input { key->keyval, key->hardware_keycode, key->state, key->string ? key->string : "",
        base_keyval(key) };
    Keystroke keystroke = keystroke_from_gtk(input);
    bool press = event->type == GDK_KEY_PRESS;
    // The state in a GDK key event is the one from just before the key: pressing Ctrl arrives
    // without Ctrl set. The change is therefore worked out from the key and its direction, and is
    // delivered before the key event itself.
    if (is_modifier_key_name(keystroke.key))
        self->deliver(ModifiersChangedEvent { modifiers_after_key(input, press ? KeyTransition::Press : KeyTransition::Release) });
    if (!press) {
        // Repeats are tracked by hardware code, not keyval, because the keyval can change while a
        // key is down: press "a", then Shift, and the release reports "A" from the same physical
        // key.
        self->m_repeats.release(key->hardware_keycode);
        return self->deliver(KeyUpEvent { keystroke });
    }
    // GTK reports auto-repeat as further presses without a marker, so the tracker has to tell a
    // held key from a new press.
    bool held = self->m_repeats.press(key->hardware_keycode);
    return self->deliver(KeyDownEvent { keystroke, held });
}

gboolean GtkWindowInput::on_button(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* b = &event->button;
    // GTK adds its own double and triple press events; the counter already covers them.
    if (b->type == GDK_2BUTTON_PRESS || b->type == GDK_3BUTTON_PRESS)
        return TRUE;
    // A button with no counterpart in the toolkit is left for GTK to handle.
    auto button = mouse_button_from_gdk(b->button);
    if (!button)
        return FALSE;
    Point<Pixels> position = at(b->x, b->y);
    Modifiers modifiers = modifiers_from_gtk_state(b->state);
    if (b->type == GDK_BUTTON_PRESS) {
        // A click does not move the keyboard focus by itself in a plain widget, so the area takes
        // it back here, before the press is delivered.
        if (self->m_area && !gtk_widget_has_focus(self->m_area))
            gtk_widget_grab_focus(self->m_area);
        auto now = Instant { std::chrono::milliseconds(b->time) };
        // The event's own time is used rather than the clock, so a delay in handling does not
        // stretch the gap between two clicks. The count is kept for the release: the second press
        // of a double click and its release both carry 2.
        self->m_last_click_count = self->m_clicks.press(*button, position, now);
        return self->deliver(MouseDownEvent { *button, position, modifiers, self->m_last_click_count });
    }
    return self->deliver(MouseUpEvent { *button, position, modifiers, self->m_last_click_count });
}

gboolean GtkWindowInput::on_motion(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* m = &event->motion;
    // Kept for start_window_move and start_window_resize, which receive no position of their own,
    // and for a cancelled long press.
    self->m_last_pointer = at(m->x, m->y);
    return self->deliver(
        MouseMoveEvent { self->m_last_pointer, pressed_button_from_gtk_state(m->state), modifiers_from_gtk_state(m->state) });
}

gboolean GtkWindowInput::on_leave(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* c = &event->crossing;
    // Moving onto a child window of ours is no leaving.
    if (c->detail == GDK_NOTIFY_INFERIOR)
        return FALSE;
    return self->deliver(
        MouseExitEvent { at(c->x, c->y), pressed_button_from_gtk_state(c->state), modifiers_from_gtk_state(c->state) });
}

gboolean GtkWindowInput::on_scroll(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* s = &event->scroll;
    // The source device, rather than the shared pointer it drives, tells a touchpad from a wheel.
    // An event without a device is treated as coming from a mouse.
    GdkDevice* device = gdk_event_get_source_device(event);
    GtkScrollInput input { s->direction, s->delta_x, s->delta_y, gdk_event_is_scroll_stop_event(event) != FALSE,
        device ? int(gdk_device_get_source(device)) : int(GDK_SOURCE_MOUSE), s->state, at(s->x, s->y) };
    auto translated = self->m_scroll.translate(input);
    // When the translator gives no event, the scroll still counts as handled and goes no further.
    return translated ? self->deliver(*translated) : TRUE;
}

gboolean GtkWindowInput::on_touch(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    auto* t = &event->touch;
    // GDK's sequence is an opaque pointer that stays the same while the finger is down, so its
    // address serves as the touch's number. It is never dereferenced.
    auto sequence = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t->sequence));
    TouchEvent out { sequence, TouchPhase::Moved, {}, at(t->x, t->y), modifiers_from_gtk_state(t->state) };
    switch (t->type) {
    case GDK_TOUCH_BEGIN:
        out.phase = TouchPhase::Started;
        self->m_touch_starts[sequence] = out.position;
        break;
    case GDK_TOUCH_END:
        out.phase = TouchPhase::Ended;
        break;
    case GDK_TOUCH_CANCEL:
        out.phase = TouchPhase::Cancelled;
        break;
    default:
        break;
    }
    // The start is looked up before it is erased, so the last event of a touch still carries it. A
    // touch begun at (10, 20) and now at (15, 20) reports (10, 20) as its start; one whose
    // beginning was not seen reports its present position. Testing count first keeps the lookup
    // from adding an entry.
    out.start_position = self->m_touch_starts.count(sequence) ? self->m_touch_starts[sequence] : out.position;
    // GDK may use the same sequence again for a later touch, so the entry must not stay behind.
    if (out.phase == TouchPhase::Ended || out.phase == TouchPhase::Cancelled)
        self->m_touch_starts.erase(sequence);
    return self->deliver(out);
}

gboolean GtkWindowInput::on_focus(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    if (event->focus_change.in)
        self->m_text->focus_in();
    else {
        self->m_text->focus_out();
        // Keys released elsewhere are never reported.
        self->m_repeats.reset();
    }
    // GTK's own focus handling still has to run, so the event is never claimed.
    return FALSE;
}

void GtkWindowInput::on_long_press(GtkGesture*, double x, double y, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    self->m_long_press_start = at(x, y);
    self->deliver(LongPressEvent { GesturePhase::Began, self->m_long_press_start, self->m_long_press_start });
}

void GtkWindowInput::on_long_press_cancelled(GtkGesture*, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    // The signal brings no coordinates: the start comes from on_long_press and the current point
    // from the last pointer motion.
    self->deliver(LongPressEvent { GesturePhase::Cancelled, self->m_long_press_start, self->m_last_pointer });
}

gboolean GtkWindowInput::on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    self->m_drag_position = at(x, y);
    if (!self->m_drag_requested) {
        // The paths arrive with the data; ask once per drag.
        self->m_drag_requested = true;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (self->m_drag_entered) {
        // Moves are reported only after Entered, that is, once the data has arrived and held at
        // least one path. Until then only m_drag_position is updated, and Entered will use the
        // latest one.
        self->deliver(FileDropEvent { FileDropEvent::Phase::Moved, self->m_drag_position, {}, self->current_modifiers() });
    }
    // With no default drag behaviour set, each motion must be answered here, or the source would
    // not learn that a copy is accepted. TRUE tells GTK that the pointer is over a drop zone.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void GtkWindowInput::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    // GTK sends a leave before every drop too; a drop resets the state itself.
    if (self->m_dropping)
        return;
    // Exited is sent only to match an earlier Entered. Clearing both flags lets the next drag ask
    // for its data again.
    if (self->m_drag_entered)
        self->deliver(FileDropEvent { FileDropEvent::Phase::Exited, self->m_drag_position, {}, self->current_modifiers() });
    self->m_drag_requested = false;
    self->m_drag_entered = false;
}

gboolean GtkWindowInput::on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    self->m_drag_position = at(x, y);
    // This must be set before the data is requested: on_drag_data serves both the request made
    // while hovering and this one, and the flag is how it knows to finish the drop.
    self->m_dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void GtkWindowInput::on_drag_data(
    GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* selection, guint, guint time, gpointer data)
{
    auto* self = static_cast<GtkWindowInput*>(data);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    int length = gtk_selection_data_get_length(selection);
    std::vector<std::filesystem::path> paths;
    // Failed or empty selections have no bytes or a length that is not positive; the list of paths
    // then stays empty.
    if (bytes && length > 0)
        paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)));
    Modifiers modifiers = self->current_modifiers();
    // Entered is sent at most once per drag. If a drop's data arrives before any Entered, this
    // sends it first, so a receiver sees Entered and then Dropped from the same data.
    if (!self->m_drag_entered && !paths.empty()) {
        self->m_drag_entered = true;
        self->deliver(FileDropEvent { FileDropEvent::Phase::Entered, self->m_drag_position, paths, modifiers });
    }
    if (self->m_dropping) {
        bool accepted = self->m_drag_entered;
        if (accepted)
            self->deliver(FileDropEvent { FileDropEvent::Phase::Dropped, self->m_drag_position, paths, modifiers });
        // The source waits for this call after a drop, so it is made for a refused one too. FALSE
        // means that the source must not delete its files.
        gtk_drag_finish(context, accepted, FALSE, time);
        self->m_dropping = false;
        self->m_drag_requested = false;
        self->m_drag_entered = false;
    }
}

void GtkWindowInput::set_cursor_style(CursorStyle style)
{
    if (!m_area)
        return;
    GdkWindow* window = gtk_widget_get_window(m_area);
    if (!window)
        return;
    // A theme may lack the name, which gives a null cursor; the window then falls back to its
    // parent's. The window takes its own reference, so the one made here is released.
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), cursor_name(style));
    gdk_window_set_cursor(window, cursor);
    if (cursor)
        g_object_unref(cursor);
}

void GtkWindowInput::start_window_move()
{
    if (!m_window)
        return;
    int x = int(m_last_pointer.x.value), y = int(m_last_pointer.y.value);
    int root_x = 0, root_y = 0;
    // The pointer position is relative to the area, while the window manager expects screen
    // coordinates. For an area whose corner is at (100, 50) on the screen, (20, 10) becomes (120,
    // 60).
    gdk_window_get_root_coords(gtk_widget_get_window(m_area), x, y, &root_x, &root_y);
    // From here the window manager runs the drag as one of the first mouse button; the time of the
    // current event lets it match the request to the user's press.
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, root_x, root_y, gtk_get_current_event_time());
}

void GtkWindowInput::start_window_resize(ResizeEdge edge)
{
    if (!m_window)
        return;
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(
        gtk_widget_get_window(m_area), int(m_last_pointer.x.value), int(m_last_pointer.y.value), &root_x, &root_y);
    gtk_window_begin_resize_drag(GTK_WINDOW(m_window), gdk_edge(edge), 1, root_x, root_y, gtk_get_current_event_time());
}

void GtkWindowInput::minimize()
{
    if (m_window)
        gtk_window_iconify(GTK_WINDOW(m_window));
}

void GtkWindowInput::zoom()
{
    if (!m_window)
        return;
    if (gtk_window_is_maximized(GTK_WINDOW(m_window)))
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

void GtkWindowInput::show_window_menu(Point<Pixels> position)
{
    if (!m_area)
        return;
    GdkWindow* window = gtk_widget_get_window(m_area);
    GdkEvent* current = gtk_get_current_event();
    if (window && current && current->type == GDK_BUTTON_PRESS) {
        // The window manager's menu wants the triggering press; place it at the position.
        current->button.x = position.x.value;
        // gtk_get_current_event returns a copy, so moving it here does not affect GTK's own event.
        // The copy must be freed on each path, also when no menu is shown.
        current->button.y = position.y.value;
        gdk_window_show_window_menu(window, current);
    }
    if (current)
        gdk_event_free(current);
}

// The given bounds are not used: the caret's area is read afresh from the handler's selection.
void GtkWindowInput::set_text_input_area(std::optional<Bounds<Pixels>>)
{
    if (m_area)
        m_text->update_cursor_location();
}

void GtkWindowInput::prompt(const PromptRequest& request, std::function<void(std::optional<std::size_t>)> answer)
{
    // The answer is still owed when there is no window, so it is given at once as a dismissal.
    if (!m_window) {
        answer(std::nullopt);
        return;
    }
    // GTK draws the dialog in its theme.
    release_builtin_theme();
    GtkMessageType type = request.level == PromptLevel::Critical ? GTK_MESSAGE_ERROR
        : request.level == PromptLevel::Warning                   ? GTK_MESSAGE_WARNING
                                                                  : GTK_MESSAGE_INFO;
    // The message is passed as an argument of "%s", so a percent sign in it is shown as text and
    // not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, GTK_BUTTONS_NONE, "%s",
        request.message.c_str());
    if (request.detail)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.detail->c_str());
    // Each button's response is its index, so the second button answers 1. GTK's built-in
    // responses are negative, which keeps the two apart.
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
    using Answer = std::function<void(std::optional<std::size_t>)>;
    auto owned = std::make_unique<Answer>(std::move(answer));
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        // The answer is moved out before it is called, leaving null behind. The clean-up below
        // then finds nothing to call, so each prompt is answered exactly once.
        auto& reply = *static_cast<Answer*>(data);
        // Buttons answer with their index; closing the dialog answers with a negative id.
        if (reply)
            std::exchange(reply, nullptr)(response >= 0 ? std::optional<std::size_t>(std::size_t(response)) : std::nullopt);
        gtk_widget_destroy(GTK_WIDGET(d));
    }),
        owned.release(), +[](gpointer data, GClosure*) {
            // GLib runs this when the closure goes away with the dialog, which makes it the one
            // place where the heap copy of the answer is deleted.
            std::unique_ptr<Answer> reply(static_cast<Answer*>(data));
            // Destroyed without a response (its window went first).
            if (*reply)
                (*reply)(std::nullopt);
        },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

void GtkWindowInput::prompt_for_paths(const PathPromptRequest& request, PathPromptAnswer answer)
{
    if (!m_window) {
        answer(base::fail("File dialogs are unavailable"));
        return;
    }
    release_builtin_theme();
    GtkFileChooserAction action = request.kind == PathPromptRequest::Kind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
        : request.kind == PathPromptRequest::Kind::OpenFolders                  ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* fallback_title = request.kind == PathPromptRequest::Kind::Save ? "Save" : "Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title ? request.title->c_str() : fallback_title,
        GTK_WINDOW(m_window), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // A save dialog names a single file, so a request for several is ignored there.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && request.kind != PathPromptRequest::Kind::Save);
    if (request.kind == PathPromptRequest::Kind::Save)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.folder)
        gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
    if (request.suggested_name && request.kind == PathPromptRequest::Kind::Save)
        gtk_file_chooser_set_current_name(chooser, request.suggested_name->c_str());
    // An extension "png" becomes the pattern "*.png", while "*" stays as it is and matches names
    // without a dot too.
    for (const auto& [name, extensions] : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        for (const std::string& extension : extensions)
            gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter); // the chooser takes the reference
    }
    auto owned = new PathPromptAnswer(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        // Ownership of the answer passes to this handler, which frees it on return; the response
        // must therefore be handled only once per dialog.
        std::unique_ptr<PathPromptAnswer> reply(static_cast<PathPromptAnswer*>(data));
        // Cancelling is a successful result without paths, distinct from the failure given when
        // there is no window.
        if (response != GTK_RESPONSE_ACCEPT) {
            (*reply)(std::optional<std::vector<std::filesystem::path>>());
        } else {
            std::vector<std::filesystem::path> paths;
            // The caller owns both the list and each name in it, so the names are copied into
            // paths and freed one by one before the list itself.
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            for (GSList* item = files; item; item = item->next) {
                paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
            (*reply)(std::optional<std::vector<std::filesystem::path>>(std::move(paths)));
        }
        // A native dialog is no widget and has no parent to destroy it, so the reference from its
        // creation is dropped here, after its file names have been read.
        g_object_unref(d);
    }),
        owned);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace gui::gtk
