/*
 * Wraps a window's root element so that a visible tooltip and the preview of the active drag are
 * drawn with it as deferred layers. with_window_layers reads both from the input state once per
 * call and hands the root back unwrapped when neither shows. The wrapper passes layout and paint
 * straight to the root and queues the layers during prepaint; their priorities then decide where
 * they stack.
 */
#include "gui/window_layers.hpp"

#include <memory>
#include <optional>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"

namespace gui {

namespace {

// Below and right of the pointer, so that the pointer does not cover the text and stays off
// the tooltip; kept inside the window.
constexpr Point<Pixels> tooltip_offset { px(0), px(20) };
constexpr Pixels tooltip_window_margin = px(8);

// Lays out as its root child does, and defers the window's layers when it prepaints.
class WindowLayers : public Element {
public:
    WindowLayers(AnyElement root, std::shared_ptr<AnyView> tooltip, Point<Pixels> tooltip_position,
        std::shared_ptr<AnyView> preview)
        : m_root(std::move(root))
        , m_tooltip(std::move(tooltip))
        , m_tooltip_position(tooltip_position)
        , m_preview(std::move(preview))
    {
    }

    LayoutId request_layout(Window& window, App& app) override { return m_root.request_layout(window, app); }

    void prepaint(Bounds<Pixels>, Window& window, App& app) override
    {
        m_root.prepaint(window, app);
        if (m_tooltip)
            window.defer_draw(AnyElement(anchored()
                                             .position(m_tooltip_position)
                                             .offset(tooltip_offset)
                                             .snap_to_window(tooltip_window_margin)
                                             .child(AnyElement(ViewElement(*m_tooltip)))),
                {}, tooltip_layer_priority);
        // The layer starts at the pointer less the grab offset: a pointer at (100, 80) with a grab
        // offset of (10, 5) puts it at (90, 75).
        if (m_preview)
            window.defer_draw(AnyElement(ViewElement(*m_preview)), window.input().drag_preview_origin(),
                drag_preview_layer_priority);
    }

    void paint(Bounds<Pixels>, Window& window, App& app) override { m_root.paint(window, app); }

private:
    AnyElement m_root;
    std::shared_ptr<AnyView> m_tooltip;
    Point<Pixels> m_tooltip_position;
    std::shared_ptr<AnyView> m_preview;
};

} // namespace

AnyElement with_window_layers(AnyElement root, Window& window)
{
    const WindowInput& input = window.input();
    const WindowTooltip* tooltip = input.tooltip();
    // A tooltip still waiting for its hover delay exists but is not visible, so it counts as none
    // here.
    std::shared_ptr<AnyView> shown = tooltip && tooltip->visible ? tooltip->view : nullptr;
    Point<Pixels> position = shown ? tooltip->position : Point<Pixels> {};
    const AnyView* preview = input.drag_preview();
    if (!shown && !preview)
        return root;
    // The input state lends the preview by raw pointer, so the wrapper takes a copy of its own and
    // does not depend on the drag lasting through the frame.
    return AnyElement(WindowLayers(
        std::move(root), std::move(shown), position, preview ? std::make_shared<AnyView>(*preview) : nullptr));
}

} // namespace gui
