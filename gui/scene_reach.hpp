#pragma once

#include <optional>

#include "gui/scene.hpp"

namespace gui {

// How far a primitive's pixels can reach, before clipping; none for the marks that open and
// close clips and groups. The damage between frames and the renderer's opacity groups both
// go by it.
std::optional<Bounds<Pixels>> paint_reach(const Primitive& p);

} // namespace gui
