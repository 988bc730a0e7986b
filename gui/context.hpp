// Context<T>: what an entity's own code gets while it runs (in its builder, its updates,
// its render and its callbacks): the App plus notify, emit, observe, subscribe, release
// hooks, tasks and listeners bound to the entity. This header completes the App with what
// needs windows, views and the executors, and brings `AsyncApp` with it: entity code includes
// it; a header that only names these types includes "gui/forward.hpp".
#pragma once

#include "gui/app.hpp"
#include "gui/executor.hpp"
#include "gui/platform.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"

namespace gui {

template <typename T>
class Context {
public:
    Context(App& app, WeakEntity<T> self)
        : m_app(app)
        , m_self(std::move(self))
    {
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App& app() const { return m_app; }
    operator App&() const { return m_app; }

    EntityId entity_id() const { return m_self.id(); }
    WeakEntity<T> weak_entity() const { return m_self; }
    // A strong handle of this entity (fatal if its last handle is already gone).
    Entity<T> entity() const
    {
        auto strong = m_self.upgrade();
        if (!strong)
            base::fatal("entity handle requested after its release", type_name<T>());
        return *strong;
    }

    // The entity changed: its observers run and the windows that rendered it redraw.
    void notify() { m_app.notify(entity_id()); }
    void notify(EntityId id) { m_app.notify(id); }

    // Queues `event` for this entity's subscribers; delivered after the current update.
    template <typename E>
    void emit(E event)
    {
        static_assert(std::is_base_of_v<EventEmitter<E>, T>, "the entity type must derive from EventEmitter<E>");
        m_app.emit_event(entity_id(), typeid(E), std::make_shared<const E>(std::move(event)));
    }

    // `fn(T&, Entity<U>, Context<T>&)` after every notify of `other`, while this entity lives.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& other, F fn)
    {
        auto self = m_self;
        return m_app.observe(other, [self, fn = std::move(fn)](Entity<U> observed, App& app) mutable {
            auto strong = self.upgrade();
            if (!strong)
                return;
            strong->update(app, [&](T& value, Context<T>& cx) { fn(value, observed, cx); });
        });
    }

    // `fn(T&, Entity<U>, const E&, Context<T>&)` for every event E that `emitter` emits.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& emitter, F fn)
    {
        auto self = m_self;
        return m_app.subscribe<E>(emitter, [self, fn = std::move(fn)](Entity<U> source, const E& event, App& app) mutable {
            auto strong = self.upgrade();
            if (!strong)
                return;
            strong->update(app, [&](T& value, Context<T>& cx) { fn(value, source, event, cx); });
        });
    }

    // `fn(T&, Context<T>&)` at the end of every update that changed global G.
    template <typename G, typename F>
    Subscription observe_global(F fn)
    {
        auto self = m_self;
        return m_app.observe_global<G>([self, fn = std::move(fn)](App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, cx); });
        });
    }

    // `fn(T&, U& released, Context<T>&)` when `other` is released.
    template <typename U, typename F>
    Subscription observe_release(const Entity<U>& other, F fn)
    {
        auto self = m_self;
        return m_app.observe_release(other, [self, fn = std::move(fn)](U& released, App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, released, cx); });
        });
    }

    // `fn(T&, App&)` when this entity is released, before its value is destroyed.
    template <typename F>
    Subscription on_release(F fn)
    {
        return m_app.m_release_observers.insert(entity_id(), [fn = std::move(fn)](void* value, App& app) mutable {
            fn(*static_cast<T*>(value), app);
            return false;
        });
    }

    // `fn(T&, Window&, Context<T>&)` whenever `window` becomes active or inactive.
    template <typename F>
    Subscription observe_window_activation(Window& window, F fn)
    {
        auto self = m_self;
        return window.observe_activation([self, fn = std::move(fn)](Window& w, App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, w, cx); });
        });
    }
    // `fn(T&, Window&, Context<T>&)` whenever `window` moves or resizes.
    template <typename F>
    Subscription observe_window_bounds(Window& window, F fn)
    {
        auto self = m_self;
        return window.observe_bounds([self, fn = std::move(fn)](Window& w, App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, w, cx); });
        });
    }

    // `fn(T&, Context<T>&)` once the current update cycle has finished, if the entity still exists.
    template <typename F>
    void defer(F fn)
    {
        auto self = m_self;
        m_app.defer([self, fn = std::move(fn)](App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, cx); });
        });
    }

    // A callback for an event E that updates this entity when it runs, and does nothing once
    // the entity is gone: `fn(T&, const E&, Window&, Context<T>&)`.
    template <typename E, typename F>
    std::function<void(const E&, Window&, App&)> listener(F fn)
    {
        auto self = m_self;
        return [self, fn = std::move(fn)](const E& event, Window& window, App& app) mutable {
            if (auto strong = self.upgrade())
                strong->update(app, [&](T& value, Context<T>& cx) { fn(value, event, window, cx); });
        };
    }

    // Spawns `f(WeakEntity<T>, AsyncApp&) -> Task<R>` on the UI thread. Keep the task in the
    // entity to bind it to the entity's life (dropping it cancels), or detach it.
    template <typename F>
    auto spawn(F f);
    // As spawn, with `f(WeakEntity<T>, AsyncWindowContext&)` bound to `window`.
    template <typename F>
    auto spawn_in(Window& window, F f);
    template <typename F>
    auto background_spawn(F f) const
    {
        return m_app.background_spawn(std::move(f));
    }

    // ---- the App's operations, for convenience ----
    template <typename U, typename F>
    Entity<U> new_entity(F&& build)
    {
        return m_app.new_entity<U>(std::forward<F>(build));
    }
    template <typename U>
    Reservation<U> reserve_entity()
    {
        return m_app.reserve_entity<U>();
    }
    template <typename U, typename F>
    Entity<U> insert_entity(Reservation<U> reservation, F&& build)
    {
        return m_app.insert_entity(std::move(reservation), std::forward<F>(build));
    }
    template <typename G>
    bool has() const
    {
        return m_app.has<G>();
    }
    template <typename G>
    const G& get() const
    {
        return m_app.get<G>();
    }
    template <typename G>
    const G* try_get() const
    {
        return m_app.try_get<G>();
    }
    template <typename G>
    G& get_mut()
    {
        return m_app.get_mut<G>();
    }
    template <typename G>
    void set(G value)
    {
        m_app.set<G>(std::move(value));
    }
    template <typename G>
    G& get_or_default()
    {
        return m_app.get_or_default<G>();
    }
    Instant now() const { return m_app.now(); }
    void refresh_windows() { m_app.refresh_windows(); }
    ForegroundExecutor foreground_executor() const { return m_app.foreground_executor(); }
    BackgroundExecutor background_executor() const { return m_app.background_executor(); }

private:
    App& m_app;
    WeakEntity<T> m_self;
};

// ---- App templates that need Context ----

template <typename T, typename F>
Entity<T> App::insert_entity(Reservation<T> reservation, F&& build)
{
    return update([&] {
        Entity<T> entity = reservation.entity();
        Context<T> cx(*this, entity.downgrade());
        auto value = std::make_unique<detail::Box<T>>(build(cx));
        EntitySlot& slot = m_slots[entity.id().slot];
        if (slot.value || slot.leased)
            base::fatal("entity inserted twice", type_name<T>());
        slot.value = std::move(value);
        if (!m_window_stack.empty())
            note_entity_window(entity.id(), m_window_stack.back());
        announce_entity(entity);
        return entity;
    });
}

template <typename T, typename F>
auto App::update_entity(const Entity<T>& entity, F&& fn)
{
    return update([&]() -> decltype(auto) {
        EntityId id = entity.id();
        void* value = slot_value(id, "update");
        EntitySlot& slot = m_slots[id.slot];
        auto box = std::move(slot.value);
        slot.leased = true;
        struct Restore {
            App& app;
            EntityId id;
            std::unique_ptr<detail::AnyBox>& box;
            ~Restore()
            {
                EntitySlot& s = app.m_slots[id.slot];
                s.value = std::move(box);
                s.leased = false;
            }
        } restore { *this, id, box };
        Context<T> cx(*this, entity.downgrade());
        return fn(*static_cast<T*>(value), cx);
    });
}

template <typename U, typename F>
Subscription App::observe(const Entity<U>& entity, F fn)
{
    auto weak = entity.downgrade();
    return m_observers.insert(entity.id(), [weak, fn = std::move(fn)](App& app) mutable {
        auto strong = weak.upgrade();
        if (!strong)
            return false;
        fn(*strong, app);
        return true;
    });
}

template <typename E, typename U, typename F>
Subscription App::subscribe(const Entity<U>& entity, F fn)
{
    static_assert(std::is_base_of_v<EventEmitter<E>, U>, "the emitter type must derive from EventEmitter<E>");
    auto weak = entity.downgrade();
    return m_event_subscribers.insert({ entity.id(), typeid(E) }, [weak, fn = std::move(fn)](const void* event, App& app) mutable {
        auto strong = weak.upgrade();
        if (!strong)
            return false;
        fn(*strong, *static_cast<const E*>(event), app);
        return true;
    });
}

template <typename U, typename F>
Subscription App::observe_release(const Entity<U>& entity, F fn)
{
    return m_release_observers.insert(entity.id(), [fn = std::move(fn)](void* value, App& app) mutable {
        fn(*static_cast<U*>(value), app);
        return false;
    });
}

template <typename T>
const T& Entity<T>::read(const App& app) const
{
    return app.read_entity(*this);
}

template <typename T>
template <typename F>
auto Entity<T>::update(App& app, F&& fn) const
{
    return app.update_entity(*this, std::forward<F>(fn));
}

template <typename T>
template <typename F>
auto WeakEntity<T>::update(App& app, F&& fn) const
{
    using R = decltype(app.update_entity(std::declval<const Entity<T>&>(), fn));
    auto strong = upgrade();
    if (!strong)
        return base::Result<R>(base::fail(std::string(errors::entity_released)));
    if constexpr (std::is_void_v<R>) {
        strong->update(app, std::forward<F>(fn));
        return base::Result<R>();
    } else
        return base::Result<R>(strong->update(app, std::forward<F>(fn)));
}

template <typename T>
template <typename F>
auto WeakEntity<T>::read_with(const App& app, F&& fn) const
{
    using R = std::invoke_result_t<F&, const T&, const App&>;
    auto strong = upgrade();
    if (!strong)
        return base::Result<R>(base::fail(std::string(errors::entity_released)));
    if constexpr (std::is_void_v<R>) {
        fn(strong->read(app), app);
        return base::Result<R>();
    } else
        return base::Result<R>(fn(strong->read(app), app));
}

namespace detail {
template <typename V>
AnyElement render_view(const AnyEntity& entity, Window& window, App& app)
{
    auto view = entity.downcast<V>();
    return view->update(app, [&](V& value, Context<V>& cx) -> AnyElement { return value.render(window, cx); });
}
} // namespace detail

// ---- App templates that need windows and views ----

template <typename F>
base::Result<WindowHandle> App::open_window(WindowOptions options, F&& build)
{
    return open_window_impl(std::move(options), [&](Window& window, App& app) -> AnyView { return build(window, app); });
}

template <typename F>
auto App::update_window(WindowId id, F&& fn) -> base::Result<std::invoke_result_t<F&, Window&, App&>>
{
    using R = std::invoke_result_t<F&, Window&, App&>;
    return update([&]() -> base::Result<R> {
        Window* window = find_window(id);
        if (!window || window->m_removed)
            return base::fail(std::string(errors::window_not_found));
        ++window->m_update_depth;
        m_window_stack.push_back(id);
        struct End {
            App& app;
            Window& window;
            ~End()
            {
                app.m_window_stack.pop_back();
                if (--window.m_update_depth == 0 && window.m_removed)
                    app.remove_window_now(window.id());
            }
        } end { *this, *window };
        if constexpr (std::is_void_v<R>) {
            fn(*window, *this);
            return {};
        } else
            return fn(*window, *this);
    });
}

template <typename T>
void Window::refresh_on_send(base::Receiver<T>& receiver)
{
    receiver.set_wake([poster = m_app.poster(), id = m_id] {
        poster.post([id](App& app) { (void)app.update_window(id, [](Window& w, App&) { w.refresh(); }); });
    });
}

template <typename F>
auto WindowHandle::update(App& app, F&& fn) const
{
    return app.update_window(m_id, std::forward<F>(fn));
}

template <typename V>
std::optional<Entity<V>> WindowHandle::root(const App& app) const
{
    Window* window = app.window(m_id);
    if (!window)
        return std::nullopt;
    return window->root<V>();
}

} // namespace gui

#include "gui/async_context.hpp"
