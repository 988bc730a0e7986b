/*
 * Asks the X server afresh on each call for the active group and its name, falling back to the
 * group's number, or to an empty id without an X11 display or a readable state.
 */
#include "gui/platform/gtk/gtk_keyboard_layout.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#endif

namespace gui::gtk {

std::string keyboard_layout_id()
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    // A build with X11 support can still run on another display, where the Xlib handle would be
    // invalid.
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return {};
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    XkbStateRec state;
    if (XkbGetState(x, XkbUseCoreKbd, &state) != Success)
        return {};
    std::string id = "group " + std::to_string(state.group);
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return id;
    if (XkbGetNames(x, XkbGroupNamesMask, keyboard) == Success && keyboard->names
        && keyboard->names->groups[state.group] != None) {
        if (char* name = XGetAtomName(x, keyboard->names->groups[state.group])) {
            id = name;
            XFree(name);
        }
    }
    // True frees the names together with the description itself.
    XkbFreeKeyboard(keyboard, 0, True);
    return id;
#else
    return {};
#endif
}

} // namespace gui::gtk
