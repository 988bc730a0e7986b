// A thin strip laid over one edge of a resizable area: it shows the resize cursor and a
// one-pixel line that darkens while pressed or dragged, and starts a drag with the owner's
// payload. It changes no size itself; the owner listens to the drag moves (the file panels'
// splitters use it).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/view.hpp"

namespace ui_base::resizable {

enum class HandlePlacement : std::uint8_t { Start, End, Centered };
enum class HandleInteraction : std::uint8_t { Idle, Hovered, Pressed, Dragging };

// Shared by the handle and its window listeners between frames.
using SharedHandleState = std::shared_ptr<HandleInteraction>;

class ResizeHandle {
public:
    using Visual = std::function<std::optional<gui::AnyElement>(bool horizontal, HandlePlacement, HandleInteraction)>;
    // The view shown under the pointer while dragging, given where the drag starts.
    using DragView = std::function<gui::AnyView(gui::Point<gui::Pixels> start, gui::Window&, gui::App&)>;

    ResizeHandle(gui::ElementId id, bool horizontal, HandlePlacement placement);
    // A press starts a drag carrying `payload`; the owner's drag-move listeners resize.
    ResizeHandle&& drag(std::any payload, DragView view = {}) &&;
    ResizeHandle&& visual(Visual visual) &&;
    ResizeHandle&& style(gui::StyleRefinement style) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

    // The pointer events the handle reacts to; true when the state changed.
    static bool on_press(HandleInteraction& state, bool over);
    static bool on_move(HandleInteraction& state, bool over, bool button_held, bool capture);
    static bool on_release(HandleInteraction& state, bool over);
    static bool on_exit(HandleInteraction& state);

private:
    gui::ElementId m_id;
    bool m_horizontal;
    HandlePlacement m_placement;
    gui::StyleRefinement m_style;
    std::optional<std::any> m_payload;
    DragView m_drag_view;
    Visual m_visual;
};

} // namespace ui_base::resizable
