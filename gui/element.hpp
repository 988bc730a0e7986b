// The element contract shared by the runtime and the painting side: an Element goes through
// request-layout, prepaint and paint once per frame; AnyElement owns one of any type. Views
// return an AnyElement from `render`; the window hands it to its draw step.
//
// The runtime needs only this much; the element system (div, text, layout ids and element
// state) lives with the painting code and fills it in.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "gui/geometry.hpp"

namespace gui {

class Window;
class App;

// A node of the layout tree, handed out by the layout engine.
struct LayoutId {
    std::uint64_t value { 0 };
    constexpr auto operator<=>(const LayoutId&) const = default;
};

// One element of a frame's tree. It keeps whatever state it needs between its phases.
class Element {
public:
    virtual ~Element() = default;
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    virtual void prepaint(Bounds<Pixels> bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds<Pixels> bounds, Window& window, App& app) = 0;
};

class AnyElement {
public:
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

    bool valid() const { return m_element != nullptr; }
    explicit operator bool() const { return valid(); }
    Element* get() const { return m_element.get(); }
    Element* operator->() const { return m_element.get(); }
    std::unique_ptr<Element> release() && { return std::move(m_element); }

private:
    std::unique_ptr<Element> m_element;
};

} // namespace gui
