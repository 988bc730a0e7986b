/*
 * Runs the application's update cycle. Changes are wrapped in update and queue effects; when the
 * outermost update ends, flush_effects applies them in order and releases dropped entities before
 * each. Entity values sit in m_slots under ids whose generation, kept with the strong counts in
 * m_counts, tells a reused slot from its former holder. Windows live in m_windows, and
 * remove_window_now puts off destroying one whose own update is running. Posted work holds m_cell
 * rather than the App, and the destructor clears its pointer.
 */
#include "gui/app.hpp"

#include "gui/context.hpp"

#include <algorithm>

#include "gui/assets.hpp"

namespace gui {

void Poster::post(std::function<void(App&)> fn) const
{
    if (!m_dispatcher)
        return;
    // The pointer is read when the call runs on the main thread, so work posted earlier does
    // nothing once the App is gone.
    m_dispatcher->dispatch_on_main([cell = m_cell, fn = std::move(fn)] {
        if (cell && cell->app)
            cell->app->update([&] { fn(*cell->app); });
    });
}

Instant App::now() const { return m_dispatcher->now(); }
ForegroundExecutor App::foreground_executor() const { return ForegroundExecutor(m_executor); }
BackgroundExecutor App::background_executor() const { return BackgroundExecutor(m_executor); }
SecondaryModifier App::secondary_modifier() const { return m_platform->secondary_modifier(); }

App::App(std::unique_ptr<Platform> platform)
    : m_platform(std::move(platform))
    , m_dispatcher(m_platform->dispatcher())
    , m_focus_registry(std::make_shared<FocusRegistry>())
    , m_executor(std::make_shared<detail::ExecutorState>())
    , m_cell(std::make_shared<detail::AppCell>())
    , m_counts(std::make_shared<detail::EntityRefCounts>())
    , m_asset_cache(std::make_unique<AssetCache>())
    , m_svg_cache(std::make_unique<SvgCache>())
{
    m_executor->dispatcher = m_dispatcher;
    m_cell->app = this;
    // A handle dropped outside any update (in a task, in a test) still releases its entity soon.
    m_counts->on_dropped = [this] {
        // A running update or flush will release the entity itself, and one posted flush serves
        // all drops made before it runs.
        if (m_pending_updates > 0 || m_flushing || m_flush_posted)
            return;
        m_flush_posted = true;
        m_dispatcher->dispatch_on_main([cell = m_cell] {
            if (cell->app) {
                // Cleared first so that a later drop can post again; the empty update is enough,
                // as its end flushes.
                cell->app->m_flush_posted = false;
                cell->app->update([] { });
            }
        });
    };
}

App::~App()
{
    // Keeps the last window's removal from calling quit, and new windows from opening, during
    // teardown.
    m_quitting = true;
    m_counts->on_dropped = nullptr;
    // Windows first (their roots hold views), then tasks (their frames hold handles), then
    // globals, then whatever entities remain.
    close_all_windows();
    m_executor->shut_down_tasks();
    update([] { });
    {
        // Moved out first, so a global's destructor that asks the App for globals finds none. The
        // empty update after this block releases the entities whose handles the globals held.
        auto globals = std::move(m_globals);
        m_globals.clear();
    }
    update([] { });
    m_effects.clear();
    m_cell->app = nullptr;
    m_counts->app_alive = false;
    // Entities still held from outside (or in cycles) go now; their handles turn inert.
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        auto value = std::move(m_slots[i].value);
        value.reset();
    }
    m_slots.clear();
    m_observers.clear();
    m_event_subscribers.clear();
    m_release_observers.clear();
    m_global_observers.clear();
}

void App::run(std::function<void(App&)> on_launch)
{
    m_platform->run([this, on_launch = std::move(on_launch)] { update([&] { on_launch(*this); }); });
}

void App::quit()
{
    if (m_quitting)
        return;
    // Set before the windows close, or removing the last one could call quit again.
    m_quitting = true;
    close_all_windows();
    m_platform->quit();
}

void App::close_all_windows()
{
    // Windows whose update is running close when it ends.
    update([&] {
        // Ids are copied because removal erases from m_windows; they are closed newest first.
        std::vector<WindowId> ids;
        for (auto& window : m_windows)
            ids.push_back(window->id());
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            remove_window_now(*it);
    });
}

void App::activate(StealFocus steal) { m_platform->activate(steal); }

void App::on_open_urls(std::function<void(const std::vector<std::string>&, App&)> callback)
{
    m_open_urls = std::move(callback);
}

void App::open_urls(const std::vector<std::string>& urls)
{
    if (m_open_urls)
        update([&] { m_open_urls(urls, *this); });
}

void App::set_asset_source(std::shared_ptr<AssetSource> source) { m_asset_source = std::move(source); }

const AssetSource& App::asset_source() const
{
    if (!m_asset_source)
        base::fatal("no asset source installed");
    return *m_asset_source;
}

AssetCache& App::asset_cache() { return *m_asset_cache; }

SvgCache& App::svg_cache() { return *m_svg_cache; }

void App::defer(std::function<void(App&)> fn)
{
    // Outside any update or flush, fn runs before defer returns, since this update is then the
    // outermost.
    update([&] { m_effects.push_back(Effect { Effect::Kind::Defer, {}, typeid(void), nullptr, std::move(fn) }); });
}

void App::notify(EntityId id)
{
    update([&] {
        if (m_pending_notifies.insert(id).second)
            m_effects.push_back(Effect { Effect::Kind::Notify, id, typeid(void), nullptr, nullptr });
    });
}

void App::refresh_windows()
{
    for (auto& window : m_windows)
        window->refresh();
}

void App::emit_event(EntityId emitter, std::type_index type, std::shared_ptr<const void> event)
{
    update([&] { m_effects.push_back(Effect { Effect::Kind::Emit, emitter, type, std::move(event), nullptr }); });
}

void App::mark_global_changed(std::type_index type)
{
    update([&] {
        if (m_pending_global_changes.insert(type).second)
            m_effects.push_back(Effect { Effect::Kind::GlobalChanged, {}, type, nullptr, nullptr });
    });
}

void App::flush_effects()
{
    // While set, the end of a nested update starts no second flush; what it queued joins m_effects
    // and this loop reaches it. The queue is tested after the release, because release observers
    // can queue effects too.
    m_flushing = true;
    while (true) {
        release_dropped_entities();
        if (m_effects.empty())
            break;
        // Taken off the queue before it is applied, since applying it may push more.
        Effect effect = std::move(m_effects.front());
        m_effects.pop_front();
        apply(effect);
    }
    m_flushing = false;
}

void App::apply(Effect& effect)
{
    switch (effect.kind) {
    case Effect::Kind::Notify: {
        // Erased before the observers run, so that one of them notifying the same entity queues a
        // new effect.
        m_pending_notifies.erase(effect.entity);
        if (!m_counts->alive(effect.entity))
            return;
        for (auto& window : m_windows) {
            if (window->rendered_view(effect.entity))
                window->refresh_view(effect.entity);
        }
        m_observers.notify(effect.entity, *this);
        break;
    }
    case Effect::Kind::Emit:
        m_event_subscribers.notify({ effect.entity, effect.type }, effect.event.get(), *this);
        break;
    case Effect::Kind::GlobalChanged:
        m_pending_global_changes.erase(effect.type);
        m_global_observers.notify(effect.type, *this);
        break;
    case Effect::Kind::Defer:
        effect.fn(*this);
        break;
    }
}

EntityId App::allocate_slot(std::type_index type, std::string_view name)
{
    std::uint32_t slot;
    if (!m_free_slots.empty()) {
        slot = m_free_slots.back();
        m_free_slots.pop_back();
    } else {
        // Three vectors grow together, so one slot number indexes them all. The first entity gets
        // slot 0, generation 1; after its release the generation is 2, and the reused slot gives a
        // different id.
        slot = std::uint32_t(m_slots.size());
        m_slots.emplace_back();
        m_counts->strong.push_back(0);
        m_counts->generation.push_back(1);
    }
    m_slots[slot].type = type;
    m_slots[slot].type_name = name;
    m_counts->strong[slot] = 1; // held by the reservation
    return EntityId { slot, m_counts->generation[slot] };
}

void App::fatal_entity(EntityId id, const char* what) const
{
    std::string name = id.slot < m_slots.size() ? std::string(m_slots[id.slot].type_name) : std::string("?");
    base::fatal(std::string(what), name);
}

void* App::slot_value(EntityId id, const char* use) const
{
    if (!m_counts->matches(id) || id.slot >= m_slots.size())
        base::fatal(std::string("entity ") + use + " after its release");
    const EntitySlot& slot = m_slots[id.slot];
    // Tested before the missing value, so an entity under update is reported as such and not as
    // unbuilt.
    if (slot.leased)
        fatal_entity(id, std::string(use) == "read" ? "entity read while it is being updated" : "entity is already being updated");
    if (!slot.value)
        fatal_entity(id, "entity used before its builder returned");
    return slot.value->get();
}

void App::announce_entity(const AnyEntity& entity)
{
    m_new_entity_observers.notify(0, entity, *this);
}

Subscription App::observe_new_entities(std::function<void(const AnyEntity&, App&)> fn)
{
    return m_new_entity_observers.insert(0, [fn = std::move(fn)](const AnyEntity& entity, App& app) {
        fn(entity, app);
        return true;
    });
}

void App::release_dropped_entities()
{
    while (!m_counts->dropped.empty()) {
        // Destroying a value can drop further handles; they land in the emptied list and the outer
        // loop takes them.
        auto dropped = std::move(m_counts->dropped);
        m_counts->dropped.clear();
        for (EntityId id : dropped) {
            // Skips ids already released and entities that are held again.
            if (!m_counts->matches(id) || m_counts->strong[id.slot] != 0)
                continue;
            EntitySlot& slot = m_slots[id.slot];
            if (slot.leased) {
                // Released during its own update: finish the release once the lease ends.
                m_counts->dropped.push_back(id);
                continue;
            }
            // The id turns stale and the slot becomes free before observers run, so they get the
            // value by pointer. A release observer may create an entity and grow m_slots, so
            // `slot` must not be used past this line.
            auto value = std::move(slot.value);
            ++m_counts->generation[id.slot];
            m_free_slots.push_back(id.slot);
            m_entity_windows.erase(id);
            m_observers.remove_key(id);
            m_pending_notifies.erase(id);
            // A reservation dropped before it was built has no value, so its release is not
            // announced.
            if (value)
                m_release_observers.notify(id, value->get(), *this);
            m_release_observers.remove_key(id);
            value.reset();
        }
        // Leased entities were put back in the list above; when nothing else is left, looping on
        // would never end, so they wait for a later flush.
        if (std::all_of(m_counts->dropped.begin(), m_counts->dropped.end(), [&](EntityId id) {
                return m_counts->matches(id) && m_slots[id.slot].leased;
            }))
            break;
    }
}

std::optional<WindowId> App::entity_window(EntityId id) const
{
    auto it = m_entity_windows.find(id);
    if (it == m_entity_windows.end())
        return std::nullopt;
    return it->second;
}

void App::note_entity_window(EntityId id, WindowId window) { m_entity_windows[id] = window; }

std::size_t App::entity_count() const
{
    // A leased entity is counted even if its value is out; a reserved one without a value is not.
    return std::count_if(m_slots.begin(), m_slots.end(), [](const EntitySlot& s) { return s.value || s.leased; });
}

const void* App::find_global(std::type_index type, std::string_view name) const
{
    auto it = m_globals.find(type);
    if (it == m_globals.end())
        return nullptr;
    // The value is out of its slot during update_global, so this must come before the null answer.
    if (it->second.leased)
        base::fatal("global used while it is being updated", name);
    return it->second.value ? it->second.value->get() : nullptr;
}

void* App::global_value(std::type_index type, std::string_view name) const
{
    const void* value = find_global(type, name);
    if (!value)
        base::fatal(std::string("no state of type ") + std::string(name) + " exists");
    return const_cast<void*>(value);
}

base::Result<WindowHandle> App::open_window_impl(WindowOptions options, const std::function<AnyView(Window&, App&)>& build)
{
    if (m_quitting)
        return base::fail(std::string(errors::app_quitting));
    return update([&]() -> base::Result<WindowHandle> {
        WindowId id { ++m_next_window_id };
        auto platform_window = TRY_CONTEXT(m_platform->open_window(id, options), "could not open a window");
        // Listed before its root is built, since update_window finds it by id.
        m_windows.push_back(std::make_unique<Window>(*this, id, std::move(platform_window), options));
        Window& window = *m_windows.back();
        window.install_platform_callbacks();
        auto root = update_window(id, [&](Window& w, App& app) { return build(w, app); });
        if (!root)
            return tl::unexpected(root.error());
        // Looked up again because build may have closed the window; the handle is returned either
        // way.
        if (Window* w = find_window(id)) {
            w->m_root = std::move(*root);
            note_entity_window(w->m_root.entity_id(), id);
            w->refresh();
        }
        return WindowHandle(id);
    });
}

std::vector<WindowHandle> App::windows() const
{
    std::vector<WindowHandle> out;
    for (auto& window : m_windows) {
        if (!window->m_removed)
            out.push_back(window->handle());
    }
    return out;
}

// Also finds windows marked as removed whose update is still running, which window() hides.
Window* App::find_window(WindowId id) const
{
    for (auto& window : m_windows) {
        if (window->id() == id)
            return window.get();
    }
    return nullptr;
}

Window* App::window(WindowId id) const
{
    Window* w = find_window(id);
    return w && !w->m_removed ? w : nullptr;
}

std::optional<WindowHandle> App::active_window() const
{
    for (auto& window : m_windows) {
        if (!window->m_removed && window->is_active())
            return window->handle();
    }
    return std::nullopt;
}

Window* App::current_window() const { return m_window_stack.empty() ? nullptr : find_window(m_window_stack.back()); }

void App::remove_window_now(WindowId id)
{
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& w) { return w->id() == id; });
    if (it == m_windows.end())
        return;
    // Destroying it now would pull it from under its running update.
    if ((*it)->m_update_depth > 0) {
        (*it)->m_removed = true;
        return;
    }
    // Out of the list before it is destroyed, so code run by its destructor cannot find it there;
    // entities it alone held are released when the outermost update ends.
    auto window = std::move(*it);
    m_windows.erase(it);
    update([&] { window.reset(); });
    if (m_windows.empty() && m_quit_mode == QuitMode::LastWindowClosed && !m_quitting)
        quit();
}

void App::window_closed_by_platform(WindowId id)
{
    if (Window* w = find_window(id)) {
        // Marked first, so window() and windows() stop giving it out even when removal has to
        // wait.
        w->m_removed = true;
        if (w->m_update_depth == 0)
            remove_window_now(id);
    }
}

} // namespace gui
