// librsvg, loaded when the first SVG document is read instead of with the program: it and
// the XML library it brings are among the biggest libraries the program uses, and every
// library loaded with the program costs each start its mapping and relocation before main.
// A start that will draw icons soon loads it on a thread of its own meanwhile.
#pragma once

#include <functional>

#include <librsvg/rsvg.h>

#include "base/result.hpp"

namespace gui::svg_library {

// The functions the program calls.
struct Functions {
    decltype(&rsvg_handle_new_from_data) new_from_data { nullptr };
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) get_intrinsic_size_in_pixels { nullptr };
    decltype(&rsvg_handle_get_intrinsic_dimensions) get_intrinsic_dimensions { nullptr };
    decltype(&rsvg_handle_get_geometry_for_element) get_geometry_for_element { nullptr };
    decltype(&rsvg_handle_render_document) render_document { nullptr };
};

// Loads the library on the first call (any thread; the others wait for it) and keeps it
// for the process: its functions, or why it could not be loaded.
base::Result<const Functions*> functions();
// For code that runs only after `functions` gave them (a document exists).
const Functions& loaded_functions();

// Starts that load on a thread of its own, which then reads and draws a small document
// (the library's own first-use work), and returns at once.
void load_in_background();

// Work for that thread once the library is ready, in the order given; what is handed over
// after the thread looked for work is not run.
void after_background_load(std::function<void()> work);

} // namespace gui::svg_library
