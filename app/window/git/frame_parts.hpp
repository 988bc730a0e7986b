// The parts of the window's frame duties that the git room adds (see core/frame_parts.hpp).
#pragma once

namespace app::window {

void add_git_frame_parts();

} // namespace app::window
