// The parts of the window's frame duties that the editor room adds (see core/frame_parts.hpp).
#pragma once

namespace app::window {

void add_editor_frame_parts();

} // namespace app::window
