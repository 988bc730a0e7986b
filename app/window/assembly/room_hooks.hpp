// Has the rooms above fill the hooks of the rooms below (core/room_hooks.hpp); called once
// while the rooms add their parts.
#pragma once

namespace app::window {

void fill_room_hooks();

} // namespace app::window
