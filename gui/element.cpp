/*
 * Drives one element through request-layout, prepaint and paint, and stops the program when a
 * phase comes out of turn. AnyElement advances m_phase before it calls the element it owns, so a
 * call of the same phase from inside that phase is caught as well. The layout id from the first
 * phase gives prepaint its bounds, and those bounds are kept for paint. The root functions run the
 * same phases for an element laid out apart from the tree.
 */
#include "gui/element.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "gui/window.hpp"

namespace gui {

void Element::for_each_child(const std::function<void(AnyElement&)>&) {}

ElementId ElementId::here(std::source_location at)
{
    return ElementId(fmt::format("{}:{}:{}", std::filesystem::path(at.file_name()).filename().string(), at.line(),
        at.column()));
}

namespace {

// Opens the element's id scope for the length of one phase.
class IdScope {
public:
    IdScope(const Element* element, Window& window)
        : m_window(window)
    {
        // An empty id opens no scope, as if there were none; m_pushed keeps the destructor from
        // popping a scope that belongs to an ancestor.
        if (const ElementId* id = element->element_id(); id && !id->empty()) {
            window.push_element_id(*id);
            m_pushed = true;
        }
    }
    ~IdScope()
    {
        if (m_pushed)
            m_window.pop_element_id();
    }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;

private:
    Window& m_window;
    bool m_pushed { false };
};

} // namespace

LayoutId AnyElement::request_layout(Window& window, App& app)
{
    if (m_phase != Phase::Fresh)
        base::fatal("must call request_layout only once");
    m_phase = Phase::LaidOut;
    // With no element inside, a node that displays nothing is requested, so the caller still gets
    // a layout id to list among its children.
    if (!m_element) {
        Style none;
        none.display = Display::None;
        m_layout_id = window.request_layout(none, {});
        return m_layout_id;
    }
    IdScope scope(m_element.get(), window);
    m_layout_id = m_element->request_layout(window, app);
    return m_layout_id;
}

void AnyElement::prepaint_with(Bounds<Pixels> bounds, Window& window, App& app)
{
    if (m_phase == Phase::Fresh)
        base::fatal("must call request_layout before prepaint");
    if (m_phase != Phase::LaidOut)
        base::fatal("must call prepaint only once");
    m_phase = Phase::Prepainted;
    m_bounds = bounds;
    if (!m_element)
        return;
    IdScope scope(m_element.get(), window);
    m_element->prepaint(bounds, window, app);
}

void AnyElement::prepaint(Window& window, App& app)
{
    if (m_phase == Phase::Fresh)
        base::fatal("must call request_layout before prepaint");
    prepaint_with(window.layout_bounds(m_layout_id), window, app);
}

void AnyElement::paint(Window& window, App& app)
{
    if (m_phase == Phase::Fresh || m_phase == Phase::LaidOut)
        base::fatal("must call prepaint before paint");
    if (m_phase == Phase::Painted)
        base::fatal("must call paint only once");
    m_phase = Phase::Painted;
    if (!m_element)
        return;
    IdScope scope(m_element.get(), window);
    m_element->paint(m_bounds, window, app);
}

Size<Pixels> AnyElement::layout_as_root(Size<AvailableSpace> available, Window& window, App& app)
{
    if (m_phase == Phase::Painted)
        base::fatal("Measuring after paint is a programming error");
    if (m_phase == Phase::Fresh)
        request_layout(window, app);
    else if (m_root && m_root_space == available)
        return m_root_size;
    m_root = true;
    m_root_space = available;
    // A new available space computes the same layout id again, because request_layout may run just
    // once.
    window.compute_layout(m_layout_id, available);
    m_root_size = window.layout_bounds(m_layout_id).size;
    return m_root_size;
}

void AnyElement::prepaint_at(Point<Pixels> origin, Window& window, App& app)
{
    // Offsets add up, so the difference is pushed: with (10, 10) in force and an origin of (50,
    // 30), it is (40, 20).
    window.push_element_offset(origin - window.element_offset());
    prepaint(window, app);
    window.pop_element_offset();
}

void AnyElement::prepaint_as_root(Point<Pixels> origin, Size<AvailableSpace> available, Window& window, App& app)
{
    layout_as_root(available, window, app);
    prepaint_at(origin, window, app);
}

} // namespace gui
