#include "gui/platform_services.hpp"

namespace gui {

std::string_view to_string(CursorStyle style)
{
    switch (style) {
    case CursorStyle::Arrow:
        return "arrow";
    case CursorStyle::PointingHand:
        return "pointing-hand";
    case CursorStyle::IBeam:
        return "i-beam";
    case CursorStyle::Crosshair:
        return "crosshair";
    case CursorStyle::ResizeColumn:
        return "resize-column";
    case CursorStyle::ResizeRow:
        return "resize-row";
    case CursorStyle::ResizeLeftRight:
        return "resize-left-right";
    case CursorStyle::ResizeUpDown:
        return "resize-up-down";
    case CursorStyle::ResizeUpLeftDownRight:
        return "resize-up-left-down-right";
    case CursorStyle::ResizeUpRightDownLeft:
        return "resize-up-right-down-left";
    }
    return "arrow";
}

std::string_view to_string(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::Top:
        return "top";
    case ResizeEdge::TopRight:
        return "top-right";
    case ResizeEdge::Right:
        return "right";
    case ResizeEdge::BottomRight:
        return "bottom-right";
    case ResizeEdge::Bottom:
        return "bottom";
    case ResizeEdge::BottomLeft:
        return "bottom-left";
    case ResizeEdge::Left:
        return "left";
    case ResizeEdge::TopLeft:
        return "top-left";
    }
    return "top";
}

} // namespace gui
