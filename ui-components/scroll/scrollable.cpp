/*
 * Wraps an owner's box in a scrolled area built from helper elements that share one scroll handle.
 * Layout makes the tree afresh from the owner's Div: an outer box in the owner's place, the bounce
 * wrapper around the scrolled area and its content, a wheel mask for horizontal strips, and the
 * scrollbar on top. Prepaint and paint only forward to that tree, so layout must run first. The
 * handle lives in the window's element state under the id path, which is how the scroll position
 * outlasts the rebuilt elements.
 */
#include "ui-components/scroll/scrollable.hpp"

#include "gui/window.hpp"
#include "ui-base/scroll/scroll_bounce.hpp"
#include "ui-base/scroll/scrollable_mask.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"

namespace ui_components::scroll {

namespace {

// What the scrollable keeps under its id: the one handle its parts share.
struct ScrollableState {
    // Copies refer to the same scroll state: one fetched earlier still sees later scrolling.
    gui::ScrollHandle handle {};
};

// Joins the enclosing id path and the element's own id: inside "page" the id "strip" gives
// "page/strip", the string that handle_of expects.
std::string state_key(gui::Window& window, const gui::ElementId& id)
{
    const std::string& parent = window.global_id();
    return parent.empty() ? id.text() : parent + "/" + id.text();
}

gui::AnyElement scrollbar_overlay(gui::ElementId id, const gui::ScrollHandle& handle, ScrollbarAxis axis)
{
    return gui::AnyElement(gui::div().absolute().inset(gui::px(0)).child(gui::AnyElement(
        ui_base::scrollbar::Scrollbar(ui_base::scrollbar::scrollbar_handle(handle)).id(std::move(id)).axis(axis).use_own_bounds())));
}

} // namespace

Scrollable::Scrollable(gui::Div content, ScrollbarAxis axis, std::source_location at)
    : m_content(std::move(content))
    , m_id(gui::ElementId::here(at))
    , m_axis(axis)
{
}

Scrollable&& Scrollable::id(gui::ElementId id) && { return m_id = std::move(id), std::move(*this); }
Scrollable&& Scrollable::bounce(bool enabled) && { return m_bounce = enabled, std::move(*this); }

std::optional<gui::ScrollHandle> Scrollable::handle_of(gui::Window& window, const std::string& global_id)
{
    std::optional<gui::ScrollHandle> out;
    // The first lambda supplies a default state for an id that has none, so a result does not
    // prove that such a scrollable was ever laid out.
    window.with_element_state<ScrollableState>(
        global_id, [] { return ScrollableState {}; }, [&](ScrollableState& s) { out = s.handle; });
    return out;
}

// Moves the content out of this object, so it can run only once per Scrollable.
gui::LayoutId Scrollable::request_layout(gui::Window& window, gui::App& app)
{
    gui::ScrollHandle handle = window.with_element_state<ScrollableState>(
        state_key(window, m_id), [] { return ScrollableState {}; }, [](ScrollableState& s) { return s.handle; });
    bool horizontal = m_axis != ScrollbarAxis::Vertical;
    bool vertical = m_axis != ScrollbarAxis::Horizontal;
    // Copied before the content is moved away and its sizes along the scrolled axis are reset
    // below.
    const gui::StyleRefinement owner = m_content.style();

    // The outer box takes the owner's place in the parent's layout.
    gui::Div outer = gui::div().id(m_id).size_full().relative().flex();
    auto& o = outer.style();
    // Fields the owner left unset keep the outer box's defaults, such as size_full.
    auto take = [](auto& to, const auto& from) {
        if (from)
            to = from;
    };
    take(o.size.width, owner.size.width);
    take(o.size.height, owner.size.height);
    take(o.min_size.width, owner.min_size.width);
    take(o.min_size.height, owner.min_size.height);
    take(o.max_size.width, owner.max_size.width);
    take(o.max_size.height, owner.max_size.height);
    take(o.flex_grow, owner.flex_grow);
    take(o.flex_shrink, owner.flex_shrink);
    take(o.flex_basis, owner.flex_basis);
    take(o.align_self, owner.align_self);
    if (horizontal)
        o.overflow.x = gui::Overflow::Hidden;
    if (vertical)
        o.overflow.y = gui::Overflow::Hidden;
    o.flex_direction = m_axis == ScrollbarAxis::Horizontal ? gui::FlexDirection::Row : gui::FlexDirection::Column;

    // The content grows with its children and at least fills the area.
    gui::Div content = std::move(m_content).id("content").flex_grow(0).flex_shrink(0).flex_basis(gui::auto_length());
    auto& c = content.style();
    // A fixed size or maximum left here would cap the content at the viewport and leave nothing to
    // scroll. With a 200 px high owner and 20 rows of 30 px, the content becomes 600 px high and
    // the scroll range 400.
    if (horizontal) {
        c.size.width = gui::auto_length();
        c.min_size.width = gui::full();
        c.max_size.width.reset();
    }
    if (vertical) {
        c.size.height = gui::auto_length();
        c.min_size.height = gui::full();
        c.max_size.height.reset();
    }

    gui::Div area = gui::div().id("area").size_full().flex().track_scroll(handle).wheel_axis_mapping(
        gui::WheelAxisMapping::KeepComponents);
    if (horizontal)
        area.style().overflow.x = gui::Overflow::Scroll;
    if (vertical)
        area.style().overflow.y = gui::Overflow::Scroll;
    if (m_axis == ScrollbarAxis::Horizontal)
        area.style().flex_direction = gui::FlexDirection::Row;
    else if (m_axis == ScrollbarAxis::Vertical)
        area.style().flex_direction = gui::FlexDirection::Column;
    area.child(gui::AnyElement(std::move(content)));

    auto bar_handle = ui_base::scrollbar::scrollbar_handle(handle);
    outer.child(gui::AnyElement(
        ui_base::scroll_bounce::ScrollBounce("bounce", bar_handle, gui::AnyElement(std::move(area))).bounce(m_bounce.value_or(false))));
    // Lets a vertical mouse wheel move the strip sideways; an area that also scrolls vertically
    // goes without it.
    if (m_axis == ScrollbarAxis::Horizontal)
        outer.child(gui::AnyElement(ui_base::scrollable_mask::ScrollableMask(handle)
                .axis(ui_base::scrollable_mask::MaskAxis::Horizontal)
                .wheel_scrolls_horizontally(true)));
    // Added last so that the bar paints above the content; its absolute box fills the outer one,
    // which is why that is relative.
    outer.child(scrollbar_overlay("scrollbar", handle, m_axis));
    m_tree = gui::AnyElement(std::move(outer));
    return m_tree.request_layout(window, app);
}

void Scrollable::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.prepaint(window, app); }

void Scrollable::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.paint(window, app); }

ScrollbarLayer::ScrollbarLayer(gui::ElementId id, gui::ScrollHandle handle, ScrollbarAxis axis)
    : m_tree(scrollbar_overlay(std::move(id), handle, axis))
{
}

gui::LayoutId ScrollbarLayer::request_layout(gui::Window& window, gui::App& app)
{
    return m_tree.request_layout(window, app);
}

void ScrollbarLayer::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    m_tree.prepaint(window, app);
}

void ScrollbarLayer::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.paint(window, app); }

} // namespace ui_components::scroll
