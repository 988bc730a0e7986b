/*
 * Collects a button's options through chained setters and turns them into an interactive element
 * in `render`, which uses the button up. What must outlast a frame lives in `ButtonMemory`, kept
 * by the window under a key made from the button's id. Prepaint stores the hitbox there and the
 * next render reads it to choose the hovered or pressed look. The mouse handler closes the circle
 * by asking for a new frame when that look may have changed. Clicks from mouse and keyboard go
 * through one handler, which is left empty while the button is disabled or loading.
 */
#include "ui-components/button/button.hpp"

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/elements/text.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/widgets/controls.hpp"
#include "ui-components/select.hpp"
#include "ui-components/spinner.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace ui_components {

namespace {

// What a button keeps between frames: its focus handle and last frame's hitbox, whose hover
// and press decide this frame's colours.
struct ButtonMemory {
    // Used only when the caller passed no handle. Made once and kept, because a new handle each
    // frame would lose the focus.
    std::optional<gui::FocusHandle> focus;
    // Empty until the first prepaint, so a button's first frame counts as neither hovered nor
    // pressed.
    std::optional<gui::HitboxId> hitbox;
    // Created by the first render that has a tooltip. Later renders refill the same object, so
    // whoever holds it sees the current text and builder.
    std::shared_ptr<tooltip::TooltipRegistration> tooltip;
};

} // namespace

// With a theme radius of 6, Small gives 3, Medium 6 and Large 12. Custom ignores the theme.
float ButtonRounded::resolve(float theme_radius) const
{
    switch (kind) {
    case Kind::None: return 0;
    case Kind::Small: return theme_radius * 0.5f;
    case Kind::Medium: return theme_radius;
    case Kind::Large: return theme_radius * 2;
    case Kind::Custom: return custom_px;
    }
    return theme_radius;
}

// Without a label only `square` is set and the rest stays empty. With one, `square` stays empty
// and the content decides the width, between the paddings. `render` applies just the fields that
// hold a value.
ButtonMetrics button_metrics(ComponentSize size, bool has_label, bool compact)
{
    using K = ComponentSize::Kind;
    ButtonMetrics m;
    if (!has_label) {
        switch (size.kind) {
        case K::XSmall: m.square = gui::rems(1.25f); break;
        case K::Small: m.square = gui::rems(1.5f); break;
        case K::Medium:
        case K::Large: m.square = gui::rems(2); break;
        case K::Custom: m.square = gui::px(size.custom_px); break;
        }
        return m;
    }
    switch (size.kind) {
    // The compact minimum width equals the height, so a very short label still leaves the button
    // at least square.
    case K::XSmall: m = { gui::rems(1.25f), gui::rems(0.25f), compact ? std::optional<gui::Length>(gui::rems(1.25f)) : std::nullopt, {} }; break;
    case K::Small: m = { gui::rems(1.5f), gui::rems(compact ? 0.375f : 0.5f), compact ? std::optional<gui::Length>(gui::rems(1.5f)) : std::nullopt, {} }; break;
    case K::Medium: m = { gui::rems(2), gui::rems(compact ? 0.5f : 0.625f), compact ? std::optional<gui::Length>(gui::rems(2)) : std::nullopt, {} }; break;
    // Differs from Medium only in the normal padding, 0.75 against 0.625 rem; compact makes the
    // two equal.
    case K::Large: m = { gui::rems(2), gui::rems(compact ? 0.5f : 0.75f), compact ? std::optional<gui::Length>(gui::rems(2)) : std::nullopt, {} }; break;
    // A labelled custom size sets padding only, a fifth of the size: 40 px gives 8 px on each
    // side. The height follows the content, and `compact` has no effect.
    case K::Custom: m = { std::nullopt, gui::px(0.2f * size.custom_px), std::nullopt, {} }; break;
    }
    return m;
}

// Works on its own copy of `sides`. Top and bottom edges keep their places, as only left and right
// trade.
ButtonSides mirror_button_sides(ButtonSides sides, bool rtl)
{
    if (!rtl)
        return sides;
    auto& c = sides.corners;
    std::swap(c.top_left, c.top_right);
    std::swap(c.bottom_left, c.bottom_right);
    std::swap(sides.edges.left, sides.edges.right);
    return sides;
}

Button::Button(gui::ElementId id)
    : m_id(std::move(id))
{
}

// The setters need an rvalue and return a reference to the same button, so a chain works on one
// object without copies. A button held in a variable takes `std::move` for each call.
#define BUTTON_SETTER(name, type, field)                                                                               \
    Button&& Button::name(type value) &&                                                                               \
    {                                                                                                                  \
        field = std::move(value);                                                                                      \
        return std::move(*this);                                                                                       \
    }
BUTTON_SETTER(label, std::string, m_label)
BUTTON_SETTER(icon, IconName, m_icon)
BUTTON_SETTER(loading_icon, Icon, m_loading_icon)
BUTTON_SETTER(size, ComponentSize, m_size)
BUTTON_SETTER(rounded, ButtonRounded, m_rounded)
BUTTON_SETTER(variant, ButtonVariant, m_variant)
BUTTON_SETTER(icon_size, ComponentSize, m_icon_size)
BUTTON_SETTER(cursor, std::optional<gui::CursorStyle>, m_cursor)
BUTTON_SETTER(accessible_label, std::string, m_accessible_label)
BUTTON_SETTER(toggle_state, bool, m_toggle_state)
BUTTON_SETTER(expanded_state, bool, m_expanded_state)
BUTTON_SETTER(tab_stop, bool, m_tab_stop)
BUTTON_SETTER(tab_index, int, m_tab_index)
BUTTON_SETTER(outline, bool, m_outline)
BUTTON_SETTER(disabled, bool, m_disabled)
BUTTON_SETTER(selected, bool, m_selected)
BUTTON_SETTER(loading, bool, m_loading)
BUTTON_SETTER(compact, bool, m_compact)
BUTTON_SETTER(dropdown_caret, bool, m_caret)
BUTTON_SETTER(focus_handle, gui::FocusHandle, m_focus)
BUTTON_SETTER(focus_ring, bool, m_focus_ring)
BUTTON_SETTER(on_click, ClickHandler, m_click)
BUTTON_SETTER(rounded_corners, ButtonCorners, m_sides.corners)
BUTTON_SETTER(border_edges, ButtonEdges, m_sides.edges)
BUTTON_SETTER(tooltip, std::string, m_tooltip)
BUTTON_SETTER(tooltip_builder, TooltipBuilder, m_tooltip_builder)
BUTTON_SETTER(group, std::string, m_group)
#undef BUTTON_SETTER

Button&& Button::child(gui::AnyElement child) &&
{
    // A child counts as a label in `render`, so it switches the button from the square metrics to
    // the padded ones.
    m_children.push_back(std::move(child));
    return std::move(*this);
}

Button&& Button::children(std::vector<gui::AnyElement> children) &&
{
    // Appended after the children already added, in the given order.
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

// Each of these replaces the whole variant, so the last variant call in a chain wins, `custom` and
// `variant` included.
#define BUTTON_VARIANT(name, kind)                                                                                     \
    Button&& Button::name() &&                                                                                         \
    {                                                                                                                  \
        m_variant = ButtonVariant::of(ButtonVariant::Kind::kind);                                                      \
        return std::move(*this);                                                                                       \
    }
BUTTON_VARIANT(primary, Primary)
BUTTON_VARIANT(secondary, Secondary)
BUTTON_VARIANT(danger, Danger)
BUTTON_VARIANT(info, Info)
BUTTON_VARIANT(success, Success)
BUTTON_VARIANT(warning, Warning)
BUTTON_VARIANT(ghost, Ghost)
BUTTON_VARIANT(link, Link)
BUTTON_VARIANT(text, Text)
#undef BUTTON_VARIANT

Button&& Button::custom(ButtonCustomVariant colors) &&
{
    m_variant = ButtonVariant::with_colors(colors);
    return std::move(*this);
}

// Moves the children, the click handler and the tooltip out of the button, so it can run once per
// object. Order matters inside: whatever is needed later is copied or computed before the member
// it comes from is moved.
gui::AnyElement Button::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    using K = ButtonVariant::Kind;
    // A button "save" inside "toolbar" gets "toolbar/save/button-state", and outside any id just
    // "save/button-state". Two buttons that share an id under the same parent would share focus
    // and hover too.
    std::string key = (window.global_id().empty() ? m_id.text() : window.global_id() + "/" + m_id.text()) + "/button-state";
    // Returns a copy of the shared pointer, so the callbacks set up below can keep the memory
    // after this render has ended.
    auto state = window.with_element_state<std::shared_ptr<ButtonMemory>>(
        key, [] { return std::make_shared<ButtonMemory>(); }, [](std::shared_ptr<ButtonMemory>& s) { return s; });
    if (!m_focus) {
        if (!state->focus)
            state->focus = app.focus_handle();
        m_focus = state->focus;
    }
    // Applied to a handle passed by the caller as well, so the button's settings replace what that
    // handle had.
    m_focus->set_tab_stop(m_tab_stop);
    if (m_tab_index)
        m_focus->set_tab_index(*m_tab_index);
    bool focused = window.input().is_focused(*m_focus);
    // Judged by the hitbox of the previous frame, since this frame's does not exist before
    // prepaint.
    bool hovered = state->hitbox && window.input().is_hovered(*state->hitbox);
    // Needs the pointer over the button, so sliding off with the button held drops the pressed
    // look.
    bool pressed = hovered && window.input().pressed_button() == gui::MouseButton::Left;
    // Concerns looks only. A selected button keeps its selected colours under the pointer but
    // still takes clicks, because `click` below depends on disabled and loading alone.
    bool interactive_state = !m_disabled && !m_loading && !m_selected;

    ButtonOutline outline = m_outline ? ButtonOutline::Yes : ButtonOutline::No;
    // The first match wins: disabled, selected, pressed, hovered. A loading button that is neither
    // disabled nor selected keeps this normal look.
    ButtonVariantStyle look = button_style(m_variant, outline, ButtonState::Normal, theme);
    if (m_disabled)
        look = button_style(m_variant, outline, ButtonState::Disabled, theme);
    else if (m_selected)
        look = button_style(m_variant, outline, ButtonState::Selected, theme);
    else if (interactive_state && pressed)
        look = button_style(m_variant, outline, ButtonState::Pressed, theme);
    else if (interactive_state && hovered)
        look = button_style(m_variant, outline, ButtonState::Hovered, theme);

    bool rtl = ui_base::layout_is_rtl(app);
    // Sides are given as for left-to-right and mirrored once here. The code below must use
    // `sides`, not `m_sides`.
    ButtonSides sides = mirror_button_sides(m_sides, rtl);
    gui::Div root = gui::div();
    root.id(m_id).flex().items_center().justify_center().flex_shrink_0().relative();
    float radius = m_rounded.resolve(theme.radius);
    auto& radii = root.style().corner_radii;
    gui::Length r = gui::px(radius);
    if (sides.corners.top_left)
        radii.top_left = r;
    if (sides.corners.top_right)
        radii.top_right = r;
    if (sides.corners.bottom_right)
        radii.bottom_right = r;
    if (sides.corners.bottom_left)
        radii.bottom_left = r;
    bool bordered = m_variant.kind == K::Default || m_outline;
    // Filled beside the style so that the focus ring learns which edges have a border; an edge
    // without one stays 0.
    std::array<float, 4> border_widths {}; // top, right, bottom, left
    if (bordered) {
        auto& widths = root.style().border_widths;
        gui::Length one = gui::px(1);
        // Same order as `border_widths`, which the loop below relies on.
        const bool edge[4] = { sides.edges.top, sides.edges.right, sides.edges.bottom, sides.edges.left };
        if (edge[0])
            widths.top = one;
        if (edge[1])
            widths.right = one;
        if (edge[2])
            widths.bottom = one;
        if (edge[3])
            widths.left = one;
        for (int i = 0; i < 4; ++i)
            border_widths[static_cast<std::size_t>(i)] = edge[i] ? 1.0f : 0.0f;
    }
    // Set before the group hover and the focus ring, which may put another border colour over this
    // one.
    root.bg(look.background).text_color(look.foreground).border_color(look.border);
    if (look.shadow && theme.shadow)
        root.shadow({ gui::BoxShadow { .color = gui::black().with_alpha(0.05f), .offset = { gui::px(0), gui::px(1) },
            .blur_radius = gui::px(2), .spread_radius = gui::px(0) } });
    if (m_variant.kind == K::Link && hovered && interactive_state)
        root.underline();
    // `m_cursor` is an optional inside an optional. Not set means the default for the variant; set
    // but empty means no cursor style at all, leaving the choice to what lies around the button.
    if (!m_cursor)
        root.cursor(m_variant.kind == K::Link ? gui::CursorStyle::PointingHand : gui::CursorStyle::Arrow);
    else if (*m_cursor)
        root.cursor(**m_cursor);
    // While another part of the group is hovered, the button shows its hover look with the
    // background at half strength. Its own hover is left out because the full look is already in
    // place.
    if (m_group && interactive_state && !hovered) {
        ButtonVariantStyle group_look = button_style(m_variant, outline, ButtonState::Hovered, theme);
        gui::StyleRefinement over;
        over.background = group_look.background.opacity(0.5f);
        over.border_color = group_look.border;
        over.text.color = group_look.foreground;
        root.group_hover(*m_group, std::move(over));
    }
    // Taken before the children are moved into the content, when `m_children` can still answer.
    bool has_label = m_label || !m_children.empty();
    // Link and text buttons get no height, padding or minimum width, so they take up just their
    // content.
    if (m_variant.kind != K::Link && m_variant.kind != K::Text) {
        ButtonMetrics metrics = button_metrics(m_size, has_label, m_compact);
        if (metrics.square)
            root.size(*metrics.square);
        if (metrics.height)
            root.h(*metrics.height);
        if (metrics.padding_x)
            root.padding_x(*metrics.padding_x);
        if (metrics.min_width)
            root.min_w(*metrics.min_width);
    }
    // A disabled button is not dimmed again on top of its disabled colours.
    if (m_loading && !m_disabled)
        root.opacity(0.8f);
    if (focused && m_focus_ring) {
        FocusRing ring = ui_components::focus_ring(m_variant, border_widths, theme, window.rem_size().value);
        if (ring.border_color)
            root.border_color(*ring.border_color);
        if (ring.overlay) {
            gui::Div overlay = gui::div();
            // Placed against the root, which is `relative` for this. The radius is floored at 0,
            // since a square button with a negative delta would otherwise get a negative one.
            overlay.absolute()
                .top(gui::px(ring.overlay_inset[0]))
                .right(gui::px(ring.overlay_inset[1]))
                .bottom(gui::px(ring.overlay_inset[2]))
                .left(gui::px(ring.overlay_inset[3]))
                .border(gui::px(ring.overlay_width))
                .border_color(ring.overlay_color)
                .rounded(gui::px(std::max(0.0f, radius + ring.radius_delta)));
            root.child(gui::AnyElement(std::move(overlay)));
        }
    }

    using SK = ComponentSize::Kind;
    gui::Div content = gui::h_flex();
    // The zero minimum width lets the row shrink below its content, so a long label is truncated
    // and does not push the button wider.
    content.id("label").size_full().min_w(gui::px(0)).overflow_hidden().items_center().justify_center();
    // Reverses the whole row: the icon moves to the right end and the caret to the left.
    if (rtl)
        content.flex_row_reverse();
    // A custom size falls through to 1 rem, as Large does.
    content.text_size(m_size.kind == SK::XSmall ? gui::rems(0.75f)
                          : (m_size.kind == SK::Small || m_size.kind == SK::Medium) ? gui::rems(0.875f)
                                                                                     : gui::rems(1));
    content.gap_x(m_size.kind == SK::XSmall || m_size.kind == SK::Small ? gui::rems(0.25f) : gui::rems(0.5f));
    // Comes after the text size and the gap, so the caller's style overrides them. It reaches the
    // content row, not the root with its background and border.
    content.style().refine(m_style);
    // An explicit icon size wins. Otherwise a custom button gets an icon three quarters its size,
    // 30 px for 40, and the named sizes carry over.
    ComponentSize icon_size = m_icon_size ? *m_icon_size
        : m_size.kind == SK::Custom      ? ComponentSize::custom(0.75f * m_size.custom_px)
                                         : m_size;
    // The spinner takes the icon's place, so the two are not shown together. It turns the loading
    // icon if there is one, else the button's own icon.
    if (m_loading) {
        Spinner spinner = Spinner().size(icon_size);
        if (m_loading_icon)
            std::move(spinner).icon(*m_loading_icon);
        else if (m_icon)
            std::move(spinner).icon(Icon(*m_icon));
        content.child(std::move(spinner).render(window, app));
    } else if (m_icon) {
        content.child(Icon(*m_icon).size(icon_size).render(window, app));
    }
    // The label is copied, not moved, because the accessible name below may still need it.
    if (m_label)
        content.child(gui::AnyElement(gui::div().min_w(gui::px(0)).truncate().child(*m_label)));
    content.children(std::move(m_children));
    if (m_caret)
        content.child(Caret().size(m_size).color(look.foreground.opacity(0.75f)).render(window, app));
    root.child(gui::AnyElement(std::move(content)));

    // Named by the accessible label, else the tooltip text, else the label.
    std::optional<std::string> name = m_accessible_label ? m_accessible_label : m_tooltip ? m_tooltip : m_label;
    // Captures values only, because the description may be asked for when this button object is
    // gone. `toggled` is left unset without a toggle state, so a plain button is not described as
    // a switch.
    auto describe = [name, selected = m_selected, disabled = m_disabled, toggle = m_toggle_state,
                        expanded = m_expanded_state](gui::AccessibilityNode& node) {
        node.name = name;
        node.selected = selected;
        node.disabled = disabled;
        if (toggle)
            node.toggled = *toggle ? gui::Toggled::On : gui::Toggled::Off;
        node.expanded = expanded;
    };
    // An empty handler is what turns clicks off: the keyboard and the mouse code below both test
    // it.
    auto click = m_disabled || m_loading ? ClickHandler {} : std::move(m_click);
    bool disabled = m_disabled;
    bool loading = m_loading;
    gui::Window* w = &window;
    gui::App* a = &app;
    // The colours live in the view that renders the button: only that view draws again.
    std::optional<gui::EntityId> view = window.current_view();
    auto redraw = [w, view] {
        if (view)
            w->refresh_view(*view);
        else
            w->refresh();
    };
    gui::AnyElement body;
    if (m_tooltip || m_tooltip_builder) {
        if (!state->tooltip)
            state->tooltip = std::make_shared<tooltip::TooltipRegistration>();
        // `name` took its copy of the tooltip text above, so the text can be moved out here. It is
        // set to an empty string when only a builder was given, which also clears the text of an
        // earlier frame.
        state->tooltip->text = m_tooltip ? std::move(*m_tooltip) : std::string {};
        state->tooltip->builder = std::move(m_tooltip_builder);
        body = tooltip::managed_tooltip(std::move(root), key, state->tooltip);
    } else {
        body = gui::AnyElement(std::move(root));
    }
    gui::Interactive element = gui::interactive(std::move(body));
    std::move(element).accessible(gui::AccessibleRole::Button, std::move(describe));
    // Stores the hitbox for the next render. The lambda shares ownership of the memory, so the
    // write is valid whenever prepaint runs.
    std::move(element).track_focus(*m_focus).on_prepaint(
        [state](gui::Bounds<gui::Pixels>, gui::HitboxId hitbox, gui::Window&, gui::App&) { state->hitbox = hitbox; });
    if (click)
        ui_base::controls::keyboard_clicks(
            element, *m_focus, [click](const gui::ClickEvent&, gui::Window& win, gui::App& app) { click(win, app); });
    // A disabled button gets no mouse handler, so presses on it are not held back here. A loading
    // one gets it, in order to stop them.
    if (!disabled)
        std::move(element).on_mouse([click, loading, hovered, w, a, redraw](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
            // The handler is called in more than one phase; acting in just one keeps a click from
            // running twice.
            if (cx.phase() != gui::DispatchPhase::Bubble)
                return;
            if (std::holds_alternative<gui::MouseMoveEvent>(event)) {
                // Only a change of hover changes the colours; other moves cost no frame.
                if (over != hovered)
                    redraw();
                return;
            }
            if (!over)
                return;
            if (auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                // Done for any mouse button, while the rest of the press concerns the left one.
                cx.prevent_default();
                if (down->button == gui::MouseButton::Left) {
                    if (loading)
                        cx.stop_propagation();
                    else if (a->has<ui_base::GlobalState>())
                        ui_base::GlobalState::global(*a).set_pointer_taken();
                }
                redraw(); // pressed colours
            } else if (auto* up = std::get_if<gui::MouseUpEvent>(&event); up && up->button == gui::MouseButton::Left) {
                // Requested whether or not there is a click handler, so that the pressed colours
                // go away.
                redraw();
                if (click) {
                    // Only a release that is used as a click stops here. Without a handler, or
                    // while loading, it travels on to the elements around the button.
                    cx.stop_propagation();
                    click(*w, *a);
                }
            }
        });
    return gui::AnyElement(std::move(element));
}

} // namespace ui_components
