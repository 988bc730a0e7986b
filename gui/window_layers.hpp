// The layers a window draws over every frame on its own: the tooltip its elements asked for
// and the preview of the active drag. Window::draw wraps the root element with them.
#pragma once

#include "gui/element.hpp"

namespace gui {

class Window;

// Tooltips paint above popups and menus; the drag preview above everything.
inline constexpr int tooltip_layer_priority = 200;
inline constexpr int drag_preview_layer_priority = 1000;

// `root` as it is when neither layer shows, else `root` with the layers deferred after it.
AnyElement with_window_layers(AnyElement root, Window& window);

} // namespace gui
