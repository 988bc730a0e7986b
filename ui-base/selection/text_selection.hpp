// The window-wide text selection: one selection per window shared by every selectable text
// in it. `WindowSelectionState` (one entity per window) holds the ends, the per-frame
// registrations of the selectable elements in document order, the gesture flags and the
// touch-handle mode; `SelectableTextState` (one entity per selectable element, kept by its
// owner) receives what the element must paint. The gestures (press, multi-press, drag,
// release, edge scrolling) and the selection scopes of dialogs and sheets live here too. The
// window's `TextSelection` element (selection_element) feeds it pointer input; rich text
// views, labels and other selectable texts register while they paint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gui/entity.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"
#include "gui/hitbox.hpp"
#include "gui/platform.hpp"
#include "gui/subscription.hpp"
#include "gui/text_system.hpp"
#include "ui-base/scroll/auto_scroll.hpp"

namespace gui {
class Window;
}

namespace ui_base::text_selection {

using gui::Bounds;
using gui::EntityId;
using gui::Pixels;
using gui::Point;

using PointF = Point<Pixels>;
using ElementKey = EntityId;

class SelectableTextState;
class WindowSelectionState;

// Asked once about a new selection point; the answer travels with the point, opaque here.
using Resolver = std::function<std::optional<std::uint64_t>(PointF local, gui::App&)>;
using TextProvider = std::function<std::optional<std::string>(gui::App&)>;
using OnPress = std::function<void(gui::Window&, gui::App&)>;
using OnCleared = std::function<void(gui::App&)>;
// Whether a selection that starts at this window point stays inside the element (a table
// cell of a rich text view is a scope of its own): a drag from there never leaves it.
using Confines = std::function<bool(PointF position, const gui::App&)>;

// The window points of a unit's two ends and the line heights there.
struct UnitEnds {
    PointF start {};
    float start_height { 0 };
    PointF end {};
    float end_height { 0 };
};
// An element that lays its text out itself (the rich text view) finds its own units at a
// window position: the word (click count 2), the paragraph (3) or all of it (0).
using UnitFinder = std::function<std::optional<UnitEnds>(PointF position, std::uint64_t click_count, const gui::App&)>;

struct PendingResolver {
    std::shared_ptr<const Resolver> resolver;
    PointF position {};
};

struct SelectableRegistration;

struct SelectionPoint {
    std::optional<ElementKey> element {};
    PointF local {};
    bool inside_element { false };
    bool inside_text { false };
    std::optional<std::uint64_t> resolved {};
    std::optional<PendingResolver> resolver {};
    std::shared_ptr<const SelectableRegistration> registration {};
};

struct GranularRange {
    SelectionPoint start {};
    SelectionPoint end {};
    std::uint64_t click_count { 2 };
    float start_line_height { 0 };
    float end_line_height { 0 };
};

struct SelectableRegistration {
    gui::WeakEntity<SelectableTextState> state {};
    std::optional<gui::AnyWeakEntity> keep_alive {};
    Bounds<Pixels> bounds {};
    PointF content_offset {};
    Bounds<Pixels> visible_bounds {};
    std::optional<gui::Hitbox> hitbox {};
    bool scrolls_itself { false };
    bool selectable { true };
    std::uint64_t scope { 0 };
    std::uint64_t frame { 0 };
    std::uint64_t order { 0 };
    std::vector<Bounds<Pixels>> text_rects {};
    bool shows_selection { false };
    Bounds<Pixels> start_caret {};
    Bounds<Pixels> end_caret {};
};

enum class RunKind : std::uint8_t { Text, Block, Object };

// One laid-out line or object of a selectable element, in window coordinates.
struct TextRun {
    std::string text {};
    std::shared_ptr<const gui::WrappedLayout> layout {};
    std::uint64_t start_offset { 0 };
    Bounds<Pixels> bounds {};
    RunKind kind { RunKind::Text };
    Bounds<Pixels> object {}; // for RunKind::Object
};

enum class SelectionPart : std::uint8_t { Within, FromStart, ToEnd, Whole };

struct SelectionEnd {
    std::optional<std::uint64_t> resolved {};
    std::optional<ElementKey> element {};
    PointF local {};
    bool operator==(const SelectionEnd&) const = default;
};

struct ElementSelection {
    SelectionPart part { SelectionPart::Within };
    SelectionEnd anchor_end {};
    SelectionEnd head_end {};
    std::optional<std::pair<PointF, PointF>> positions {}; // anchor, head in window coordinates
    bool selecting { false };
    bool operator==(const ElementSelection&) const = default;
};

struct SelectionChanged {
    std::optional<ElementSelection> selection;
};
struct EdgeScroll {
    bool active { false };
    float speed { 0 };
};
struct Detached { };
struct Repaint { };
using SelectableTextEvent = std::variant<SelectionChanged, EdgeScroll, Detached, Repaint>;

// The per-element side: what the element paints now and what the gestures read of it.
class SelectableTextState : public gui::EventEmitter<SelectableTextEvent> {
public:
    std::optional<ElementSelection> selection {};
    std::string covered_text {};
    std::optional<std::string> copy_text_cache {};
    std::vector<TextRun> runs {};
    std::shared_ptr<const Resolver> resolver {};
    std::shared_ptr<const TextProvider> text_provider {};
    std::shared_ptr<const OnPress> on_press {};
    std::shared_ptr<const OnCleared> on_cleared {};
    std::shared_ptr<const UnitFinder> unit_finder {};
    std::shared_ptr<const Confines> confines {};
    bool owner_engaged { false };
    std::optional<gui::WeakEntity<WindowSelectionState>> window_state {};
};

enum class HandleKind : std::uint8_t { Start, End };

struct HandleInfo {
    Bounds<Pixels> start {};
    Bounds<Pixels> end {};
    std::optional<HandleKind> dragged {};
    bool start_visible { false };
    bool end_visible { false };
    bool edit_menu_visible { false };
};

struct SelectionHandle {
    HandleKind kind { HandleKind::Start };
    Bounds<Pixels> rect {};
};

// Work to run once the window state's update is over (owner callbacks, notifications).
using Notifications = std::vector<std::function<void(gui::App&)>>;
void run_notifications(Notifications notifications, gui::App& app);

class WindowSelectionState {
public:
    using Cx = gui::Context<WindowSelectionState>;

    struct Entry {
        std::vector<EntityId> owner_ids {};
        gui::WeakEntity<SelectableTextState> state {};
        std::shared_ptr<SelectableRegistration> record {};
    };

    // ---- the selection ----
    std::optional<SelectionPoint> anchor {};
    std::optional<SelectionPoint> head {};
    std::optional<SelectionPoint> shift_anchor {};
    std::optional<GranularRange> granular_origin {};
    std::unordered_map<std::uint64_t, Entry> registry {};
    std::unordered_map<std::uint64_t, gui::WeakEntity<SelectableTextState>> announce {};
    std::uint64_t active_scope { 0 };

    // ---- document order ----
    std::vector<ElementKey> paint_order {};
    bool has_last { false };
    std::uint64_t last_index { 0 };
    std::uint64_t next_index { 0 };
    bool out_of_order { false };
    bool order_refresh_sent { false };
    std::uint64_t frame { 0 };

    bool selecting { false };
    bool touched_text { false };
    bool element_prepainted { false };
    bool after_frame_scheduled { false };
    bool replay_requested { false };
    bool refresh_requested { false };

    struct DragScroll {
        bool active { false };
        PointF pointer {};
        std::optional<std::pair<Bounds<Pixels>, PointF>> observed {};
        std::uint8_t stalls { 0 };
        auto_scroll::AutoScroll scroll {};
    };
    DragScroll drag_scroll {};
    std::optional<gui::WindowId> window {};
    std::optional<gui::WeakEntity<WindowSelectionState>> self {};

    // ---- the window element's part ----
    std::vector<gui::Subscription> window_subscriptions {};
    std::vector<Bounds<Pixels>> excluded_regions {};
    std::vector<Bounds<Pixels>> previous_excluded_regions {};
    struct HitboxRegion {
        Bounds<Pixels> bounds {};
        gui::HitboxId hitbox {};
    };
    // Registered by this frame's paint, and those of the frame the window shows.
    std::vector<HitboxRegion> hitbox_regions {};
    std::vector<HitboxRegion> rendered_hitbox_regions {};
    bool cleared_this_press { false };

    // ---- touch handles ----
    bool handles_visible { false };
    bool edit_menu_visible { false };
    std::optional<HandleKind> dragged_handle {};
    PointF handle_grab_offset {};
    struct CachedHandles {
        Bounds<Pixels> start {}, end {};
        std::optional<bool> start_visible {}, end_visible {};
    };
    CachedHandles cached_handles {};
    std::unordered_map<std::uint64_t, std::vector<Bounds<Pixels>>> handle_hit_regions {};

    // ---- lookup ----
    static gui::Entity<WindowSelectionState> for_window(gui::Window& window, gui::App& app);
    // Makes `state` the window's entry in the registry, replacing another one.
    static void bind_to_window(const gui::Window& window, gui::App& app, const gui::Entity<WindowSelectionState>& state);
    static std::optional<gui::Entity<WindowSelectionState>> lookup(const gui::Window& window, const gui::App& app);
    // A region where, while touch handles show, presses neither clear nor start a selection.
    static void exclude_region(const gui::Window& window, gui::App& app, Bounds<Pixels> bounds);
    // Menus, popovers and menu-bar buttons call this every frame they paint, with their
    // hitbox: a press on them neither clears nor starts the window selection, so a menu row's
    // Copy still finds the selection.
    static void exempt_press_hitbox(const gui::Window& window, gui::App& app, Bounds<Pixels> bounds,
        gui::HitboxId hitbox);
    static void schedule_after_frame(gui::Window& window, gui::App& app);
    static std::string selected_text(const gui::Window& window, const gui::App& app);

    // ---- the model ----
    std::optional<ElementSelection> selection_for_element(ElementKey key, const gui::App& app) const;
    std::optional<ElementSelection> endpoint_positions() const;
    std::optional<PointF> window_position(const SelectionPoint& point) const;
    void register_element(ElementKey key, std::vector<EntityId> owner_ids, const gui::Entity<SelectableTextState>& state,
        SelectableRegistration record, Cx& cx);
    void sync_elements(Cx& cx);
    void after_frame(gui::Window* window, Cx& cx);
    Notifications reset(Cx& cx);
    Notifications clear_selection(bool keep_anchor, Cx& cx);
    void notify_cleared_elements(Cx& cx);
    void resolve_points(Cx& cx);
    void set_granular_origin(GranularRange range, Cx& cx);
    Notifications set_active_scope(std::uint64_t scope, Cx& cx);
    std::string selected_text(const gui::App& app) const;

    // ---- gestures ----
    SelectionPoint point_at(const gui::Window* window, PointF position, const gui::App& app);
    // The point at `position` in the anchor's element when the anchor's element keeps a
    // selection that starts there inside itself.
    std::optional<SelectionPoint> confined_point(PointF position, const gui::App& app) const;
    void press_at(gui::Window& window, PointF position, bool extend, bool press_consumed, Cx& cx);
    std::optional<GranularRange> select_granular_at(std::uint64_t click_count, gui::Window& window, PointF position,
        bool press_consumed, Cx& cx);
    std::optional<GranularRange> granular_range_between(ElementKey element, PointF start, float start_height,
        PointF end, float end_height, std::uint64_t click_count, const gui::App& app);
    void drag_to(gui::Window& window, PointF position, Cx& cx);
    void end_gesture(Cx& cx);
    static void end_gesture_for_window(const gui::Window& window, gui::App& app);
    void stop_drag_scroll(Cx& cx);

    // ---- touch handles ----
    std::optional<HandleInfo> handle_info(const gui::App& app);
    static std::optional<HandleInfo> handle_info_for_window(const gui::Window& window, gui::App& app);
    std::vector<SelectionHandle> handles_for_element(ElementKey key, const gui::App& app) const;
    void begin_handle_drag(HandleKind kind, gui::Window& window, PointF pointer, Cx& cx);
    void move_handle(gui::Window& window, PointF pointer, Cx& cx);
    void end_handle_drag(Cx& cx);
    void show_handles(Cx& cx);
    void hide_edit_menu(Cx& cx);
    void select_all_in_element(Cx& cx);

    bool hits_excluded_region(const gui::Window& window, PointF point) const;
    bool is_over_text(const gui::Window& window, PointF point, const gui::App& app);

private:
    void extend_granular(const GranularRange& origin, const SelectionPoint& p, PointF position, const gui::App& app);
    void update_edge_scroll(gui::Window& window, PointF position, Cx& cx);
    void drop_dead_entries(const gui::App& app);
    const Entry* entry(ElementKey key) const;
    std::vector<std::pair<ElementKey, std::optional<ElementSelection>>> changed_elements(const gui::App& app) const;
    void deliver(ElementKey key, const gui::WeakEntity<SelectableTextState>& state,
        std::optional<ElementSelection> selection, Cx& cx);
    void call_on_press(const SelectionPoint& p, gui::Window& window, Cx& cx);
    Notifications take_selections_away(Cx& cx);
    void clear_handle_state(Cx& cx);
};

// ---- selection scopes (dialog and sheet layers) ----
void push_text_selection_scope(gui::App& app, gui::WindowId window, std::uint64_t scope);
void pop_text_selection_scope(gui::App& app, gui::WindowId window);
std::uint64_t current_text_selection_scope(const gui::App& app, gui::WindowId window);
void set_pending_text_selection_scope(gui::App& app, gui::WindowId window, std::uint64_t scope);

// Whether a selection running like text from the upper of two points to the lower passes
// the centre of a box that is selected as a whole.
bool flow_covers(Bounds<Pixels> bounds, PointF p1, PointF p2);

// Paints one touch handle: a bar as tall as the caret and a disc above (start) or below (end).
void paint_selection_handle(HandleKind kind, Bounds<Pixels> rect, gui::Hsla color, gui::Window& window);
// The hit area of a painted handle: 44 wide, reaching 12 px past the line on the disc's side.
Bounds<Pixels> handle_hit_area(HandleKind kind, Bounds<Pixels> caret);

} // namespace ui_base::text_selection
