// The id of the keyboard layout in effect, as the display server reports it: on X11 the
// XKB name of the active group ("English (US)", "Russian"), or "group N" when the server
// names none; empty elsewhere. Views compare it between frames to notice layout switches.
#pragma once

#include <string>

namespace gui::gtk {

std::string keyboard_layout_id();

} // namespace gui::gtk
