#include "gui/platform/gtk/start_theme.hpp"

#include <gtk/gtk.h>

// Generated from start_theme.gresource.xml.
extern "C" {
void ostrel_start_theme_register_resource(void);
void ostrel_start_theme_unregister_resource(void);
}

namespace gui::gtk {

namespace {

bool held = false;

} // namespace

void hold_builtin_theme()
{
    if (held)
        return;
    // GTK looks a theme up among the registered resources before its folders, and the
    // resource registered last is found first: this one hides GTK's own at the same paths.
    // A library's resources are registered when resources are first looked up, in an order
    // of their own, so GTK's are looked up before this one is added.
    if (!g_resources_get_info("/org/gtk/libgtk/theme/Adwaita/gtk.css", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr,
                              nullptr, nullptr))
        return;
    ostrel_start_theme_register_resource();
    held = true;
}

void release_builtin_theme()
{
    if (!held)
        return;
    held = false;
    ostrel_start_theme_unregister_resource();
    // GTK reads its theme again when its name changes: told so, it reads the same one, now
    // its own.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_notify(G_OBJECT(settings), "gtk-theme-name");
}

} // namespace gui::gtk
