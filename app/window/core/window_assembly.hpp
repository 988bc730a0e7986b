// What the window's assembly (app/window/assembly/), the one place that names every room,
// hands the core. The rooms build on the core, so the core reaches what they add only through
// the calls the assembly handed over: a program has the window assembled (`assemble_window`,
// assembly/assembly.hpp) before its first window.
#pragma once

namespace app::window {

struct RoomParts;

struct WindowAssembly {
    // Has every room add its parts of the frame's duties (frame_parts.hpp).
    void (*add_frame_parts)() { nullptr };
    // Has every room add its command entry points (keys.hpp).
    void (*add_entry_points)() { nullptr };
    // Has every room add its other parts and the rooms above fill the hooks of the rooms
    // below (room_parts.hpp, room_hooks.hpp).
    void (*add_room_parts)(RoomParts&) { nullptr };
};

void set_window_assembly(const WindowAssembly& assembly);
// What the assembly handed over; the program stops if it handed nothing over.
const WindowAssembly& window_assembly();

} // namespace app::window
