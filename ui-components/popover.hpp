// The styled popover: a trigger with floating content beside it, on the base popover of
// ui-base (which owns the open state, focus and outside presses). This module adds the look
// of floating surfaces (`popover_style`, also used by popup menus and the list popup), the
// eight anchors with their right-to-left mirror, and the optional arrow that points at the
// trigger. The dropdown menu is a popover whose content is a popup menu.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/style.hpp"
#include "ui-base/overlay/popover.hpp"
#include "ui-components/anchor.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

// `strength` scales the alpha of the ring and both shadows (1 at rest).
void popover_style(gui::StyleRefinement& style, const theme::Theme& theme, float strength = 1);

// Where the popover sits: TopLeft is below the trigger with left edges aligned, BottomLeft
// above it, LeftCenter to its right (the name says which edge of the popover faces it).
using PopoverAnchor = Anchor;

// Right to left swaps left and right; the centred top and bottom anchors stay.
PopoverAnchor mirror_anchor(PopoverAnchor anchor, bool rtl);
// The base popover's placement for an anchor.
ui_base::popup::PopupPlacement anchor_placement(PopoverAnchor anchor);

// The arrow's triangle (two base points and the tip) and the strip that hides the popover's
// border under its base.
struct PopoverArrow {
    gui::Point<gui::Pixels> base_start {};
    gui::Point<gui::Pixels> tip {};
    gui::Point<gui::Pixels> base_end {};
    gui::Bounds<gui::Pixels> border_eraser {};
};

// The arrow of a popover with bounds `popover` pointing at `trigger`, of size `size`, kept
// `radius` plus its half-width away from the popover's corners.
PopoverArrow popover_arrow(gui::Bounds<gui::Pixels> popover, gui::Bounds<gui::Pixels> trigger, PopoverAnchor placement,
    float size, float radius);

class Popover : public gui::Styled<Popover> {
public:
    using TriggerBuilder = std::function<gui::AnyElement(bool open, gui::Window&, gui::App&)>;
    using ContentBuilder
        = std::function<gui::AnyElement(gui::Window&, gui::Context<ui_base::popover::PopoverState>&)>;
    using OpenChange = std::function<void(bool open, gui::Window&, gui::App&)>;

    explicit Popover(gui::ElementId id);

    // The style of the base popover's own element (around the trigger).
    Popover&& wrapper_style(gui::StyleRefinement style) &&;
    Popover&& child(gui::AnyElement child) &&;
    Popover&& gap(gui::Length gap) &&;
    Popover&& focus_handle(gui::FocusHandle handle) &&;
    // A button drawn selected while the popover is open.
    Popover&& trigger(Button button) &&;
    Popover&& trigger_builder(TriggerBuilder builder) &&;
    Popover&& content(ContentBuilder builder) &&;
    Popover&& on_open_change(OpenChange callback) &&;
    Popover&& arrow(bool value = true) &&;
    Popover&& default_open(bool value = true) &&;
    Popover&& appearance(bool value) &&;
    Popover&& close_on_outside_press(bool value) &&;
    // Controlled: the owner decides the open flag on every frame.
    Popover&& open(bool value) &&;
    Popover&& trigger_mouse_button(gui::MouseButton button) &&;
    Popover&& anchor(PopoverAnchor anchor) &&;

    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::optional<gui::StyleRefinement> m_wrapper_style;
    std::vector<gui::AnyElement> m_children;
    gui::ElementId m_id;
    std::optional<gui::Length> m_gap;
    std::optional<gui::FocusHandle> m_focus_handle;
    TriggerBuilder m_trigger;
    std::shared_ptr<ContentBuilder> m_content;
    std::shared_ptr<OpenChange> m_on_open_change;
    bool m_arrow { false };
    bool m_default_open { false };
    bool m_appearance { true };
    bool m_close_on_outside_press { true };
    std::optional<bool> m_open;
    gui::MouseButton m_trigger_button { gui::MouseButton::Left };
    PopoverAnchor m_anchor { PopoverAnchor::TopLeft };
};

} // namespace ui_components
