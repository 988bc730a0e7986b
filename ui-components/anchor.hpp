// One of the eight places a floating box docks at: corners, edge centres. Notifications
// use it for where their group stands, popovers for which of their edges faces the trigger.
#pragma once

#include <cstdint>

namespace ui_components {

enum class Anchor : std::uint8_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
    TopCenter = 4,
    BottomCenter = 5,
    LeftCenter = 6,
    RightCenter = 7,
};

// Left and right exchanged, as a right-to-left layout shows it; the centred top and bottom
// anchors stay.
constexpr Anchor mirrored(Anchor anchor)
{
    switch (anchor) {
    case Anchor::TopLeft: return Anchor::TopRight;
    case Anchor::TopRight: return Anchor::TopLeft;
    case Anchor::BottomLeft: return Anchor::BottomRight;
    case Anchor::BottomRight: return Anchor::BottomLeft;
    case Anchor::LeftCenter: return Anchor::RightCenter;
    case Anchor::RightCenter: return Anchor::LeftCenter;
    default: return anchor;
    }
}

} // namespace ui_components
