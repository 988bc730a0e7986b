// Button: the push button of every view (dialog and toolbar buttons, the buttons inside inputs,
// triggers of dropdown menus and popovers). Colours come from the variant styles; the icon
// turns into a spinner while loading; the focus handle is kept per element id.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/geometry.hpp"
#include "gui/styled.hpp"
#include "gui/view.hpp"
#include "ui-components/button/button_variant.hpp"
#include "ui-components/icon.hpp"

namespace ui_components {

struct ButtonRounded {
    enum class Kind : std::uint8_t { None, Small, Medium, Large, Custom };
    Kind kind { Kind::Medium };
    float custom_px { 0 };
    float resolve(float theme_radius) const;
};

// Height, horizontal padding and minimum width of a button, in rem (or px for Custom sizes).
struct ButtonMetrics {
    std::optional<gui::Length> height;
    std::optional<gui::Length> padding_x;
    std::optional<gui::Length> min_width;
    std::optional<gui::Length> square; // icon-only: both sides
};
ButtonMetrics button_metrics(ComponentSize size, bool has_label, bool compact);

// Which corners get the radius and which edges the 1 px border (all by default).
using ButtonCorners = gui::Corners<bool>;
using ButtonEdges = gui::Edges<bool>;

// The corners and edges as a right-to-left interface draws them: left and right exchanged.
struct ButtonSides {
    ButtonCorners corners { ButtonCorners::all(true) };
    ButtonEdges edges { ButtonEdges::all(true) };
    bool operator==(const ButtonSides&) const = default;
};
ButtonSides mirror_button_sides(ButtonSides sides, bool rtl);

class Button : public gui::Styled<Button> {
public:
    using ClickHandler = std::function<void(gui::Window&, gui::App&)>;
    using TooltipBuilder = std::function<gui::AnyView(gui::Window&, gui::App&)>;

    explicit Button(gui::ElementId id);
    Button&& label(std::string text) &&;
    Button&& icon(IconName name) &&;
    Button&& loading_icon(Icon icon) &&;
    Button&& size(ComponentSize size) &&;
    Button&& rounded(ButtonRounded rounded) &&;
    Button&& variant(ButtonVariant variant) &&;
    // One setter per colour family.
    Button&& primary() &&;
    Button&& secondary() &&;
    Button&& danger() &&;
    Button&& info() &&;
    Button&& success() &&;
    Button&& warning() &&;
    Button&& ghost() &&;
    Button&& link() &&;
    Button&& text() &&;
    Button&& custom(ButtonCustomVariant colors) &&;
    // None: the icon follows the button's size.
    Button&& icon_size(ComponentSize size) &&;
    Button&& outline(bool value = true) &&;
    Button&& disabled(bool value = true) &&;
    Button&& selected(bool value = true) &&;
    Button&& loading(bool value = true) &&;
    Button&& compact(bool value = true) &&;
    Button&& dropdown_caret(bool value = true) &&;
    Button&& focus_handle(gui::FocusHandle handle) &&;
    Button&& focus_ring(bool value) &&;
    Button&& tab_stop(bool value) &&;
    Button&& tab_index(int index) &&;
    // An explicit cursor, or none to set no cursor at all (unset: a pointing hand for links,
    // the arrow otherwise).
    Button&& cursor(std::optional<gui::CursorStyle> cursor) &&;
    // The name reported to assistive technology (else the tooltip text, else the label).
    Button&& accessible_label(std::string text) &&;
    Button&& toggle_state(bool pressed) &&;
    Button&& expanded_state(bool expanded) &&;
    Button&& rounded_corners(ButtonCorners corners) &&;
    Button&& border_edges(ButtonEdges edges) &&;
    // Shown by the window's tooltip overlay while the button is hovered.
    Button&& tooltip(std::string text) &&;
    // A custom tooltip view; wins over the text.
    Button&& tooltip_builder(TooltipBuilder builder) &&;
    // Hovering any element of the named hover group shows the hover colours, the background at
    // half strength.
    Button&& group(std::string name) &&;
    Button&& on_click(ClickHandler handler) &&;
    Button&& child(gui::AnyElement child) &&;
    Button&& children(std::vector<gui::AnyElement> children) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
    std::optional<std::string> m_label;
    std::optional<IconName> m_icon;
    std::optional<Icon> m_loading_icon;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<ComponentSize> m_icon_size;
    std::optional<std::optional<gui::CursorStyle>> m_cursor;
    std::optional<std::string> m_accessible_label;
    std::optional<bool> m_toggle_state;
    std::optional<bool> m_expanded_state;
    std::optional<int> m_tab_index;
    bool m_tab_stop { true };
    ButtonRounded m_rounded {};
    ButtonVariant m_variant {};
    std::optional<gui::FocusHandle> m_focus;
    ButtonSides m_sides {};
    std::optional<std::string> m_tooltip;
    TooltipBuilder m_tooltip_builder;
    std::optional<std::string> m_group;
    ClickHandler m_click;
    bool m_outline { false };
    bool m_disabled { false };
    bool m_selected { false };
    bool m_loading { false };
    bool m_compact { false };
    bool m_caret { false };
    bool m_focus_ring { true };
};

} // namespace ui_components
