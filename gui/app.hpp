// The application: owns entities, globals, windows and the executors, and runs the effect
// queue. Every change to entities happens inside an update; notifications, events, global
// changes, releases and deferred calls are queued and run, in order, when the outermost
// update ends. Views, windows and tasks reach it as `App&` (or `Context<T>&`, `AsyncApp`).
// This header holds the class alone; what needs windows, views or the executors (opening and
// updating windows, spawning tasks, contexts) is in `gui/context.hpp`, which includes it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "base/result.hpp"
#include "gui/action.hpp"
#include "gui/entity.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/keymap.hpp"
#include "gui/subscription.hpp"
#include "gui/time.hpp"
#include "gui/window_id.hpp"

namespace gui {

class AssetSource;
class AssetCache;
class SvgCache;
enum class StealFocus;
namespace detail {
struct ExecutorState;
} // namespace detail

namespace errors {
inline constexpr std::string_view entity_released = "entity released";
inline constexpr std::string_view window_not_found = "window not found";
inline constexpr std::string_view no_current_window = "entity has no current window";
inline constexpr std::string_view app_quitting = "app is quitting";
inline constexpr std::string_view app_released = "app was released";
} // namespace errors

namespace detail {

struct AnyBox {
    virtual ~AnyBox() = default;
    virtual void* get() = 0;
};

template <typename T>
struct Box final : AnyBox {
    template <typename... Args>
    explicit Box(Args&&... args)
        : value(std::forward<Args>(args)...)
    {
    }
    void* get() override { return &value; }
    T value;
};

// Lets async handles and other threads find the App while it exists.
struct AppCell {
    App* app { nullptr };
};

template <typename R>
using UpdateResult = base::Result<R>;

} // namespace detail

// Posts work to the UI thread from any thread; does nothing once the App is gone.
class Poster {
public:
    Poster() = default;
    Poster(std::shared_ptr<detail::AppCell> cell, std::shared_ptr<PlatformDispatcher> dispatcher)
        : m_cell(std::move(cell))
        , m_dispatcher(std::move(dispatcher))
    {
    }
    void post(std::function<void(App&)> fn) const;

private:
    std::shared_ptr<detail::AppCell> m_cell;
    std::shared_ptr<PlatformDispatcher> m_dispatcher;
};

enum class QuitMode { Explicit, LastWindowClosed };

class App {
public:
    explicit App(std::unique_ptr<Platform> platform);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- running ----

    // Runs the platform's loop, calls `on_launch` once it runs, and returns when it ends.
    void run(std::function<void(App&)> on_launch);
    // Closes every window and ends the loop.
    void quit();
    bool is_quitting() const { return m_quitting; }
    void set_quit_mode(QuitMode mode) { m_quit_mode = mode; }
    void set_quit_on_last_window_closed(bool quit) { m_quit_mode = quit ? QuitMode::LastWindowClosed : QuitMode::Explicit; }
    // Brings the application's windows to the front (over other applications with StealFocus::Yes).
    void activate(StealFocus steal);
    // Called with every list of URLs the desktop (or the program's own single-instance
    // endpoint, through `open_urls`) asks the running application to open, in order.
    void on_open_urls(std::function<void(const std::vector<std::string>&, App&)> callback);
    void open_urls(const std::vector<std::string>& urls);

    bool reduced_motion() const { return m_reduced_motion; }
    void set_reduced_motion(bool reduced) { m_reduced_motion = reduced; }

    // The platform's monotonic clock.
    Instant now() const;
    Platform& platform() const { return *m_platform; }
    const std::shared_ptr<PlatformDispatcher>& dispatcher() const { return m_dispatcher; }

    void set_asset_source(std::shared_ptr<AssetSource> source);
    // Fatal when no asset source was installed.
    const AssetSource& asset_source() const;
    // None while no asset source is installed.
    const AssetSource* try_asset_source() const { return m_asset_source.get(); }
    AssetCache& asset_cache();
    // Parsed SVG documents by source, for the SVG elements of every window.
    SvgCache& svg_cache();

    // ---- updates and effects ----

    // Runs `fn()` as an update: effects it causes run when the outermost update ends.
    template <typename F>
    auto update(F&& fn) -> decltype(fn())
    {
        ++m_pending_updates;
        struct End {
            App& app;
            ~End()
            {
                if (--app.m_pending_updates == 0 && !app.m_flushing)
                    app.flush_effects();
            }
        } end { *this };
        return fn();
    }

    // Runs `fn` once the current update cycle (and what it queued before) has finished.
    void defer(std::function<void(App&)> fn);
    // Notifies observers of the entity and redraws every window that rendered it, once per cycle.
    void notify(EntityId id);
    // Whether a notify of `id` waits for the current update to end.
    bool notify_pending(EntityId id) const { return m_pending_notifies.count(id) > 0; }
    // Marks every window dirty.
    void refresh_windows();

    // Thread-safe: runs `fn` on the UI thread, waking the main loop.
    void post(std::function<void(App&)> fn) const { poster().post(std::move(fn)); }
    Poster poster() const { return Poster(m_cell, m_dispatcher); }

    ForegroundExecutor foreground_executor() const;
    BackgroundExecutor background_executor() const;
    AsyncApp to_async() const;
    // Spawns `f(AsyncApp&) -> Task<R>` on the UI thread.
    template <typename F>
    auto spawn(F f);
    // Runs `f()` on the thread pool.
    template <typename F>
    auto background_spawn(F f) const;

    // ---- entities ----

    // Builds an entity with `build(Context<T>&) -> T`.
    template <typename T, typename F>
    Entity<T> new_entity(F&& build)
    {
        return insert_entity(reserve_entity<T>(), std::forward<F>(build));
    }
    // Reserves the slot of an entity built later with insert_entity.
    template <typename T>
    Reservation<T> reserve_entity()
    {
        EntityId id = allocate_slot(typeid(T), type_name<T>());
        return Reservation<T>(Entity<T>::from_any(AnyEntity::adopt(id, typeid(T), m_counts)));
    }
    template <typename T, typename F>
    Entity<T> insert_entity(Reservation<T> reservation, F&& build);

    template <typename T>
    const T& read_entity(const Entity<T>& entity) const
    {
        return *static_cast<const T*>(slot_value(entity.id(), "read"));
    }
    template <typename T, typename F>
    auto update_entity(const Entity<T>& entity, F&& fn);

    // `fn(Entity<U>, App&)` after every notify of `entity`.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& entity, F fn);
    // `fn(Entity<U>, const E&, App&)` for every event E that `entity` emits.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& entity, F fn);
    // `fn(U&, App&)` when `entity` is released, before its value is destroyed.
    template <typename U, typename F>
    Subscription observe_release(const Entity<U>& entity, F fn);
    // `fn(AnyEntity, App&)` for every entity created from now on.
    Subscription observe_new_entities(std::function<void(const AnyEntity&, App&)> fn);

    // The window an entity was last created or rendered in.
    std::optional<WindowId> entity_window(EntityId id) const;
    std::size_t entity_count() const;

    // ---- globals ----

    template <typename G>
    bool has() const
    {
        return m_globals.count(typeid(G)) != 0;
    }
    // Fatal when missing: "no state of type G exists".
    template <typename G>
    const G& get() const
    {
        return *static_cast<const G*>(global_value(typeid(G), type_name<G>()));
    }
    // Null when missing.
    template <typename G>
    const G* try_get() const
    {
        return static_cast<const G*>(find_global(typeid(G), type_name<G>()));
    }
    // Mutable access; marks the global changed, so its observers run at the end of the update.
    template <typename G>
    G& get_mut()
    {
        auto* value = static_cast<G*>(global_value(typeid(G), type_name<G>()));
        mark_global_changed(typeid(G));
        return *value;
    }
    // Replaces (and drops) the previous value.
    template <typename G>
    void set(G value)
    {
        update([&] {
            auto& slot = m_globals[typeid(G)];
            if (slot.leased)
                base::fatal("global is being updated", type_name<G>());
            auto old = std::exchange(slot.value, std::make_unique<detail::Box<G>>(std::move(value)));
            mark_global_changed(typeid(G));
            old.reset();
        });
    }
    // The global, created with its default constructor on first use; marks it changed.
    template <typename G>
    G& get_or_default()
    {
        return get_or_insert<G>([] { return G {}; });
    }
    // The global, created by `make()` on first use; marks it changed.
    template <typename G, typename F>
    G& get_or_insert(F&& make)
    {
        if (!has<G>())
            set<G>(make());
        return get_mut<G>();
    }
    // Leases the global to `fn(G&, App&)`; touching it inside is fatal. Marks it changed.
    template <typename G, typename F>
    auto update_global(F&& fn)
    {
        return update([&] {
            auto it = m_globals.find(typeid(G));
            if (it == m_globals.end() || !it->second.value) {
                if (it != m_globals.end() && it->second.leased)
                    base::fatal("global is already being updated", type_name<G>());
                base::fatal(std::string("no state of type ") + std::string(type_name<G>()) + " exists");
            }
            auto box = std::move(it->second.value);
            it->second.leased = true;
            struct Restore {
                App& app;
                std::unique_ptr<detail::AnyBox>& box;
                ~Restore()
                {
                    auto& slot = app.m_globals[typeid(G)];
                    slot.leased = false;
                    if (!slot.value)
                        slot.value = std::move(box);
                    app.mark_global_changed(typeid(G));
                }
            } restore { *this, box };
            return fn(*static_cast<G*>(box->get()), *this);
        });
    }
    template <typename G>
    void remove_global()
    {
        update([&] {
            auto it = m_globals.find(typeid(G));
            if (it == m_globals.end())
                return;
            auto old = std::move(it->second.value);
            m_globals.erase(it);
            mark_global_changed(typeid(G));
        });
    }
    // `fn(App&)` at the end of every update that changed G.
    template <typename G>
    Subscription observe_global(std::function<void(App&)> fn)
    {
        return m_global_observers.insert(typeid(G), [fn = std::move(fn)](App& app) {
            fn(app);
            return true;
        });
    }

    // ---- keys, actions and focus ----

    Keymap& keymap() { return m_keymap; }
    const Keymap& keymap() const { return m_keymap; }
    // One batch of bindings; the keymap's version advances.
    void bind_keys(std::vector<KeyBinding> bindings) { m_keymap.add_bindings(std::move(bindings)); }
    ActionRegistry& action_registry() { return m_action_registry; }
    const ActionRegistry& action_registry() const { return m_action_registry; }
    const std::shared_ptr<FocusRegistry>& focus_registry() const { return m_focus_registry; }
    FocusHandle focus_handle() const { return FocusHandle(m_focus_registry); }
    // What "secondary" stands for in keystroke text, as the platform says.
    SecondaryModifier secondary_modifier() const;
    // Every key press in every window, after the window's own observers; false stops observing.
    Subscription observe_keystrokes(std::function<bool(const KeystrokeEvent&, Window&, App&)> observer)
    {
        return m_keystroke_observers.insert(0, std::move(observer));
    }

    // ---- windows ----

    // Opens a window whose root view `build(Window&, App&)` returns (an Entity of a view type).
    template <typename F>
    base::Result<WindowHandle> open_window(WindowOptions options, F&& build);
    // The open windows, in the order they opened.
    std::vector<WindowHandle> windows() const;
    // Null once the window closed.
    Window* window(WindowId id) const;
    std::optional<WindowHandle> active_window() const;
    // Runs `fn(Window&, App&)`; fails with "window not found" once the window closed.
    template <typename F>
    auto update_window(WindowId id, F&& fn) -> base::Result<std::invoke_result_t<F&, Window&, App&>>;
    // The window whose update is running, if any.
    Window* current_window() const;

private:
    friend class Window;
    friend class WindowInput;
    friend class AsyncApp;
    template <typename T>
    friend class Context;

    struct EntitySlot {
        std::unique_ptr<detail::AnyBox> value;
        bool leased { false };
        std::type_index type { typeid(void) };
        std::string_view type_name;
    };
    struct GlobalSlot {
        std::unique_ptr<detail::AnyBox> value;
        bool leased { false };
    };
    struct Effect {
        enum class Kind { Notify, Emit, GlobalChanged, Defer } kind;
        EntityId entity {};
        std::type_index type { typeid(void) };
        std::shared_ptr<const void> event;
        std::function<void(App&)> fn;
    };

    EntityId allocate_slot(std::type_index type, std::string_view name);
    void* slot_value(EntityId id, const char* use) const;
    [[noreturn]] void fatal_entity(EntityId id, const char* what) const;
    void announce_entity(const AnyEntity& entity);
    void flush_effects();
    void release_dropped_entities();
    void apply(Effect& effect);
    void emit_event(EntityId emitter, std::type_index type, std::shared_ptr<const void> event);
    void mark_global_changed(std::type_index type);
    const void* find_global(std::type_index type, std::string_view name) const;
    void* global_value(std::type_index type, std::string_view name) const;

    base::Result<WindowHandle> open_window_impl(WindowOptions options, const std::function<AnyView(Window&, App&)>& build);
    Window* find_window(WindowId id) const;
    void remove_window_now(WindowId id);
    void close_all_windows();
    void window_closed_by_platform(WindowId id);
    void note_entity_window(EntityId id, WindowId window);

    std::unique_ptr<Platform> m_platform;
    std::shared_ptr<PlatformDispatcher> m_dispatcher;
    Keymap m_keymap;
    ActionRegistry m_action_registry;
    std::shared_ptr<FocusRegistry> m_focus_registry;
    SubscriberSet<int, const KeystrokeEvent&, Window&, App&> m_keystroke_observers;
    std::shared_ptr<detail::ExecutorState> m_executor;
    std::shared_ptr<detail::AppCell> m_cell;

    std::shared_ptr<detail::EntityRefCounts> m_counts;
    std::vector<EntitySlot> m_slots;
    std::vector<std::uint32_t> m_free_slots;
    std::unordered_map<EntityId, WindowId> m_entity_windows;

    std::unordered_map<std::type_index, GlobalSlot> m_globals;

    std::deque<Effect> m_effects;
    std::unordered_set<EntityId> m_pending_notifies;
    std::unordered_set<std::type_index> m_pending_global_changes;
    int m_pending_updates { 0 };
    bool m_flushing { false };
    bool m_flush_posted { false };

    SubscriberSet<EntityId, App&> m_observers;
    SubscriberSet<std::pair<EntityId, std::type_index>, const void*, App&> m_event_subscribers;
    SubscriberSet<EntityId, void*, App&> m_release_observers;
    SubscriberSet<std::type_index, App&> m_global_observers;
    SubscriberSet<int, const AnyEntity&, App&> m_new_entity_observers;

    std::vector<std::unique_ptr<Window>> m_windows;
    std::vector<WindowId> m_window_stack;
    std::uint64_t m_next_window_id { 0 };

    std::function<void(const std::vector<std::string>&, App&)> m_open_urls;
    std::shared_ptr<AssetSource> m_asset_source;
    std::unique_ptr<AssetCache> m_asset_cache;
    std::unique_ptr<SvgCache> m_svg_cache;
    QuitMode m_quit_mode { QuitMode::Explicit };
    bool m_quitting { false };
    bool m_reduced_motion { false };
};

} // namespace gui
