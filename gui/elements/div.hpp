// The flex container every view is built from: a styled box with children, an optional id,
// scrolling bound to a ScrollHandle, and hooks that see its bounds when it prepaints. Also the
// element that embeds a child view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.hpp"
#include "gui/scroll.hpp"
#include "gui/styled.hpp"
#include "gui/view.hpp"

namespace gui {

// Renders a child view where it stands in the tree.
class ViewElement : public Element {
public:
    explicit ViewElement(AnyView view)
        : m_view(std::move(view))
    {
    }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    AnyView m_view;
    AnyElement m_child;
};

// What a child becomes: elements as they are, views as ViewElements.
template <typename T>
AnyElement child_element(T&& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_convertible_v<D, AnyView> && !std::is_base_of_v<Element, D>)
        return AnyElement(ViewElement(AnyView(std::forward<T>(value))));
    else
        return into_any_element(std::forward<T>(value));
}

class Div : public Element, public Styled<Div> {
public:
    using BoundsHook = std::function<void(Bounds<Pixels>, Window&, App&)>;

    Div& id(ElementId id) &;
    Div&& id(ElementId id) &&;
    Div& child(AnyElement child) &;
    Div&& child(AnyElement child) &&;
    template <typename T>
        requires(!std::is_convertible_v<T, std::string_view> && !std::is_same_v<std::decay_t<T>, AnyElement>)
    Div&& child(T&& value) &&
    {
        return std::move(*this).child(child_element(std::forward<T>(value)));
    }
    template <typename T>
        requires(!std::is_convertible_v<T, std::string_view> && !std::is_same_v<std::decay_t<T>, AnyElement>)
    Div& child(T&& value) &
    {
        return child(child_element(std::forward<T>(value)));
    }
    // A child that is plain text.
    Div& child(std::string_view text) &;
    Div&& child(std::string_view text) &&;
    Div& children(std::vector<AnyElement> children) &;
    Div&& children(std::vector<AnyElement> children) &&;
    // Runs with the div's bounds when it prepaints (after layout), e.g. to store them.
    Div& on_prepaint(BoundsHook hook) &;
    Div&& on_prepaint(BoundsHook hook) &&;
    // Scrolls the children by the handle's offset (overflow scroll on either axis).
    Div& track_scroll(const ScrollHandle& handle) &;
    Div&& track_scroll(const ScrollHandle& handle) &&;

    StyleRefinement& style() { return m_style; }
    const StyleRefinement& style() const { return m_style; }

    const ElementId* element_id() const override { return m_id ? &*m_id : nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    bool clips() const;

    StyleRefinement m_style;
    Style m_resolved;
    std::optional<ElementId> m_id;
    std::vector<AnyElement> m_children;
    std::vector<BoundsHook> m_prepaint_hooks;
    std::optional<ScrollHandle> m_scroll;
};

Div div();
// A row with its items centred vertically.
Div h_flex();
// A column.
Div v_flex();

} // namespace gui
