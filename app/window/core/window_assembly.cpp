/*
 * Keeps one process-wide table of assembly calls, copied in by set_window_assembly and read back
 * through window_assembly, which prints a message to stderr and aborts while any of its three
 * pointers is null.
 */
#include "app/window/core/window_assembly.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/window/core/held.hpp"

namespace app::window {

namespace {

constinit WindowAssembly assembled {};

} // namespace

void set_window_assembly(const WindowAssembly& assembly) { assembled = assembly; }

const WindowAssembly& window_assembly()
{
    if (!assembled.add_frame_parts || !assembled.add_entry_points || !assembled.add_room_parts)
        window_not_assembled();
    return assembled;
}

void window_not_assembled()
{
    std::fputs("ostrel: a window was made before its rooms were assembled (assemble_window)\n", stderr);
    std::abort();
}

} // namespace app::window
