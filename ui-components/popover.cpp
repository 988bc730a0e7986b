/*
 * Dresses the base popover in the theme's look and draws an optional arrow towards the trigger.
 * The setters only collect values; render consumes them, builds the content callback and hands
 * everything to the base popover, which runs the trigger and content callbacks. The arrow needs
 * the trigger's bounds, which are known only once the popup is placed, so the placement callback
 * stores them in a shared cell that the content's canvas reads when it paints.
 */
#include "ui-components/popover.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace ui_components {

using gui::Pixels;
using gui::px;

// Overwrites background, text colour, corner radii and shadows, and leaves the rest of the style
// alone, so refinements by the caller belong after this call. The strength touches only the
// shadows: at 0.5 the black ones have alpha 0.05, while the background stays as it is.
void popover_style(gui::StyleRefinement& style, const theme::Theme& theme, float strength)
{
    using theme::ColorSlot;
    style.background = theme.fill(ColorSlot::PopoverBackground).background;
    style.text.color = theme.color(ColorSlot::PopoverForeground);
    gui::Length r = gui::px(theme.radius);
    style.corner_radii = { r, r, r, r };
    gui::Hsla border = theme.color(ColorSlot::Border);
    // The first shadow serves as the border: no blur and a spread of 1 px give a crisp ring just
    // outside the box, which takes no room in the layout.
    style.box_shadows = {
        { .color = border.with_alpha(border.a * strength), .offset = {}, .blur_radius = gui::px(0), .spread_radius = gui::px(1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(4) }, .blur_radius = gui::px(3),
            .spread_radius = gui::px(-1) },
        { .color = gui::black().with_alpha(0.1f * strength), .offset = { gui::px(0), gui::px(2) }, .blur_radius = gui::px(2),
            .spread_radius = gui::px(-2) },
    };
}

PopoverAnchor mirror_anchor(PopoverAnchor anchor, bool rtl) { return rtl ? mirrored(anchor) : anchor; }

// The two enums look from opposite sides: an anchor names the popover's edge that faces the
// trigger, a placement names the side of the trigger where the popup goes. Hence Top becomes
// Bottom and LeftCenter becomes Right.
ui_base::popup::PopupPlacement anchor_placement(PopoverAnchor anchor)
{
    using ui_base::popup::PopupPlacement;
    switch (anchor) {
    case PopoverAnchor::TopLeft: return PopupPlacement::BottomStart;
    case PopoverAnchor::TopRight: return PopupPlacement::BottomEnd;
    case PopoverAnchor::BottomLeft: return PopupPlacement::TopStart;
    case PopoverAnchor::BottomRight: return PopupPlacement::TopEnd;
    case PopoverAnchor::TopCenter: return PopupPlacement::Bottom;
    case PopoverAnchor::BottomCenter: return PopupPlacement::Top;
    case PopoverAnchor::LeftCenter: return PopupPlacement::Right;
    case PopoverAnchor::RightCenter: return PopupPlacement::Left;
    }
    // Reached only by a value outside the enum; it then acts like TopLeft.
    return PopupPlacement::BottomStart;
}

// Works along one axis: `along` runs on the popover's edge that faces the trigger and `across` is
// perpendicular to it, so one calculation serves all four edges. Example for TopLeft: popover from
// x 100 to 300, trigger left at 100, size 6, radius 8. The centre 100 is clamped to 114, the base
// runs from 108 to 120 and the tip lies 6 px above the top edge.
PopoverArrow popover_arrow(gui::Bounds<Pixels> p, gui::Bounds<Pixels> t, PopoverAnchor placement, float s, float r)
{
    enum class Edge { Top, Bottom, Left, Right };
    float tx = t.left().value, tr = t.right().value, tcx = tx + t.size.width.value / 2;
    float ty = t.top().value, tb = t.bottom().value, tcy = ty + t.size.height.value / 2;
    float ax = 0, ay = 0;
    Edge edge = Edge::Top;
    // Picks the trigger point to aim at and the popover edge that carries the arrow. Only the
    // coordinate along that edge is used later: ax for top and bottom, ay for left and right.
    switch (placement) {
    case PopoverAnchor::TopLeft: ax = tx, ay = tb; break;
    case PopoverAnchor::TopRight: ax = tr, ay = tb; break;
    case PopoverAnchor::TopCenter: ax = tcx, ay = tb; break;
    case PopoverAnchor::BottomLeft: ax = tx, ay = ty, edge = Edge::Bottom; break;
    case PopoverAnchor::BottomRight: ax = tr, ay = ty, edge = Edge::Bottom; break;
    case PopoverAnchor::BottomCenter: ax = tcx, ay = ty, edge = Edge::Bottom; break;
    case PopoverAnchor::LeftCenter: ax = tr, ay = tcy, edge = Edge::Left; break;
    case PopoverAnchor::RightCenter: ax = tx, ay = tcy, edge = Edge::Right; break;
    }
    bool horizontal = edge == Edge::Top || edge == Edge::Bottom;
    float lo = horizontal ? p.left().value : p.top().value;
    float hi = horizontal ? p.right().value : p.bottom().value;
    float half_edge = (hi - lo) / 2;
    // Both limits stop at half the edge. That keeps the base within a very short edge and stops
    // the clamp's lower bound from passing its upper one; with the margin at its limit the arrow
    // sits in the middle.
    float h = std::min(s, half_edge);
    float m = std::min(r + h, half_edge);
    float c = ui_base::clamp(horizontal ? ax : ay, lo + m, hi - m);
    float line = edge == Edge::Top ? p.top().value
        : edge == Edge::Bottom     ? p.bottom().value
        : edge == Edge::Left       ? p.left().value
                                   : p.right().value;
    // Outwards is negative on the top and left edges, as y grows downwards and x to the right.
    float out = edge == Edge::Top || edge == Edge::Left ? -s : s;
    auto at = [&](float along, float across) {
        return horizontal ? gui::Point<Pixels> { Pixels(along), Pixels(across) } : gui::Point<Pixels> { Pixels(across), Pixels(along) };
    };
    float k = std::min(h, 1.0f);
    PopoverArrow arrow { at(c - h, line), at(c, line + out), at(c + h, line), {} };
    // The strip reaches 1 px to each side of the edge, enough to cover the ring, and ends up to 1
    // px short of each base point so that the ring still meets the arrow's outline. The min and
    // abs below make a proper rectangle for either axis.
    gui::Point<Pixels> a = at(c - h + k, line - 1), b = at(c + h - k, line + 1);
    arrow.border_eraser = { { std::min(a.x, b.x), std::min(a.y, b.y) },
        { Pixels(std::abs(b.x.value - a.x.value)), Pixels(std::abs(b.y.value - a.y.value)) } };
    return arrow;
}

Popover::Popover(gui::ElementId id)
    : m_id(std::move(id))
{
}

// Each use defines one rvalue setter that stores `expr` in `member` and passes the object on for
// chaining. The expression refers to the parameter by the name `value`.
#define POPOVER_SETTER(name, type, member, expr)                                                                       \
    Popover&& Popover::name(type value)&&                                                                              \
    {                                                                                                                  \
        member = expr;                                                                                                 \
        return std::move(*this);                                                                                       \
    }
POPOVER_SETTER(wrapper_style, gui::StyleRefinement, m_wrapper_style, std::move(value))
POPOVER_SETTER(gap, gui::Length, m_gap, value)
POPOVER_SETTER(focus_handle, gui::FocusHandle, m_focus_handle, std::move(value))
POPOVER_SETTER(trigger_builder, TriggerBuilder, m_trigger, std::move(value))
POPOVER_SETTER(content, ContentBuilder, m_content, std::make_shared<ContentBuilder>(std::move(value)))
POPOVER_SETTER(on_open_change, OpenChange, m_on_open_change, std::make_shared<OpenChange>(std::move(value)))
POPOVER_SETTER(arrow, bool, m_arrow, value)
POPOVER_SETTER(default_open, bool, m_default_open, value)
POPOVER_SETTER(appearance, bool, m_appearance, value)
POPOVER_SETTER(close_on_outside_press, bool, m_close_on_outside_press, value)
POPOVER_SETTER(open, bool, m_open, value)
POPOVER_SETTER(trigger_mouse_button, gui::MouseButton, m_trigger_button, value)
POPOVER_SETTER(anchor, PopoverAnchor, m_anchor, value)
#undef POPOVER_SETTER

Popover&& Popover::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}

Popover&& Popover::trigger(Button button) &&
{
    // Shared ownership makes the lambda copyable, as std::function requires, without copying the
    // button. The first call moves the button out and empties the holder, so the builder must run
    // at most once.
    auto held = std::make_shared<std::optional<Button>>(std::move(button));
    m_trigger = [held](bool open, gui::Window& window, gui::App& app) {
        // Only set while open, so a button built selected stays selected.
        Button b = open ? Button(std::move(**held).selected(true)) : Button(std::move(**held));
        held->reset();
        return std::move(b).render(window, app);
    };
    return std::move(*this);
}

gui::AnyElement Popover::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    // The arrow works with physical sides, so it needs the anchor as it appears in the current
    // layout direction.
    PopoverAnchor placement = mirror_anchor(m_anchor, ui_base::layout_is_rtl(app));
    float rem = window.rem_size().value;
    float arrow_size = m_arrow ? 0.375f * rem : 0;
    // The arrow's length is added to the gap so that its tip keeps the same distance from the
    // trigger. With a rem of 16 px and no gap set, that is 4 px, or 4 + 6 = 10 px with an arrow. A
    // gap that cannot be resolved counts as 0.
    float offset = (m_gap ? m_gap->resolve(window.rem_size(), std::nullopt).value_or(0) : 0.25f * rem) + arrow_size;
    gui::Fill background = m_style.background ? *m_style.background : theme.fill(theme::ColorSlot::PopoverBackground).background;
    // Shared by the placement callback, which writes it, and the canvas, which reads it.
    auto trigger_bounds = std::make_shared<std::optional<gui::Bounds<Pixels>>>();

    // The content callback runs once, in this frame, so it may consume what it captures.
    struct Captured {
        gui::StyleRefinement style;
        std::vector<gui::AnyElement> children;
    };
    // Held by pointer because the content lambda is const and may be copied; the elements can
    // still be moved out through it.
    auto captured = std::make_shared<Captured>(Captured { std::move(m_style), std::move(m_children) });
    auto content_builder = m_content;
    gui::Hsla border = theme.color(theme::ColorSlot::Border);
    float radius = theme.radius;
    bool appearance = m_appearance, arrow = m_arrow;
    gui::Hsla popover_bg = theme.fill(theme::ColorSlot::PopoverBackground).background.color();
    (void)popover_bg;
    auto content = [=](ui_base::popover::PopoverState&, gui::Window& w, gui::Context<ui_base::popover::PopoverState>& cx) {
        gui::Div box = gui::v_flex();
        box.id("popover-content");
        if (appearance) {
            popover_style(box.style(), theme::Theme::global(cx.app()));
            box.padding(gui::rems(0.75f));
        }
        if (content_builder && *content_builder)
            box.child((*content_builder)(w, cx));
        for (auto& c : captured->children)
            box.child(std::move(c));
        captured->children.clear();
        // Refined after popover_style and the padding, so the caller's style wins over both.
        box.style().refine(captured->style);
        // Absolute and full-size, the canvas takes no room in the column and gets the box's
        // bounds, from which the arrow is computed. As the last child it comes after the content.
        if (arrow)
            box.child(gui::AnyElement(gui::canvas([=](gui::Bounds<Pixels> bounds, gui::Window& win, gui::App&) {
                if (!*trigger_bounds)
                    return;
                PopoverArrow a = popover_arrow(bounds, **trigger_bounds, placement, arrow_size, radius);
                gui::PathBuilder fill;
                fill.move_to(a.base_start).line_to(a.tip).line_to(a.base_end).close();
                win.scene().insert(fill.fill(background.color()));
                // The order matters: the strip hides the ring under the base, and the outline
                // comes afterwards so that the strip cannot cover it.
                win.paint_quad(gui::Quad { .bounds = a.border_eraser, .background = background });
                if (appearance) {
                    // Left open on purpose: closing the path would draw a line between the arrow
                    // and the popover.
                    gui::PathBuilder edge;
                    edge.move_to(a.base_start).line_to(a.tip).line_to(a.base_end);
                    win.scene().insert(edge.stroke(px(1), border));
                }
            }).absolute().inset(px(0)).size_full()));
        // A press inside (a menu row's Copy, say) must leave the window's text selection alone.
        return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(box)))
                .on_prepaint([](gui::Bounds<Pixels> bounds, gui::HitboxId hitbox, gui::Window& win, gui::App& a) {
                    ui_base::text_selection::WindowSelectionState::exempt_press_hitbox(win, a, bounds, hitbox);
                }));
    };

    ui_base::popover::Popover base(m_id);
    if (m_wrapper_style)
        base.style().refine(*m_wrapper_style);
    if (m_focus_handle)
        std::move(base).initial_focus(*m_focus_handle);
    std::move(base)
        .placement(anchor_placement(m_anchor))
        .offset(offset)
        .trigger(std::move(m_trigger))
        .content(std::move(content))
        .on_placed([trigger_bounds](const ui_base::popup::PopupPlaced& placed, gui::Window&, gui::App&) {
            // A placement without an anchor keeps the bounds stored before.
            if (placed.anchor)
                *trigger_bounds = placed.anchor;
        })
        .default_open(m_default_open)
        .close_on_outside_click(m_close_on_outside_press)
        .trigger_button(m_trigger_button);
    if (m_on_open_change)
        std::move(base).on_open_change([cb = m_on_open_change](bool open, gui::Window& w, gui::App& a) { (*cb)(open, w, a); });
    // Passed on only when set; otherwise the base popover keeps the open state itself.
    if (m_open)
        std::move(base).open(*m_open);
    return std::move(base).render(window, app);
}

} // namespace ui_components
