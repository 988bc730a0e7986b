// The bridge between a GtkIMContext and the focused text view's InputHandler: commits and
// preedit go in as UTF-16 edits, surrounding text goes out as UTF-8 with a byte cursor,
// deletions around the caret come back in characters, and the caret's bounds place the
// candidate window. GtkPlatform's windows own one each and feed it their key events.
#pragma once

#include <functional>

#include <glib.h>

#include "gui/input.hpp"

typedef struct _GtkIMContext GtkIMContext;
typedef struct _GdkEventKey GdkEventKey;

namespace gui::gtk {

class GtkTextInput {
public:
    using HandlerSource = std::function<InputHandler*()>;

    // Takes a reference on `context`; `handler` gives the focused view's handler or null.
    GtkTextInput(GtkIMContext* context, HandlerSource handler);
    ~GtkTextInput();
    GtkTextInput(const GtkTextInput&) = delete;
    GtkTextInput& operator=(const GtkTextInput&) = delete;

    // Keys go to the input method first; true when it used the key.
    bool filter_keypress(GdkEventKey* event);
    void focus_in();
    void focus_out();
    // Tells the input method where the caret is, from the handler's bounds of its selection.
    void update_cursor_location();

    GtkIMContext* context() const { return m_context; }

private:
    static void on_commit(GtkIMContext*, const char* text, gpointer self);
    static void on_preedit_changed(GtkIMContext*, gpointer self);
    static gboolean on_retrieve_surrounding(GtkIMContext*, gpointer self);
    static gboolean on_delete_surrounding(GtkIMContext*, int offset, int n_chars, gpointer self);

    GtkIMContext* m_context;
    HandlerSource m_handler;
};

} // namespace gui::gtk
