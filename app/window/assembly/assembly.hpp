// The window put together from its rooms. The rooms build on the core and the core names no
// room, so a program hands the core the rooms' parts, hooks and records before its first
// window: the program at its start, every test and benchmark that makes a window before it
// does. Calling it again changes nothing.
#pragma once

namespace app::window {

void assemble_window();

} // namespace app::window
