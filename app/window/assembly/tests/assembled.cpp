// The window's tests make their windows as the program does: on the assembled window, which
// every test binary of the rooms puts together as it starts.
#include "app/window/assembly/assembly.hpp"

namespace {

[[maybe_unused]] const bool assembled = (app::window::assemble_window(), true);

} // namespace
