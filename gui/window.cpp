/*
 * Turns refresh requests into frames and platform events into updates of the window. A request
 * sets dirty state and asks the platform for a frame unless one is already pending; the platform's
 * frame callback then finds the window by id and runs `draw`, which renders the root view, passes
 * the tree through the post-build passes and the draw step, and presents the damage. Marks and
 * view outputs are double-buffered: `draw` moves them aside at its start, so marks made during a
 * frame survive it and outputs can be reused in the frame after.
 */
#include "gui/window.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/window_layers.hpp"

namespace gui {

Window::Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform_window, const WindowOptions& options)
    : m_app(app)
    , m_id(id)
    , m_platform_window(std::move(platform_window))
    , m_title(options.titlebar.title)
    , m_bounds(m_platform_window->bounds())
    , m_scale_factor(m_platform_window->scale_factor())
    , m_active(m_platform_window->is_active())
    , m_decorations(options.decorations)
{
    // Runs in the body because `m_input` and the other members must be constructed before the
    // window is passed on.
    init_painting(*this);
}

Window::~Window()
{
    // The native window goes first so that it calls nothing of ours while we are half gone.
    if (m_platform_window)
        m_platform_window->set_callbacks({});
    // Reset by hand: members are destroyed in reverse order of declaration, so `m_input`, the
    // steps and the observers would otherwise go before the native window.
    m_platform_window.reset();
}

// The callbacks capture the App and the window's id, not the Window, so each call looks the window
// up again and falls back to a default answer when it is gone.
void Window::install_platform_callbacks()
{
    App* app = &m_app;
    WindowId id = m_id;
    PlatformWindow::Callbacks callbacks;
    callbacks.frame = [app, id] { (void)app->update_window(id, [](Window& w, App&) { w.draw(); }); };
    callbacks.bounds_changed = [app, id](Bounds<Pixels> bounds, float scale) {
        (void)app->update_window(id, [&](Window& w, App&) { w.handle_bounds_changed(bounds, scale); });
    };
    callbacks.active_changed = [app, id](bool active) {
        (void)app->update_window(id, [&](Window& w, App&) { w.handle_active_changed(active); });
    };
    callbacks.state_changed = [app, id] {
        (void)app->update_window(id, [](Window& w, App&) { w.handle_state_changed(); });
    };
    callbacks.should_close = [app, id] {
        auto answer = app->update_window(id, [](Window& w, App&) { return w.handle_should_close(); });
        // With no window left to ask, nothing holds up the close, while unanswered input and
        // accessibility calls count as not handled.
        return answer.value_or(true);
    };
    callbacks.closed = [app, id] { app->window_closed_by_platform(id); };
    callbacks.input = [app, id](const PlatformInput& event) {
        auto handled = app->update_window(id, [&](Window& w, App&) { return w.m_input->handle_input(event); });
        return handled.value_or(false);
    };
    callbacks.accessible_action = [app, id](std::size_t node, AccessibleAction action, std::optional<double> argument) {
        auto done = app->update_window(
            id, [&](Window& w, App&) { return w.m_input->perform_accessible_action(node, action, argument); });
        return done.value_or(false);
    };
    callbacks.accessible_set_text = [app, id](std::size_t node, std::string_view text) {
        auto done = app->update_window(id, [&](Window& w, App&) { return w.m_input->perform_accessible_set_text(node, text); });
        return done.value_or(false);
    };
    // This and `paint` look the window up directly instead of going through `update_window`.
    callbacks.input_handler = [app, id]() -> InputHandler* {
        Window* w = app->window(id);
        return w ? w->m_input->input_handler() : nullptr;
    };
    callbacks.paint = [app, id](cairo_t* cr) {
        if (Window* w = app->window(id); w && w->m_paint_step)
            w->m_paint_step(cr, *w);
    };
    m_platform_window->set_callbacks(std::move(callbacks));
}

std::optional<EntityId> Window::current_view() const
{
    if (!m_view_stack.empty())
        return m_view_stack.back();
    if (m_root.valid())
        return m_root.entity_id();
    return std::nullopt;
}

void Window::set_title(std::string title)
{
    m_title = std::move(title);
    m_platform_window->set_title(m_title);
}

void Window::activate_window() { m_platform_window->activate(); }

// The equality check also lets a view set its inset on every render: without it, each render would
// refresh and so ask for another frame. The value is stored under server decorations too, but then
// it is not sent to the platform.
void Window::set_client_inset(Pixels inset)
{
    if (inset == m_client_inset)
        return;
    m_client_inset = inset;
    if (m_decorations == WindowDecorations::Client)
        m_platform_window->set_client_inset(inset);
    refresh();
}

// With an inset of 10 and the window tiled on the left, the result is top 10, right 10, bottom 10,
// left 0.
Edges<Pixels> Window::decoration_insets() const
{
    if (m_decorations != WindowDecorations::Client || is_maximized() || is_fullscreen())
        return {};
    Tiling t = tiling();
    auto edge = [&](bool tiled) { return tiled ? px(0) : m_client_inset; };
    return { edge(t.top), edge(t.right), edge(t.bottom), edge(t.left) };
}

// An 800x600 viewport with inset 10, tiled on the left, gives origin (0, 10) and size 790x580. The
// size is clamped at zero for a viewport smaller than its insets.
Bounds<Pixels> Window::content_bounds() const
{
    Edges<Pixels> e = decoration_insets();
    Size<Pixels> v = viewport_size();
    return { { e.left, e.top },
        { std::max(px(0), v.width - e.left - e.right), std::max(px(0), v.height - e.top - e.bottom) } };
}

void Window::handle_state_changed()
{
    // Insets and the frame's corners follow maximising and tiling.
    refresh();
}

void Window::refresh()
{
    if (m_removed)
        return;
    m_dirty = true;
    m_refresh_all = true;
    request_platform_frame();
}

// During a frame the mark lands in the set kept for the next one, yet `view_needs_render` reads
// that set as well, so a view not laid out so far renders in both frames.
void Window::refresh_view(EntityId view)
{
    if (m_removed)
        return;
    m_dirty = true;
    m_dirty_views.insert(view);
    request_platform_frame();
}

// Reads the stack rather than `current_view`, whose fallback to the root would mark the root view
// alone and leave unmarked children reusing their output.
ViewRedraw Window::redraw_current_view() const
{
    if (m_view_stack.empty())
        return ViewRedraw();
    return ViewRedraw(m_view_stack.back());
}

void ViewRedraw::operator()(Window& window) const
{
    if (m_view)
        window.refresh_view(*m_view);
    else
        window.refresh();
}

void Window::render_view_in_frame(EntityId view)
{
    if (!m_drawing) {
        refresh_view(view);
        return;
    }
    // `draw` empties this set when the frame ends and `m_dirty` is untouched, so no further frame
    // follows from it.
    m_frame_dirty_views.insert(view);
}

bool Window::view_needs_render(EntityId view) const
{
    // Also what was marked while this frame renders (a view that updates a child's state
    // sees it drawn in the same frame, as it would without reuse).
    return m_frame_refreshes_all || m_refresh_all || m_frame_dirty_views.count(view) > 0
        || m_dirty_views.count(view) > 0 || m_app.notify_pending(view);
}

void Window::allow_moved_reuse()
{
    if (auto view = current_view())
        m_movable_views.insert(*view);
}

const ViewOutput* Window::last_view_output(EntityId view) const
{
    auto it = m_last_view_outputs.find(view);
    return it == m_last_view_outputs.end() ? nullptr : &it->second;
}

std::optional<ViewOutput> Window::take_last_view_output(EntityId view)
{
    auto it = m_last_view_outputs.find(view);
    if (it == m_last_view_outputs.end())
        return std::nullopt;
    std::optional<ViewOutput> output(std::move(it->second));
    m_last_view_outputs.erase(it);
    return output;
}

void Window::keep_view_output(EntityId view, ViewOutput output)
{
    // When the key exists, `try_emplace` leaves the first output in place; it is then only marked
    // as not reusable.
    auto [it, inserted] = m_view_outputs.try_emplace(view, std::move(output));
    // A view shown twice in one frame: neither place can stand for the other.
    if (!inserted)
        it->second.reusable = false;
}

// Moves the map node itself, so the output is neither copied nor reallocated. If this frame
// already holds an output for the view, the insertion fails and the extracted one is dropped with
// the local result.
ViewOutput* Window::carry_view_output(EntityId view)
{
    auto node = m_last_view_outputs.extract(view);
    if (node.empty())
        return nullptr;
    auto inserted = m_view_outputs.insert(std::move(node));
    return inserted.inserted ? &inserted.position->second : nullptr;
}

std::optional<EntityId> Window::drawn_view_in_slot(std::uint32_t slot) const
{
    for (EntityId id : m_rendered_views)
        if (id.slot == slot)
            return id;
    return std::nullopt;
}

// Reused views join `m_rendered_views` but not `m_rendered_anew`, which is how `rendered_view` and
// `rendered_anew` come to differ for them.
void Window::note_reused_views(const std::vector<EntityId>& views)
{
    for (EntityId id : views)
        if (std::find(m_rendered_views.begin(), m_rendered_views.end(), id) == m_rendered_views.end()) {
            m_rendered_views.push_back(id);
            m_app.note_entity_window(id, m_id);
        }
}

// `draw` clears the flag before it runs anything, so a request made during a frame still reaches
// the platform.
void Window::request_platform_frame()
{
    if (m_removed || m_frame_requested)
        return;
    m_frame_requested = true;
    m_platform_window->request_frame();
}

void Window::request_animation_frame()
{
    // An animation in a view keeps that view rendering; one asked from elsewhere renders all.
    if (m_drawing)
        note_unreusable_event();
    else
        m_refresh_all = true;
    m_animation_frame_requested = true;
    request_platform_frame();
}

// Only the earliest deadline is held. With one pending at 100 ms, a request for 250 ms returns
// without being stored, while one for 50 ms replaces it, and the 100 ms timer later finds a
// different deadline and does nothing.
void Window::request_frame_at(Instant deadline)
{
    if (m_removed)
        return;
    if (m_drawing)
        note_unreusable_event();
    else
        m_deadline_refreshes_all = true;
    if (m_frame_deadline && *m_frame_deadline <= deadline)
        return;
    m_frame_deadline = deadline;
    Duration wait = deadline - m_app.now();
    // A deadline already reached needs no timer; it stays set until the next `draw` sees that it
    // has passed and resets it.
    if (wait.count() <= 0) {
        refresh();
        return;
    }
    WindowId id = m_id;
    // The timer can fire after the App has gone, so it holds the cell and checks its pointer
    // before using the App.
    m_app.dispatcher()->dispatch_after(wait, [cell = m_app.m_cell, id, deadline] {
        if (!cell->app)
            return;
        (void)cell->app->update_window(id, [&](Window& w, App& app) {
            // A frame may already have served this deadline, or an earlier one replaced it.
            if (w.m_frame_deadline == deadline && deadline <= app.now()) {
                // Marks the window dirty without `m_refresh_all`; `draw` decides from
                // `m_deadline_refreshes_all` whether everything renders or unmarked views may be
                // reused.
                w.m_dirty = true;
                w.request_platform_frame();
            }
        });
    });
}

void Window::on_next_frame(Callback callback)
{
    m_next_frame_callbacks.push_back(std::move(callback));
    request_platform_frame();
}

void Window::after_frame(Callback callback)
{
    m_after_frame_callbacks.push_back(std::move(callback));
    // During a frame no request is needed, since `draw` runs this list at its end and asks for
    // another frame if callbacks were added after that.
    if (!m_drawing)
        request_platform_frame();
}

void Window::defer(Callback callback)
{
    WindowId id = m_id;
    m_app.defer([id, callback = std::move(callback)](App& app) { (void)app.update_window(id, callback); });
}

void Window::on_should_close(std::function<bool(Window&, App&)> callback) { m_should_close = std::move(callback); }

// Only sets a flag: the object stays alive for the code still running, while later refreshes,
// frame requests and draws return early.
void Window::remove_window() { m_removed = true; }

Subscription Window::add_post_build_pass(PostBuildPass pass)
{
    // All passes share key 0, the key `draw` notifies; the observer sets below work the same way.
    return m_post_build_passes.insert(0, [pass = std::move(pass)](AnyElement& root, Window& w, App& app) {
        pass(root, w, app);
        return true;
    });
}

Subscription Window::observe_bounds(Callback callback)
{
    return m_bounds_observers.insert(0, [callback = std::move(callback)](Window& w, App& app) {
        callback(w, app);
        return true;
    });
}

Subscription Window::observe_activation(Callback callback)
{
    return m_activation_observers.insert(0, [callback = std::move(callback)](Window& w, App& app) {
        callback(w, app);
        return true;
    });
}

AnyElement Window::render_view(const AnyView& view)
{
    EntityId id = view.entity_id();
    if (std::find(m_rendered_views.begin(), m_rendered_views.end(), id) == m_rendered_views.end())
        m_rendered_views.push_back(id);
    if (std::find(m_rendered_anew.begin(), m_rendered_anew.end(), id) == m_rendered_anew.end())
        m_rendered_anew.push_back(id);
    m_app.note_entity_window(id, m_id);
    m_view_stack.push_back(id);
    // A guard rather than a plain pop, so the stack is also restored if the render throws. Until
    // then `current_view` answers with this view, or with one nested inside it.
    struct Pop {
        std::vector<EntityId>& stack;
        ~Pop() { stack.pop_back(); }
    } pop { m_view_stack };
    return view.render(*this, m_app);
}

bool Window::rendered_view(EntityId id) const
{
    return std::find(m_rendered_views.begin(), m_rendered_views.end(), id) != m_rendered_views.end();
}

bool Window::rendered_anew(EntityId id) const
{
    return std::find(m_rendered_anew.begin(), m_rendered_anew.end(), id) != m_rendered_anew.end();
}

// Callbacks and deadlines come first because they can make the window dirty or remove it; only
// then is it decided whether to render. A nested call returns at once, as the per-frame state
// below cannot be shared by two frames.
void Window::draw()
{
    if (m_removed || m_drawing)
        return;
    m_frame_requested = false;
    m_drawing = true;
    struct End {
        bool& drawing;
        ~End() { drawing = false; }
    } end { m_drawing };

    Instant now = m_app.now();
    // The list is moved out before it runs: a callback that registers itself again goes into the
    // fresh list and waits for the next frame, and the loop's iterators stay valid.
    auto next = std::move(m_next_frame_callbacks);
    m_next_frame_callbacks.clear();
    for (auto& callback : next)
        callback(*this, m_app);

    if (m_animation_frame_requested) {
        m_animation_frame_requested = false;
        m_dirty = true;
    }
    if (m_frame_deadline && *m_frame_deadline <= now) {
        m_frame_deadline.reset();
        m_dirty = true;
        if (std::exchange(m_deadline_refreshes_all, false))
            m_refresh_all = true;
    }
    if (m_dirty && !m_removed && m_root.valid()) {
        // Cleared before rendering, so that a mark made during the render is still set at the
        // check below and brings another frame.
        m_dirty = false;
        m_frame_time = now;
        m_rendered_views.clear();
        m_rendered_anew.clear();
        m_movable_views.clear();
        m_frame_refreshes_all = std::exchange(m_refresh_all, false);
        m_frame_dirty_views = std::move(m_dirty_views);
        m_dirty_views.clear();
        // Last frame's outputs become the source for reuse. Those neither taken nor carried over
        // are dropped after the draw step, so a view absent for one frame has nothing to reuse
        // when it returns.
        m_last_view_outputs = std::move(m_view_outputs);
        m_view_outputs.clear();
        m_input->begin_frame();
        // The root view's render runs in every dirty frame; reuse applies to the views below it.
        AnyElement root = render_view(m_root);
        m_post_build_passes.notify(0, root, *this, m_app);
        root = with_window_layers(std::move(root), *this);
        if (m_draw_step)
            m_draw_step(std::move(root), *this, m_app);
        m_last_view_outputs.clear();
        m_frame_dirty_views.clear();
        m_input->end_frame();
        m_platform_window->update_accessibility(m_input->rendered_accessibility_tree());
        ++m_frame_count;
        // Only what changed is drawn again; a frame that looks like the last one draws nothing.
        const Damage& damage = last_damage();
        // Without a draw step the damage is not consulted and the whole window is presented.
        if (!m_draw_step || damage.kind == Damage::Kind::Whole)
            m_platform_window->present();
        else if (damage.kind == Damage::Kind::Region)
            m_platform_window->present_regions(damage.regions);
    }

    // Runs even when nothing was rendered, and with `m_drawing` still set, so a callback that
    // calls `draw` gets no nested frame.
    auto after = std::move(m_after_frame_callbacks);
    m_after_frame_callbacks.clear();
    for (auto& callback : after)
        callback(*this, m_app);
    // Something asked for more while we drew (a notify in render, a new next-frame callback).
    if ((m_dirty || m_animation_frame_requested || !m_next_frame_callbacks.empty() || !m_after_frame_callbacks.empty())
        && !m_removed)
        request_platform_frame();
}

void Window::handle_bounds_changed(Bounds<Pixels> bounds, float scale)
{
    if (bounds == m_bounds && scale == m_scale_factor)
        return;
    // Moving a window at the same size and scale notifies the observers but renders nothing; going
    // from scale 1 to 2 at the same size does refresh.
    bool resized = bounds.size != m_bounds.size || scale != m_scale_factor;
    m_bounds = bounds;
    m_scale_factor = scale;
    if (resized)
        refresh();
    m_bounds_observers.notify(0, *this, m_app);
}

void Window::handle_active_changed(bool active)
{
    // A repeated report of the same state stops here, so observers run only on a change.
    if (active == m_active)
        return;
    m_active = active;
    refresh();
    m_activation_observers.notify(0, *this, m_app);
}

bool Window::handle_should_close()
{
    // With no callback set, the window may close.
    if (m_should_close && !m_should_close(*this, m_app))
        return false;
    return true;
}

} // namespace gui

namespace gui {

// Looks the id up in the App, so a handle that outlived its window simply gets false.
bool WindowHandle::is_open(const App& app) const { return app.window(m_id) != nullptr; }

} // namespace gui
