// The one place that names every room of the window: each adds its parts to the core.
#include "app/window/core/frame_parts.hpp"
#include "app/window/editor/frame_parts.hpp"
#include "app/window/extensions/frame_parts.hpp"
#include "app/window/git/frame_parts.hpp"
#include "app/window/language/frame_parts.hpp"
#include "app/window/operations/frame_parts.hpp"
#include "app/window/panes/frame_parts.hpp"
#include "app/window/viewers/frame_parts.hpp"

namespace app::window {

void add_room_frame_parts()
{
    add_panes_frame_parts();
    add_operations_frame_parts();
    add_editor_frame_parts();
    add_language_frame_parts();
    add_git_frame_parts();
    add_viewers_frame_parts();
    add_extensions_frame_parts();
}

} // namespace app::window
