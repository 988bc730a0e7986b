// Hands the core how to make and drop the records of the room the window holds (core/held.hpp);
// the window's assembly calls it before the first window.
#pragma once

namespace app::window {

void hold_viewers_records();

} // namespace app::window
