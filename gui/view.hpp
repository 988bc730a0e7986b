// Views and components. A view is an entity whose type has
// `AnyElement render(Window&, Context<T>&)`; AnyView erases its type (entity handle, render
// callback and the type's name). A component is a value with
// `AnyElement render(Window&, App&) &&`, consumed when it is rendered.
#pragma once

#include <concepts>
#include <optional>
#include <string_view>

#include "base/fatal.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"

namespace gui {

class Window;

template <typename V>
concept Render = requires(V& view, Window& window, Context<V>& cx) {
    { view.render(window, cx) } -> std::convertible_to<AnyElement>;
};

template <typename C>
concept RenderOnce = requires(C&& component, Window& window, App& app) {
    { std::move(component).render(window, app) } -> std::convertible_to<AnyElement>;
};

namespace detail {
template <typename V>
AnyElement render_view(const AnyEntity& entity, Window& window, App& app);
}

class AnyView {
public:
    using RenderFn = AnyElement (*)(const AnyEntity&, Window&, App&);

    AnyView() = default;
    template <Render V>
    AnyView(const Entity<V>& entity)
        : m_entity(entity)
        , m_render(&detail::render_view<V>)
        , m_type_name(gui::type_name<V>())
    {
    }

    const AnyEntity& entity() const { return m_entity; }
    EntityId entity_id() const { return m_entity.id(); }
    std::string_view type_name() const { return m_type_name; }
    bool valid() const { return m_entity.valid(); }

    template <typename V>
    std::optional<Entity<V>> downcast() const
    {
        return m_entity.downcast<V>();
    }

    // Renders the view in `window` (recorded there, so that notifying the view redraws it).
    AnyElement render(Window& window, App& app) const;

    bool operator==(const AnyView& other) const { return m_entity == other.m_entity; }

private:
    AnyEntity m_entity;
    RenderFn m_render { nullptr };
    std::string_view m_type_name;
};

// Renders a component once; a second render of the same value is a programming error.
template <RenderOnce C>
class Component {
public:
    explicit Component(C component)
        : m_component(std::move(component))
    {
    }
    AnyElement render(Window& window, App& app);

private:
    std::optional<C> m_component;
};

template <RenderOnce C>
AnyElement Component<C>::render(Window& window, App& app)
{
    if (!m_component)
        base::fatal("component rendered twice", type_name<C>());
    C component = std::move(*m_component);
    m_component.reset();
    return std::move(component).render(window, app);
}

} // namespace gui
