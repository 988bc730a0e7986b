// The element contract: an Element goes through request-layout, prepaint and paint once per
// frame, in that order; AnyElement owns one of any type, checks the order of the phases, and
// keeps the element's global id scope around each of them. Views return an AnyElement from
// `render`; the window lays out, prepaints and paints the tree it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "gui/geometry.hpp"
#include "gui/layout.hpp"

namespace gui {

class Window;
class App;

// Names an element among its siblings: a name, a (name, integer) pair, an integer, or the
// place in the program source. Its text form is what scene queries match.
class ElementId {
public:
    ElementId() = default;
    ElementId(const char* name)
        : m_text(name)
    {
    }
    ElementId(std::string_view name)
        : m_text(name)
    {
    }
    ElementId(std::string name)
        : m_text(std::move(name))
    {
    }
    ElementId(std::string_view name, std::int64_t index)
        : m_text(std::string(name) + ":" + std::to_string(index))
    {
    }
    // A part of an element: ("list", "scrollbar") gives "list.scrollbar".
    ElementId(const ElementId& parent, std::string_view part)
        : m_text(parent.m_text + "." + std::string(part))
    {
    }
    explicit ElementId(std::int64_t index)
        : m_text(std::to_string(index))
    {
    }
    static ElementId here(std::source_location at = std::source_location::current());

    const std::string& text() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    bool operator==(const ElementId&) const = default;

private:
    std::string m_text;
};

class AnyElement;

// One element of a frame's tree. It keeps whatever state it needs between its phases.
class Element {
public:
    virtual ~Element() = default;
    // An element with an id opens an id scope for itself and its descendants.
    virtual const ElementId* element_id() const { return nullptr; }
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    virtual void prepaint(Bounds<Pixels> bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds<Pixels> bounds, Window& window, App& app) = 0;
    // The element's children, for passes that walk a built tree; leaves have none.
    virtual void for_each_child(const std::function<void(AnyElement&)>& visit);
};

class AnyElement {
public:
    enum class Phase : std::uint8_t { Fresh, LaidOut, Prepainted, Painted };

    AnyElement() = default;
    explicit AnyElement(std::unique_ptr<Element> element)
        : m_element(std::move(element))
    {
    }
    template <typename E>
        requires(std::is_base_of_v<Element, E> && !std::is_same_v<E, Element>)
    AnyElement(E element)
        : m_element(std::make_unique<E>(std::move(element)))
    {
    }
    AnyElement(AnyElement&&) noexcept = default;
    AnyElement& operator=(AnyElement&&) noexcept = default;

    bool valid() const { return m_element != nullptr; }
    explicit operator bool() const { return valid(); }
    Element* get() const { return m_element.get(); }
    Element* operator->() const { return m_element.get(); }
    std::unique_ptr<Element> release() && { return std::move(m_element); }
    Phase phase() const { return m_phase; }

    // The phases, each once per frame and in order; misuse stops the program.
    LayoutId request_layout(Window& window, App& app);
    void prepaint(Window& window, App& app);
    void paint(Window& window, App& app);

    // Lays the element out on its own, as the root of a layout, and gives its size; asked again
    // in the same frame with the same space, it answers without laying out again.
    Size<Pixels> layout_as_root(Size<AvailableSpace> available, Window& window, App& app);
    // Prepaints an element laid out as a root with its origin at `origin` (window coordinates).
    void prepaint_at(Point<Pixels> origin, Window& window, App& app);
    void prepaint_as_root(Point<Pixels> origin, Size<AvailableSpace> available, Window& window, App& app);

    LayoutId layout_id() const { return m_layout_id; }
    // Window coordinates, once prepainted.
    Bounds<Pixels> bounds() const { return m_bounds; }

private:
    void prepaint_with(Bounds<Pixels> bounds, Window& window, App& app);

    std::unique_ptr<Element> m_element;
    Phase m_phase { Phase::Fresh };
    LayoutId m_layout_id;
    Bounds<Pixels> m_bounds;
    bool m_root { false };
    Size<AvailableSpace> m_root_space {};
    Size<Pixels> m_root_size {};
};

// Types that turn into elements: elements themselves and anything with `into_element()`.
template <typename T>
AnyElement into_any_element(T&& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, AnyElement>)
        return std::forward<T>(value);
    else if constexpr (std::is_base_of_v<Element, D>)
        return AnyElement(std::forward<T>(value));
    else
        return std::forward<T>(value).into_element();
}

} // namespace gui
