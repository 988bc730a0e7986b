/*
 * Turns cursor styles and window resize edges into fixed lower-case, hyphenated names. Both
 * conversions are plain switches that return views of string literals, so a result stays valid for
 * the whole run, needs no freeing and can be kept without a copy.
 */
#include "gui/platform_services.hpp"

namespace gui {

std::string_view to_string(CursorStyle style)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when CursorStyle gains one.
    switch (style) {
    case CursorStyle::Arrow:
        return "arrow";
    case CursorStyle::IBeam:
        return "i-beam";
    case CursorStyle::IBeamVertical:
        return "i-beam-vertical";
    case CursorStyle::Crosshair:
        return "crosshair";
    case CursorStyle::PointingHand:
        return "pointing-hand";
    case CursorStyle::OpenHand:
        return "open-hand";
    case CursorStyle::ClosedHand:
        return "closed-hand";
    case CursorStyle::ResizeLeft:
        return "resize-left";
    case CursorStyle::ResizeRight:
        return "resize-right";
    case CursorStyle::ResizeLeftRight:
        return "resize-left-right";
    case CursorStyle::ResizeUp:
        return "resize-up";
    case CursorStyle::ResizeDown:
        return "resize-down";
    case CursorStyle::ResizeUpDown:
        return "resize-up-down";
    case CursorStyle::ResizeUpLeftDownRight:
        return "resize-up-left-down-right";
    case CursorStyle::ResizeUpRightDownLeft:
        return "resize-up-right-down-left";
    case CursorStyle::ResizeColumn:
        return "resize-column";
    case CursorStyle::ResizeRow:
        return "resize-row";
    case CursorStyle::OperationNotAllowed:
        return "operation-not-allowed";
    case CursorStyle::DragLink:
        return "drag-link";
    case CursorStyle::DragCopy:
        return "drag-copy";
    case CursorStyle::ContextualMenu:
        return "contextual-menu";
    case CursorStyle::Progress:
        return "progress";
    case CursorStyle::Wait:
        return "wait";
    case CursorStyle::None:
        return "none";
    }
    // Reached by a value that matches no case, such as an integer cast to the enum; it then reads
    // as the plain arrow.
    return "arrow";
}

std::string_view to_string(ResizeEdge edge)
{
    // The cases follow the enum's order, clockwise from the top edge, and cover all eight edges.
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
    // Only a value outside the enum gets here, and it shares the name of Top.
    return "top";
}

} // namespace gui
