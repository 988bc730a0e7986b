// The drawing-surface half of a Window: per frame it lays out, prepaints and paints the root
// element into a scene, and keeps what elements share while they do (layout engine, id stack,
// element state, text-style stack, content masks, element offsets, deferred draws), plus the
// records of painted elements that tests query. Window derives from it; elements use it
// through the Window they are given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "gui/cairo_renderer.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/layout.hpp"
#include "gui/scene.hpp"
#include "gui/style.hpp"
#include "gui/text_system.hpp"

typedef struct _cairo cairo_t;

namespace gui {

class Window;
class App;

// The application's text system, as a global, made when the first window opens; the test
// app asks for the pinned font set beforehand.
struct TextSystemGlobal {
    std::shared_ptr<TextSystem> text_system {};
    FontSet fonts { FontSet::System };
};

// Animations switched off (reduced motion, or the user's choice): they show their end state.
struct AnimationSettings {
    bool enabled { true };
};

// What a painted element looked like, for tests: found by id, in paint order.
struct ElementRecord {
    std::string id {}; // the element's own id
    std::string global_id {}; // the ids from the root, joined by "/"
    std::string kind {}; // "div", "text", "svg", "img", "canvas", "list"
    Bounds<Pixels> bounds {};
    std::string text {}; // text elements: what they show (after truncation)
    Style style {};
    TextStyle text_style {}; // the style the element's text was shaped in
    float opacity { 1 }; // with the opacity of every ancestor
    size_t paint_order { 0 };
    std::optional<int> deferred_priority {};
};

class WindowPaint {
public:
    WindowPaint();
    ~WindowPaint();
    WindowPaint(const WindowPaint&) = delete;
    WindowPaint& operator=(const WindowPaint&) = delete;

    // Relative lengths are multiples of this; views may set it each frame (default 16 px).
    Pixels rem_size() const;
    void set_rem_size(Pixels size);
    TextSystem& text_system() const;

    // ---- layout ----
    LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
    LayoutId request_measured_layout(const Style& style, MeasureFn measure);
    void compute_layout(LayoutId root, Size<AvailableSpace> available);
    // In window coordinates: the layout's position plus the current element offset.
    Bounds<Pixels> layout_bounds(LayoutId id) const;
    Point<Pixels> element_offset() const;
    void push_element_offset(Point<Pixels> delta);
    void pop_element_offset();

    // ---- ids and element state ----
    void push_element_id(const ElementId& id);
    void pop_element_id();
    // The ids from the root to the current element, joined by "/".
    const std::string& global_id() const;
    const std::vector<std::string>& id_stack() const;
    // The state of type S under `global_id`, made by `init()` when the id did not render in the
    // last frame; kept while the id renders each frame. A different type under the id is fatal.
    template <typename S, typename Init, typename Fn>
    decltype(auto) with_element_state(const std::string& global_id, Init&& init, Fn&& fn)
    {
        bool created = false;
        std::shared_ptr<void>& slot = element_state_slot(global_id, typeid(S), type_name<S>(), created);
        if (created)
            slot = std::make_shared<S>(init());
        return fn(*static_cast<S*>(slot.get()));
    }
    // State of the window itself, kept for its whole life.
    template <typename S>
    S& window_state()
    {
        std::shared_ptr<void>& slot = window_state_slot(typeid(S));
        if (!slot)
            slot = std::make_shared<S>();
        return *static_cast<S*>(slot.get());
    }

    // ---- text style, masks and opacity ----
    void push_text_style(const TextStyleRefinement& refinement);
    void pop_text_style();
    const TextStyle& text_style() const;
    Pixels line_height() const;
    void push_content_mask(Bounds<Pixels> bounds);
    // For layers taken out of their parents' clipping: the whole window is reachable again.
    void push_window_content_mask();
    void pop_content_mask();
    // The part of the window that painting can currently reach.
    Bounds<Pixels> content_mask() const;
    void push_opacity(float opacity);
    void pop_opacity();
    float opacity() const;

    // ---- groups (hover and press styles of a named ancestor) ----
    // A div named as a group pushes its hover state around its children's paint; descendants
    // read the nearest group of a name.
    void push_group(const std::string& name, bool hovered);
    void pop_group();
    bool group_hovered(const std::string& name) const;

    // ---- painting ----
    Scene& scene();
    void paint_quad(const Quad& quad);
    void paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> radii, const std::vector<BoxShadow>& shadows);
    // Lays `element` out as its own root and paints it after the main tree, above it, in
    // ascending priority (and prepaints, so hit-tests, in the same order). Gives the layer's
    // number for `set_deferred_dispatch_parent`.
    std::size_t defer_draw(AnyElement element, Point<Pixels> origin, int priority);
    // The dispatch node the layer stood under when its place in the tree painted: the
    // layer's own nodes hang there, so key contexts and actions reach its ancestors.
    void set_deferred_dispatch_parent(std::size_t layer, std::optional<std::size_t> node);
    // Elements build their records only when the window keeps them: check before building.
    bool keeps_element_records() const;
    void set_keeps_element_records(bool keep);
    void record_element(ElementRecord record);

    // ---- reusing a view's output ----
    // Where the scene and the records stand (before and after a view paints), and a copy of
    // what the last frame holds between two such marks into the frame being painted.
    struct PaintMarks {
        std::size_t primitives { 0 };
        std::size_t records { 0 };
    };
    PaintMarks paint_marks() const;
    // `offset`: the view only moved (a scrolled row), so its output is copied moved by it.
    void reuse_paint(const PaintMarks& begin, const PaintMarks& end, Point<Pixels> offset = {});
    // The element-state ids used while `log` is set are appended to it; `reuse_element_states`
    // keeps those ids' states for this frame, as if their elements had asked for them.
    std::vector<std::string>* element_state_log() const;
    void set_element_state_log(std::vector<std::string>* log);
    void reuse_element_states(const std::vector<std::string>& ids);
    // Named groups around the element being painted, outermost first, with their hover state.
    const std::vector<std::pair<std::string, bool>>& group_states() const;
    FrozenLayout freeze_layout(LayoutId id) const;
    LayoutId request_frozen_layout(const FrozenLayout& frozen);
    bool frozen_layout_missed(LayoutId id) const;
    void compute_layout_exact(LayoutId root, Size<Pixels> size);
    // Counts what makes a view's output unfit to reuse when it happens while the view
    // renders or paints (a deferred layer, an animation frame, a frame deadline).
    std::uint64_t unreusable_events() const;
    void note_unreusable_event();

    // ---- the last frame ----
    const Scene& last_scene() const;
    // What the last frame changed on screen: the whole window after a resize or the first
    // frame, a region where only some primitives differ from the frame before, none when it
    // looks the same.
    struct Damage {
        enum class Kind : std::uint8_t { None, Region, Whole };
        Kind kind { Kind::Whole };
        Bounds<Pixels> region {}; // the regions' union
        std::vector<Bounds<Pixels>> regions {}; // boxes apart from each other, at most a few
    };
    const Damage& last_damage() const;
    // Draws the last frame again into `screen` (an image of it at the window's scale) only
    // where the last frame damaged it, as the platform does on screen.
    void repaint_damage(Bitmap& screen);
    const std::vector<ElementRecord>& element_records() const;
    const ElementRecord* find_element(std::string_view id) const;
    // The last frame drawn into an image at the window's scale factor.
    Bitmap render_bitmap(std::optional<Hsla> background = std::nullopt);
    CairoRenderer& renderer();

protected:
    void init_painting(Window& window);

private:
    std::shared_ptr<void>& element_state_slot(const std::string& id, std::type_index type, std::string_view name,
        bool& created);
    std::shared_ptr<void>& window_state_slot(std::type_index type);
    void draw_frame(AnyElement root, Window& window, App& app);
    void paint_surface(cairo_t* cr, Window& window);

    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace gui
