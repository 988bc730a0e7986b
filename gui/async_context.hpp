// Handles that tasks hold across suspensions. They keep nothing alive: every update is
// fallible and fails with "app was released", "app is quitting", "entity released",
// "window not found" or "entity has no current window"; callers usually drop the error
// (a loop stops, a one-shot does nothing). Include "gui/context.hpp" to use them.
#pragma once

#include "gui/context.hpp"

namespace gui {

// Holds the shared cell rather than the App itself, and looks at the cell's app pointer anew on
// each use, so a copy kept by a task can outlast the App and find out that it is gone.
class AsyncApp {
public:
    // Leaves the cell null, which counts as released: updates fail and `now()` reads the steady
    // clock.
    AsyncApp() = default;
    explicit AsyncApp(std::shared_ptr<detail::AppCell> cell, std::shared_ptr<detail::ExecutorState> executor)
        : m_cell(std::move(cell))
        , m_executor(std::move(executor))
    {
    }

    // `fn(App&)`.
    template <typename F>
    auto update(F&& fn) const -> base::Result<std::invoke_result_t<F&, App&>>
    {
        using R = std::invoke_result_t<F&, App&>;
        // The check comes first, so `fn` is not called at all when the App is released or
        // quitting.
        App* app = TRY(app_or_error());
        // A void call has no value to put in the result, so `fn` runs as a statement and the empty
        // braces report success.
        if constexpr (std::is_void_v<R>) {
            app->update([&] { fn(*app); });
            return {};
        } else
            return app->update([&] { return fn(*app); });
    }

    // `fn(T&, Context<T>&)` on an entity that may be gone.
    template <typename T, typename F>
    auto update(const WeakEntity<T>& entity, F&& fn) const
    {
        using R = decltype(std::declval<App&>().update_entity(std::declval<const Entity<T>&>(), fn));
        // The lambda returns a `Result` itself, so a released entity and a released App reach the
        // caller as the same kind of error, in one `Result<R>` rather than a nested one.
        return update_impl<R>([&](App& app) -> base::Result<R> { return entity.update(app, fn); });
    }
    template <typename T, typename F>
    auto update(const Entity<T>& entity, F&& fn) const
    {
        // Goes through the weak overload, so strong and weak handles share one path and one set of
        // errors.
        return update(entity.downgrade(), std::forward<F>(fn));
    }

    // `fn(const T&, const App&)`.
    template <typename T, typename F>
    auto read(const WeakEntity<T>& entity, F&& fn) const
    {
        using R = std::invoke_result_t<F&, const T&, const App&>;
        // Reads pass the same check as updates, so they also fail once the App is quitting, even
        // if the entity still exists.
        return update_impl<R>([&](App& app) -> base::Result<R> { return entity.read_with(app, fn); });
    }

    // `fn(Window&, App&)`.
    template <typename F>
    auto update_window(WindowHandle window, F&& fn) const
    {
        using R = std::invoke_result_t<F&, Window&, App&>;
        return update_impl<R>([&](App& app) -> base::Result<R> { return app.update_window(window.id(), fn); });
    }

    // `fn(T&, Window&, Context<T>&)` inside the window the entity was last created or rendered in.
    template <typename T, typename F>
    auto update_in_window(const WeakEntity<T>& entity, F&& fn) const
    {
        using R = std::invoke_result_t<F&, T&, Window&, Context<T>&>;
        return update_impl<R>([&](App& app) -> base::Result<R> {
            // The strong handle lives until the lambda returns, which keeps the entity alive
            // through the window lookup and the nested update. As it is taken first, an entity
            // that is gone is reported before a missing window.
            auto strong = entity.upgrade();
            if (!strong)
                return base::fail(std::string(errors::entity_released));
            auto window = app.entity_window(entity.id());
            if (!window)
                return base::fail(std::string(errors::no_current_window));
            return app.update_window(*window, [&](Window& w, App& a) {
                return strong->update(a, [&](T& value, Context<T>& cx) { return fn(value, w, cx); });
            });
        });
    }

    bool is_released() const { return !m_cell || !m_cell->app; }
    // Also true after release, so a loop needs only this one test; the short circuit keeps a null
    // app from being dereferenced.
    bool is_quitting() const { return is_released() || m_cell->app->is_quitting(); }
    // The platform's clock; the steady clock once the App is gone.
    Instant now() const { return is_released() ? Instant::steady_now() : m_cell->app->now(); }

    // The `gui::` is needed: an unqualified call would find this member and recurse. Neither timer
    // looks at the cell, so the App may be gone when the wait ends.
    TimerAwaitable timer(Duration delay) const { return gui::timer(delay); }
    TimerAwaitable timer_at(Instant deadline) const { return gui::timer_at(deadline); }
    // Built from the executor state held here, not through the App, so getting an executor has no
    // failure result.
    ForegroundExecutor foreground_executor() const { return ForegroundExecutor(m_executor); }
    BackgroundExecutor background_executor() const { return BackgroundExecutor(m_executor); }
    template <typename F>
    auto background_spawn(F f) const
    {
        return background_executor().spawn(std::move(f));
    }

protected:
    base::Result<App*> app_or_error() const
    {
        // Must precede the quitting test, which dereferences the app. Calling this class's
        // `is_quitting()` below instead would blur the two errors, as it is true for both.
        if (is_released())
            return base::fail(std::string(errors::app_released));
        if (m_cell->app->is_quitting())
            return base::fail(std::string(errors::app_quitting));
        return m_cell->app;
    }

    // `R` is given explicitly because `fn` returns `Result<R>`, which is passed on unchanged;
    // `update(fn)` above wraps a plain value instead.
    template <typename R, typename F>
    base::Result<R> update_impl(F&& fn) const
    {
        App* app = TRY(app_or_error());
        return app->update([&] { return fn(*app); });
    }

    std::shared_ptr<detail::AppCell> m_cell;
    std::shared_ptr<detail::ExecutorState> m_executor;
};

// An AsyncApp bound to one window.
class AsyncWindowContext : public AsyncApp {
public:
    // The cell is null here too, so updates fail before the window handle is used.
    AsyncWindowContext() = default;
    AsyncWindowContext(AsyncApp app, WindowHandle window)
        : AsyncApp(std::move(app))
        , m_window(window)
    {
    }

    WindowHandle window() const { return m_window; }

    using AsyncApp::update;
    // `fn(Window&, App&)` in this window.
    template <typename F>
    auto update(F&& fn) const
        requires std::is_invocable_v<F&, Window&, App&>
    {
        return update_window(m_window, std::forward<F>(fn));
    }
    // `fn(T&, Window&, Context<T>&)` on an entity, inside this window.
    template <typename T, typename F>
    auto update_entity(const WeakEntity<T>& entity, F&& fn) const
    {
        using R = std::invoke_result_t<F&, T&, Window&, Context<T>&>;
        // Unlike `update_in_window`, uses the bound window whatever window the entity was last
        // shown in, so it has no "no current window" failure of its own.
        return update_impl<R>([&](App& app) -> base::Result<R> {
            auto strong = entity.upgrade();
            if (!strong)
                return base::fail(std::string(errors::entity_released));
            return app.update_window(m_window.id(), [&](Window& w, App& a) {
                return strong->update(a, [&](T& value, Context<T>& cx) { return fn(value, w, cx); });
            });
        });
    }

private:
    WindowHandle m_window;
};

// The handle shares the App's cell and executor state.
inline AsyncApp App::to_async() const { return AsyncApp(m_cell, m_executor); }

template <typename F>
auto App::background_spawn(F f) const
{
    // `f` gets no App handle here, unlike in the foreground spawns below.
    return background_executor().spawn(std::move(f));
}

template <typename F>
auto App::spawn(F f)
{
    // The task is given an AsyncApp instead of `App&`, since a reference could dangle across a
    // suspension.
    return foreground_executor().spawn_with(std::move(f), to_async());
}

template <typename T>
template <typename F>
auto Context<T>::spawn(F f)
{
    // `m_self` goes before the async handle, so `f` takes its parameters in that order.
    return m_app.foreground_executor().spawn_with(std::move(f), m_self, m_app.to_async());
}

template <typename T>
template <typename F>
auto Context<T>::spawn_in(Window& window, F f)
{
    // Passes the window's handle, not the reference, so a task that outlives the window gets an
    // error from its next window update.
    return m_app.foreground_executor().spawn_with(std::move(f), m_self, AsyncWindowContext(m_app.to_async(), window.handle()));
}

template <typename F>
auto Window::spawn(F f)
{
    return m_app.foreground_executor().spawn_with(std::move(f), AsyncWindowContext(m_app.to_async(), handle()));
}

} // namespace gui
