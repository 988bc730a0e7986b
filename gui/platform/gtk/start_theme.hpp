// GTK's built-in theme, read once the first frame is on screen. Parsing it takes the main
// thread longer than the rest of a window's opening, and nothing of our windows is drawn by
// it: only GTK's own dialogs are.
#pragma once

namespace gui::gtk {

// Before GTK's settings exist: while held, the built-in theme (light and dark) reads as an
// empty sheet. A theme of the user's own, from the theme folders, is read as always.
void hold_builtin_theme();

// GTK reads the theme it was asked for, once; to be called before GTK shows a widget the
// theme styles. Does nothing when nothing is held.
void release_builtin_theme();

} // namespace gui::gtk
