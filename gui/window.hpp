// A window of the application: its root view, frame cadence (dirty flag, animation frames,
// frames at a deadline, next-frame and after-frame callbacks), bounds and activation with
// their observers, and the close request. The App owns every Window; code elsewhere holds a
// WindowHandle and updates the window through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "gui/element.hpp"
#include "gui/executor.hpp"
#include "gui/platform.hpp"
#include "gui/subscription.hpp"
#include "gui/view.hpp"
#include "gui/window_input.hpp"
#include "gui/window_paint.hpp"

namespace gui {

class App;
class Window;

// A child view's part of one frame, kept for the next frame: where it was and in what
// surroundings, how it answered layout, where its output lies in each of the frame's lists,
// the element-state ids it used, and the views inside it. A view that was not notified
// and stands in the same place copies all of it instead of rendering again.
struct ViewOutput {
    struct Key {
        Bounds<Pixels> bounds {};
        Bounds<Pixels> content_mask {};
        float opacity { 1 };
        Pixels rem_size {};
        std::string global_id {};
        TextStyle text_style {};
        std::vector<std::pair<std::string, bool>> groups {};
        bool operator==(const Key&) const = default;
    };
    Key key {};
    FrozenLayout layout {};
    WindowInput::Marks prepaint_begin {}, prepaint_end {};
    WindowPaint::PaintMarks paint_begin {}, paint_end {};
    WindowInput::Marks input_begin {}, input_end {};
    std::vector<std::string> element_states {};
    std::vector<EntityId> views {}; // itself and every view painted inside it
    bool reusable { true };
    // The view said nothing of it keeps where it stands (`Window::allow_moved_reuse`), so its
    // output may be copied moved when only its place changed.
    bool movable { false };
};

// Draws again the view that was current (rendering, laid out or painted) when it was taken
// (`Window::redraw_current_view`): what an element's handlers call when its own state
// changes (hover, press, its scroll offset), since only that view shows it; views inside
// it that move render in their new place. Taken outside any view, it refreshes everything.
class ViewRedraw {
public:
    ViewRedraw() = default;
    explicit ViewRedraw(std::optional<EntityId> view)
        : m_view(view)
    {
    }
    void operator()(Window& window) const;

private:
    std::optional<EntityId> m_view;
};

// Names one window; stays valid (and harmless) after the window closed.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(WindowId id)
        : m_id(id)
    {
    }
    WindowId id() const { return m_id; }

    // Runs `fn(Window&, App&)` in the window; fails with "window not found" once it closed.
    template <typename F>
    auto update(App& app, F&& fn) const;
    // The root view as a V; none when the window is gone or its root is another type.
    template <typename V>
    std::optional<Entity<V>> root(const App& app) const;
    bool is_open(const App& app) const;

    bool operator==(const WindowHandle&) const = default;

private:
    WindowId m_id;
};

// The painting half (layout, element state, scene, records) comes from WindowPaint.
class Window : public WindowPaint {
public:
    // The painting side's part of a frame: lays out and paints the root element into the
    // window's scene. Until one is set, frames render views and discard the element.
    using DrawStep = std::function<void(AnyElement root, Window& window, App& app)>;
    // Draws the last frame into the window's surface when the platform exposes it.
    using PaintStep = std::function<void(cairo_t* cr, Window& window)>;
    using Callback = std::function<void(Window&, App&)>;
    // Sees (and may change) the element tree the root view rendered, before it is laid out.
    using PostBuildPass = std::function<void(AnyElement& root, Window&, App&)>;

    Window(App& app, WindowId id, std::unique_ptr<PlatformWindow> platform_window, const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id() const { return m_id; }
    WindowHandle handle() const { return WindowHandle(m_id); }
    App& app() const { return m_app; }
    PlatformWindow& platform_window() const { return *m_platform_window; }

    const AnyView& root() const { return m_root; }
    template <typename V>
    std::optional<Entity<V>> root() const
    {
        return m_root.downcast<V>();
    }
    // The view whose render is running; outside rendering, the root view.
    std::optional<EntityId> current_view() const;
    ViewRedraw redraw_current_view() const;

    Bounds<Pixels> bounds() const { return m_bounds; }
    Size<Pixels> viewport_size() const { return m_bounds.size; }
    float scale_factor() const { return m_scale_factor; }
    bool is_active() const { return m_active; }
    const std::string& title() const { return m_title; }
    void set_title(std::string title);
    void activate_window();

    // ---- window state and client-side decorations ----
    WindowDecorations decorations() const { return m_decorations; }
    bool is_maximized() const { return m_platform_window->is_maximized(); }
    bool is_fullscreen() const { return m_platform_window->is_fullscreen(); }
    Tiling tiling() const { return m_platform_window->tiling(); }
    // The shadow and resize band of client decorations (none until a view sets one).
    Pixels client_inset() const { return m_client_inset; }
    void set_client_inset(Pixels inset);
    // What the band takes from each edge of the viewport: nothing with server decorations,
    // when maximised or full screen, or on a tiled edge.
    Edges<Pixels> decoration_insets() const;
    // The viewport less the decoration insets: where the window's own frame is drawn.
    Bounds<Pixels> content_bounds() const;

    // Marks the window dirty: the next frame renders the root view and every view in it again.
    void refresh();
    // Marks one view (a notify): the next frame renders it and the views around it again,
    // while the views that were not marked reuse their last output.
    void refresh_view(EntityId view);
    // Whether this frame renders `view` again rather than reusing its last output.
    bool view_needs_render(EntityId view) const;
    // Called while a view renders: nothing it draws keeps where it stands (no scroll area, no
    // state holding its bounds, no key listener or text input), so when only its place
    // changes (a row of a scrolled list) its last output is copied moved instead of rendered.
    void allow_moved_reuse();
    bool moved_reuse_allowed(EntityId view) const { return m_movable_views.count(view) > 0; }
    // While a frame renders: `view` (not yet laid out) renders in this frame too, without
    // asking for another one. A view that was notified passes that on to the child views
    // that show its state. Outside a frame it is `refresh_view`.
    void render_view_in_frame(EntityId view);
    bool is_dirty() const { return m_dirty; }
    // Asks for another frame (animations): the next frame renders even when nothing changed.
    void request_animation_frame();
    // Reads a value that comes from the last frame's layout (a list's visible range, "n of m")
    // while a view renders, and reads it again once this frame is drawn: when it changed, one
    // more frame follows, so the view does not lag a frame behind. `read` outlives the render:
    // it captures by value.
    template <typename F>
    auto read_layout_value(F read) -> decltype(read())
    {
        auto value = read();
        std::optional<EntityId> view = current_view();
        after_frame([read, value, view](Window& window, App&) {
            if (read() == value)
                return;
            if (view)
                window.refresh_view(*view);
            else
                window.refresh();
        });
        return value;
    }
    // Asks for a redraw at `deadline`; an earlier pending deadline remains in force.
    void request_frame_at(Instant deadline);
    std::optional<Instant> frame_deadline() const { return m_frame_deadline; }
    // The instant taken at the start of the current (or last) frame.
    Instant frame_time() const { return m_frame_time; }
    std::uint64_t frame_count() const { return m_frame_count; }

    // Runs at the start of the next frame, before rendering.
    void on_next_frame(Callback callback);
    // Runs once the current (or, outside a frame, the next) frame has been drawn.
    void after_frame(Callback callback);
    // Runs when the current update cycle has finished, if the window still exists.
    void defer(Callback callback);

    // Asked before the window closes on a user's request; false keeps it open.
    void on_should_close(std::function<bool(Window&, App&)> callback);
    // Closes the window once the current update ends.
    void remove_window();
    bool is_removed() const { return m_removed; }

    // Runs on each frame's tree between the root view's render and layout, in the order the
    // passes were added (mnemonics are assigned here, once every label of the frame exists).
    // Child views render when they are laid out, so a pass sees them as view elements.
    Subscription add_post_build_pass(PostBuildPass pass);

    Subscription observe_bounds(Callback callback);
    Subscription observe_activation(Callback callback);

    // Every send on `receiver` (from any thread) marks this window dirty and wakes the main
    // loop, so that the next frame drains the channel (worker reports, generation-tagged).
    template <typename T>
    void refresh_on_send(base::Receiver<T>& receiver);

    // Spawns `f(AsyncWindowContext&) -> Task<R>` bound to this window.
    template <typename F>
    auto spawn(F f);

    void set_draw_step(DrawStep step) { m_draw_step = std::move(step); }
    void set_paint_step(PaintStep step) { m_paint_step = std::move(step); }

    // Input, focus and dispatch: the frame's dispatch tree and hitboxes, the last frame's
    // answers, pointer and key state (gui/window_input.hpp).
    WindowInput& input() { return *m_input; }
    const WindowInput& input() const { return *m_input; }
    void focus(const FocusHandle& handle) { m_input->focus(handle); }
    void dispatch_action(Action action) { m_input->dispatch_action(std::move(action)); }

    // Renders `view` as part of this frame, recording it so that its notify redraws us.
    AnyElement render_view(const AnyView& view);
    bool rendered_view(EntityId id) const;
    // Whether the last frame ran the view's render, rather than reusing its output.
    bool rendered_anew(EntityId id) const;
    // For the element that stands for a child view: its output of the last frame, what it
    // leaves for the next, the views a reused output brings along, and the view whose
    // elements prepaint or paint (`current_view` answers with it).
    const ViewOutput* last_view_output(EntityId view) const;
    // Hands the last frame's output over to the element that stands for the view, so that a
    // reuse moves its lists instead of copying them; a second element showing the view in the
    // same frame finds none and renders.
    std::optional<ViewOutput> take_last_view_output(EntityId view);
    void keep_view_output(EntityId view, ViewOutput output);
    // For a view reused where it stood: the last frame's output of a view inside it moves into
    // this frame's outputs as it is (the caller moves its ranges to where the copy put them);
    // null when there was none or this frame already has one.
    ViewOutput* carry_view_output(EntityId view);
    // The view drawn in this frame, rendered or reused, whose hitboxes count in the scope of
    // entity slot `slot` (the views inside a reused view did not open their scopes again).
    std::optional<EntityId> drawn_view_in_slot(std::uint32_t slot) const;
    void note_reused_views(const std::vector<EntityId>& views);
    void push_painting_view(EntityId view) { m_view_stack.push_back(view); }
    void pop_painting_view() { m_view_stack.pop_back(); }

    // Runs one frame now (the platform's frame callback calls this).
    void draw();

private:
    friend class App;

    void install_platform_callbacks();
    void request_platform_frame();
    void handle_bounds_changed(Bounds<Pixels> bounds, float scale);
    void handle_active_changed(bool active);
    void handle_state_changed();
    bool handle_should_close();

    App& m_app;
    WindowId m_id;
    std::unique_ptr<PlatformWindow> m_platform_window;
    AnyView m_root;
    std::string m_title;
    Bounds<Pixels> m_bounds;
    float m_scale_factor { 1 };
    bool m_active { false };
    WindowDecorations m_decorations { WindowDecorations::Server };
    Pixels m_client_inset {};

    bool m_dirty { true };
    // What the next frame renders again: everything, or the marked views (and around them).
    bool m_refresh_all { true };
    bool m_frame_refreshes_all { true };
    bool m_deadline_refreshes_all { false };
    std::unordered_set<EntityId> m_dirty_views;
    std::unordered_set<EntityId> m_frame_dirty_views;
    std::unordered_set<EntityId> m_movable_views;
    std::unordered_map<EntityId, ViewOutput> m_view_outputs;
    std::unordered_map<EntityId, ViewOutput> m_last_view_outputs;
    bool m_frame_requested { false };
    bool m_animation_frame_requested { false };
    bool m_drawing { false };
    bool m_removed { false };
    int m_update_depth { 0 };
    std::optional<Instant> m_frame_deadline;
    Instant m_frame_time;
    std::uint64_t m_frame_count { 0 };
    std::vector<Callback> m_next_frame_callbacks;
    std::vector<Callback> m_after_frame_callbacks;
    std::vector<EntityId> m_rendered_views;
    std::vector<EntityId> m_rendered_anew;
    std::vector<EntityId> m_view_stack;

    std::function<bool(Window&, App&)> m_should_close;
    SubscriberSet<int, Window&, App&> m_bounds_observers;
    SubscriberSet<int, Window&, App&> m_activation_observers;
    SubscriberSet<int, AnyElement&, Window&, App&> m_post_build_passes;

    DrawStep m_draw_step;
    PaintStep m_paint_step;
    std::unique_ptr<WindowInput> m_input { std::make_unique<WindowInput>(*this) };
};

} // namespace gui
