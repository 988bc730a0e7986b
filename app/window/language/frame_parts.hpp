// The parts of the window's frame duties that the language room adds (see core/frame_parts.hpp).
#pragma once

namespace app::window {

void add_language_frame_parts();

} // namespace app::window
