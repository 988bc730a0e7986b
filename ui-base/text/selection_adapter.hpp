// The rich text view's side of the window text selection, kept apart from the view so that
// any selectable text can use it: taking in `SelectionChanged` (a drag that starts a new
// selection ends the view's own word or line selection), whether the view holds a selection,
// links under the pointer and the release that opens them (never when it ends a selection),
// a multi-press unit handed to the window selection, the per-paint participation (liveness
// marker, registration, touch handles and their hit areas), and the copy action.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "gui/text_system.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace ui_base::text::selection_adapter {

using text_selection::ElementSelection;
using text_selection::SelectableTextState;

enum class PressKind : std::uint8_t { None, Press, Object };

struct PressRecord {
    PressKind kind { PressKind::None };
    gui::Point<gui::Pixels> position {};
    bool triple { false };
    gui::Bounds<gui::Pixels> object {};
};

// The fields of a selectable view that these reactions read and write.
struct ViewSelection {
    std::optional<ElementSelection> selection {};
    bool press_mark { false };
    bool all_selected { false };
    bool drag_selecting { false };
    std::optional<PressRecord> press {};
    std::optional<std::string> unit_text {};
    bool selectable { true };
    std::optional<std::string> copy_text_cache {};
};

// Stores `selection` (or clears), telling whether an end or a flag changed.
bool apply_selection(ViewSelection& view, const std::optional<ElementSelection>& selection);
// The view's reaction to SelectionChanged; returns true (the view re-renders).
bool on_selection_changed(ViewSelection& view, const std::optional<ElementSelection>& selection,
    SelectableTextState& state);
bool has_selection(const ViewSelection& view, const SelectableTextState* state);

struct LinkRange {
    std::size_t start { 0 };
    std::size_t end { 0 };
    std::string target {};
};

// The link under `local` (relative to the layout's origin), by the first range holding it.
std::optional<std::string> link_at(const gui::WrappedLayout& layout, gui::Point<gui::Pixels> local,
    const std::vector<LinkRange>& links);

using LinkClick = std::function<void(const std::string& target, const gui::MouseUpEvent&, gui::Window&, gui::App&)>;

struct LinkHost {
    gui::HitboxId hitbox {};
    std::shared_ptr<const gui::WrappedLayout> layout {};
    gui::Point<gui::Pixels> origin {}; // window position of the layout's origin
    std::vector<LinkRange> links {};
    std::shared_ptr<const LinkClick> on_click {};
    // Whether the owning view holds a selection; none when the text belongs to no view.
    std::function<bool(gui::App&)> view_has_selection {};
};

// Registers the mouse-up listener that opens links; call while painting.
void register_link_mouse_up(gui::Window& window, LinkHost host);

// The view's own double (word) or triple (line) press, handed to the window selection.
void select_unit(ViewSelection& view, const gui::Entity<SelectableTextState>& state, bool triple, std::string unit,
    gui::Point<gui::Pixels> start, float start_height, gui::Point<gui::Pixels> end, float end_height,
    gui::Point<gui::Pixels> press_position, gui::Point<gui::Pixels> view_origin, gui::App& app);

struct Participant {
    gui::Entity<SelectableTextState> state;
    text_selection::SelectableRegistration record {};
    std::vector<gui::EntityId> owner_ids {};
    gui::Hsla handle_color {};
    // Hit areas the view's prepaint inserted, one per handle it may draw, by kind.
    std::vector<std::pair<text_selection::HandleKind, gui::Hitbox>> handle_hitboxes {};
};

// What a selectable view does at every paint, after painting its content.
void participate(gui::Window& window, gui::App& app, Participant participant);

// The copy action: the window selection, trimmed, onto the clipboard; false (let the action
// propagate) when nothing but white space is selected.
bool copy_selection(gui::Window& window, gui::App& app);

} // namespace ui_base::text::selection_adapter
