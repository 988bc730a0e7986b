/*
 * Builds the window's own frame as element trees that are remade on each render. The title bar
 * lays out start controls, a growing middle part, an optional suffix and end controls, and the
 * border wraps the content in a shadow margin with resize handles on top. Looks are fixed while
 * rendering, whereas input is handled by listeners registered at prepaint, so whatever must
 * outlast a frame, such as hover flags or an armed move, sits in shared state held by the window.
 * Buttons and title bar cooperate through the event's default-prevented flag, which the title bar
 * reads before it arms a move.
 */
#include "ui-components/title_bar/title_bar.hpp"

#include "gui/context.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::title_bar {

namespace {

// Opposite edges share a cursor because they resize along the same axis: TopLeft and BottomRight
// both lie on the falling diagonal, TopRight and BottomLeft on the rising one.
gui::CursorStyle resize_cursor(gui::ResizeEdge edge)
{
    switch (edge) {
    case gui::ResizeEdge::Top:
    case gui::ResizeEdge::Bottom:
        return gui::CursorStyle::ResizeUpDown;
    case gui::ResizeEdge::Left:
    case gui::ResizeEdge::Right:
        return gui::CursorStyle::ResizeLeftRight;
    case gui::ResizeEdge::TopLeft:
    case gui::ResizeEdge::BottomRight:
        return gui::CursorStyle::ResizeUpLeftDownRight;
    case gui::ResizeEdge::TopRight:
    case gui::ResizeEdge::BottomLeft:
        return gui::CursorStyle::ResizeUpRightDownLeft;
    }
    // Reached only for a value outside the enumerators, and gives the function a result on that
    // path too.
    return gui::CursorStyle::Arrow;
}


using theme::ColorSlot;
using theme::Theme;

// The control buttons repeat this number as their width, so change both together to keep them
// about square.
constexpr float title_bar_height = 34;

// Weighted sum of two colours, taken per RGB channel and for alpha. The weights are not
// normalised, so they must add up to 1 to keep the result in range: with weights 0.55 and 0.45,
// channels 0.2 and 1.0 give 0.11 + 0.45 = 0.56.
gui::Hsla mix(gui::Hsla a, float wa, gui::Hsla b, float wb)
{
    gui::Rgba x = a.to_rgba(), y = b.to_rgba();
    return gui::Rgba { x.r * wa + y.r * wb, x.g * wa + y.g * wb, x.b * wa + y.b * wb, x.a * wa + y.a * wb }.to_hsla();
}

const char* icon_of(ControlIcon icon)
{
    switch (icon) {
    case ControlIcon::Minimize: return "icons/window-minimize.svg";
    case ControlIcon::Restore: return "icons/window-restore.svg";
    case ControlIcon::Maximize: return "icons/window-maximize.svg";
    case ControlIcon::Close: return "icons/window-close.svg";
    }
    return "icons/window-close.svg";
}

// These names serve both as element ids and as the tail of the key for the hover state, so they
// must stay distinct. Restore and Maximize have separate names, hence a button that changes
// between them starts with fresh state.
const char* id_of(ControlIcon icon)
{
    switch (icon) {
    case ControlIcon::Minimize: return "minimize";
    case ControlIcon::Restore: return "restore";
    case ControlIcon::Maximize: return "maximize";
    case ControlIcon::Close: return "close";
    }
    return "close";
}

// One window button: hover and pressed colours, a click that minimises, zooms or closes.
gui::AnyElement control_button(ControlIcon icon, const TitleBar::CloseHandler& on_close, gui::Window& window, gui::App& app)
{
    const Theme& theme = Theme::global(app);
    bool close = icon == ControlIcon::Close;
    // Close takes the danger colours and the other buttons the secondary ones. At rest they all
    // look the same.
    gui::Hsla hover_bg = theme.color(close ? ColorSlot::DangerBackground : ColorSlot::SecondaryHoverBackground);
    gui::Hsla hover_fg = theme.color(close ? ColorSlot::DangerForeground : ColorSlot::SecondaryForeground);
    gui::Hsla active_bg = theme.color(close ? ColorSlot::DangerActiveBackground : ColorSlot::SecondaryActiveBackground);
    gui::Hsla rest_fg = theme.color(ColorSlot::Foreground);

    struct ButtonState {
        bool hovered { false };
        bool pressed { false };
    };
    // The button is rebuilt each time, so its flags live in the window under a key per icon. The
    // shared pointer lets the listener registered below write to the very object that the next
    // render reads.
    auto state = window.with_element_state<std::shared_ptr<ButtonState>>(
        std::string("title-bar-button/") + id_of(icon), [] { return std::make_shared<ButtonState>(); },
        [](std::shared_ptr<ButtonState>& s) { return s; });
    gui::Div button = gui::div()
                          .id(id_of(icon))
                          .flex()
                          .items_center()
                          .justify_center()
                          .w(gui::px(34))
                          .h_full()
                          .flex_shrink_0()
                          .text_color(state->hovered ? hover_fg : rest_fg)
                          .child(gui::svg().path(icon_of(icon)).size(gui::px(16)));
    // There is no background at rest. The pressed colour needs no check of its own outside this
    // branch, since the listener sets pressed only while hovered is true.
    if (state->hovered)
        button.bg(gui::solid_fill(state->pressed ? active_bg : hover_bg));
    button.on_prepaint([icon, on_close, state](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        auto hitbox = w.input().insert_hitbox(bounds, bounds);
        w.input().on_mouse_event([icon, on_close, hitbox, state, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            // Acting in one phase keeps a click from running twice. The app is needed as well,
            // because the close handler takes it as an argument.
            if (dcx.phase() != gui::DispatchPhase::Bubble || !dcx.app())
                return;
            // The flags are worked out on every event that gets this far, including moves
            // elsewhere in the window, which is how leaving the button clears them. The refresh is
            // tied to a change, so that plain pointer movement does not cause a redraw each time.
            bool hovered = w.input().is_hovered(hitbox);
            bool pressed = hovered && w.input().pressed_button() == gui::MouseButton::Left;
            if (hovered != state->hovered || pressed != state->pressed) {
                state->hovered = hovered;
                state->pressed = pressed;
                w.refresh();
            }
            if (!hovered)
                return;
            // The press is marked but not stopped, so the title bar's listener can still see it
            // and read the mark. This relies on the button's listener running before that one in
            // the bubble phase.
            if (auto* down = std::get_if<gui::MouseDownEvent>(&event); down && down->button == gui::MouseButton::Left) {
                // A press on a button never starts a window move.
                dcx.prevent_default();
                return;
            }
            auto* up = std::get_if<gui::MouseUpEvent>(&event);
            if (!up || up->button != gui::MouseButton::Left)
                return;
            // The release is used up here. The title bar does not need it to disarm a move, as the
            // marked press already left its flag false.
            dcx.stop_propagation();
            dcx.prevent_default();
            switch (icon) {
            case ControlIcon::Minimize: w.platform_window().minimize(); break;
            // Both icons call zoom(), so the difference between them is only in what the button
            // shows.
            case ControlIcon::Restore:
            case ControlIcon::Maximize: w.platform_window().zoom(); break;
            case ControlIcon::Close:
                // The pointer is null unless on_close_window was called. A handler replaces the
                // default entirely: the window then stays open until the handler itself removes
                // it, which leaves room for a prompt.
                if (on_close)
                    (*on_close)(w, *dcx.app());
                else
                    w.remove_window();
                break;
            }
        });
    });
    return gui::AnyElement(std::move(button));
}

gui::AnyElement window_controls(const char* id, const std::array<std::optional<gui::WindowButton>, 3>& slots,
    const TitleBar::CloseHandler& on_close, gui::Window& window, gui::App& app)
{
    const auto& pw = window.platform_window();
    // With server-side decorations an empty element with the same id is returned, so the title bar
    // can add its two control groups without a special case.
    if (pw.decorations_state().kind == gui::WindowDecorations::Server)
        return gui::AnyElement(gui::div().id(id));
    gui::Div row = gui::h_flex().id(id).items_center().h_full().flex_shrink_0();
    // The slots are walked in order, so the platform's layout decides the order of the buttons.
    // Empty slots, and buttons for actions the window does not support, take up no space.
    for (const auto& slot : slots) {
        if (!slot)
            continue;
        switch (*slot) {
        case gui::WindowButton::Minimize:
            if (pw.can_minimize())
                row.child(control_button(ControlIcon::Minimize, on_close, window, app));
            break;
        case gui::WindowButton::Maximize:
            // The icon is chosen from the window's state at render time, so a maximised window
            // offers Restore in the same slot.
            if (pw.can_maximize())
                row.child(control_button(pw.is_maximized() ? ControlIcon::Restore : ControlIcon::Maximize, on_close, window, app));
            break;
        case gui::WindowButton::Close: row.child(control_button(ControlIcon::Close, on_close, window, app)); break;
        }
    }
    return gui::AnyElement(std::move(row));
}

} // namespace

gui::Corners<gui::Pixels> window_corner_radii(const gui::WindowDecorationsState& d, float radius)
{
    if (d.kind == gui::WindowDecorations::Server)
        return {};
    // A corner is square as soon as either of its two edges is tiled. With radius 10 and only the
    // left edge tiled, the result is 0, 10, 10, 0.
    auto r = [&](bool a, bool b) { return gui::px(a || b ? 0 : radius); };
    return { r(d.tiling.top, d.tiling.left), r(d.tiling.top, d.tiling.right), r(d.tiling.bottom, d.tiling.right),
        r(d.tiling.bottom, d.tiling.left) };
}

// The setters are callable only on an rvalue and return a reference to the same object, so chain
// them within one expression ending in render(). Calls to child() add up in order, while a second
// suffix() or style() replaces the first.
TitleBar&& TitleBar::child(gui::AnyElement element) &&
{
    m_children.push_back(std::move(element));
    return std::move(*this);
}
TitleBar&& TitleBar::suffix(gui::AnyElement element) &&
{
    m_suffix = std::move(element);
    return std::move(*this);
}
TitleBar&& TitleBar::style(gui::StyleRefinement style) &&
{
    m_style = std::move(style);
    return std::move(*this);
}
// The handler is put behind a shared pointer because each control button's listener keeps a copy
// of it, and those listeners run after this TitleBar is gone. It must be callable, since the
// buttons test only the pointer.
TitleBar&& TitleBar::on_close_window(std::function<void(gui::Window&, gui::App&)> handler) &&
{
    m_on_close = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(handler));
    return std::move(*this);
}

// Consumes the object: children and suffix are moved into the tree, so render once per TitleBar.
gui::AnyElement TitleBar::render(gui::Window& window, gui::App& app) &&
{
    const Theme& theme = Theme::global(app);
    const auto& pw = window.platform_window();
    auto decorations = pw.decorations_state();
    bool client = decorations.kind == gui::WindowDecorations::Client;
    bool rtl = ui_base::layout_is_rtl(app);
    auto radii = window_corner_radii(decorations, theme.window_radius);
    // If the platform reports no layout, the start side stays empty and minimise, maximise and
    // close go at the end.
    gui::WindowButtonLayout layout = pw.button_layout().value_or(gui::WindowButtonLayout {
        {}, { gui::WindowButton::Minimize, gui::WindowButton::Maximize, gui::WindowButton::Close } });

    gui::Hsla bar = theme.color(ColorSlot::TitleBarBackground);
    // The upper gradient colour is 55% bar and 45% window background; the gradient then runs to
    // the plain bar colour.
    gui::Hsla top = mix(bar, 0.55f, theme.color(ColorSlot::Background), 0.45f);
    gui::Div title = gui::div().id("title-bar").flex();
    // Children are added in the same order for both directions. Reversing the row is what moves
    // the start controls to the right in a right-to-left layout.
    if (rtl)
        title.flex_row_reverse();
    else
        title.flex_row();
    title.items_center()
        .justify_between()
        .h(gui::px(title_bar_height))
        .padding_left(gui::px(12))
        .rounded_top_left(radii.top_left)
        .rounded_top_right(radii.top_right)
        .border_bottom(gui::px(1))
        .border_color(theme.color(ColorSlot::TitleBarBorder))
        .bg(gui::linear_gradient(180, { top, 0 }, { bar, 1 }))
        .flex_shrink_0();
    // Applied after the defaults above so that the caller's style can override them, including
    // height and padding.
    title.refine_style(m_style);

    title.child(window_controls("window-controls-start", layout.start, m_on_close, window, app));

    gui::Div middle = gui::h_flex().id("bar").relative().h_full().justify_between().flex_grow();
    // In fullscreen the middle part gets extra space on its leading side, which is the right one
    // in a right-to-left layout.
    if (pw.is_fullscreen()) {
        if (rtl)
            middle.padding_right(gui::rems(0.75f));
        else
            middle.padding_left(gui::rems(0.75f));
    }
    // The right-click layer is absolute, so it takes no part in the spacing of the children, and
    // it is added before them so that they lie above it.
    if (client) {
        gui::Div menu_layer = gui::div().absolute().top(gui::px(0)).left(gui::px(0)).size_full();
        menu_layer.on_prepaint([](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
            auto hitbox = w.input().insert_hitbox(bounds, bounds);
            w.input().on_mouse_event([hitbox, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (down && down->button == gui::MouseButton::Right && dcx.phase() == gui::DispatchPhase::Bubble
                    && w.input().is_hovered(hitbox))
                    w.platform_window().show_window_menu(down->position);
            });
        });
        middle.child(std::move(menu_layer));
    }
    middle.children(std::move(m_children));
    title.child(std::move(middle));
    if (m_suffix)
        title.child(std::move(*m_suffix));
    title.child(window_controls("window-controls", layout.end, m_on_close, window, app));

    // Moving, maximising: a press on free space arms a move that the first movement starts.
    title.on_prepaint([](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        // The press and the movement that follows may be handled by listeners from different
        // frames, as the press itself asks for a redraw. Both must therefore reach the same flag
        // through the window.
        auto state = w.with_element_state<std::shared_ptr<TitleBarState>>(
            "title-bar-state", [] { return std::make_shared<TitleBarState>(); },
            [](std::shared_ptr<TitleBarState>& s) { return s; });
        auto hitbox = w.input().insert_hitbox(bounds, bounds);
        w.input().on_mouse_event([state, hitbox, bounds, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            if (auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                // The capture pass only disarms: a press outside the bar drops a move left armed
                // earlier. Arming waits for the later pass, when the buttons have had their chance
                // to prevent the default.
                if (dcx.phase() == gui::DispatchPhase::Capture) {
                    if (!bounds.contains(down->position))
                        state->should_move = false;
                    return;
                }
                if (!w.input().is_hovered(hitbox))
                    return;
                if (down->button == gui::MouseButton::Left) {
                    // A press on empty space arms the move, while one on a control button arrives
                    // with its default prevented and leaves the flag false.
                    state->should_move = !dcx.default_prevented();
                    // The second press of a double-click zooms instead. It must disarm again, or a
                    // slight movement before the release would also start a window move.
                    if (down->click_count == 2 && !dcx.default_prevented()) {
                        state->should_move = false;
                        w.platform_window().zoom();
                    }
                    w.refresh();
                }
                return;
            }
            if (dcx.phase() != gui::DispatchPhase::Bubble)
                return;
            // Only a release over the bar is handled here. One that happens elsewhere is caught by
            // the next movement, which arrives without the left button held.
            if (auto* up = std::get_if<gui::MouseUpEvent>(&event)) {
                if (up->button == gui::MouseButton::Left && w.input().is_hovered(hitbox))
                    state->should_move = false;
                return;
            }
            if (auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
                if (move->pressed_button != gui::MouseButton::Left) {
                    state->should_move = false;
                    return;
                }
                if (!state->should_move)
                    return;
                // Cleared before the platform takes over, so one press starts at most one window
                // move. Any drag in progress inside the program is stopped first, as the pointer
                // now belongs to the window move.
                state->should_move = false;
                w.input().stop_drag();
                w.platform_window().start_window_move();
            }
        });
    });
    return gui::AnyElement(std::move(title));
}

// Each strip is centred on its edge, reaching band outwards and band inwards. For 800 by 600
// content and a band of 4, Top is at (-4, -4) and 808 by 8, and BottomRight is at (796, 596) and 8
// by 8. Corners follow the edges because they cover the ends of the strips, and the caller inserts
// hitboxes in this order.
std::vector<ResizeHandle> resize_handles(gui::Size<gui::Pixels> content, gui::Tiling t, float band)
{
    float wc = content.width.value, hc = content.height.value, b = band;
    auto rect = [](float x, float y, float w, float h) {
        return gui::Bounds<gui::Pixels> { { gui::px(x), gui::px(y) }, { gui::px(w), gui::px(h) } };
    };
    std::vector<ResizeHandle> out;
    using E = gui::ResizeEdge;
    if (!t.top)
        out.push_back({ E::Top, rect(-b, -b, wc + 2 * b, 2 * b) });
    if (!t.bottom)
        out.push_back({ E::Bottom, rect(-b, hc - b, wc + 2 * b, 2 * b) });
    if (!t.left)
        out.push_back({ E::Left, rect(-b, -b, 2 * b, hc + 2 * b) });
    if (!t.right)
        out.push_back({ E::Right, rect(wc - b, -b, 2 * b, hc + 2 * b) });
    // A corner resizes along two axes, so it exists only when both of its edges are free.
    if (!t.top && !t.left)
        out.push_back({ E::TopLeft, rect(-b, -b, 2 * b, 2 * b) });
    if (!t.top && !t.right)
        out.push_back({ E::TopRight, rect(wc - b, -b, 2 * b, 2 * b) });
    if (!t.bottom && !t.left)
        out.push_back({ E::BottomLeft, rect(-b, hc - b, 2 * b, 2 * b) });
    if (!t.bottom && !t.right)
        out.push_back({ E::BottomRight, rect(wc - b, hc - b, 2 * b, 2 * b) });
    return out;
}

WindowBorder::WindowBorder(gui::AnyElement content, float shadow_size, float resize_band)
    : m_content(std::move(content))
    , m_shadow_size(shadow_size)
    , m_resize_band(resize_band)
{
}

gui::Edges<gui::Pixels> window_border_insets(const gui::WindowDecorationsState& decorations, float shadow_size)
{
    const gui::Tiling& t = decorations.tiling;
    if (decorations.kind == gui::WindowDecorations::Server || t.all())
        return {};
    // With a shadow of 20 and the top and left edges tiled, the result is 0, 20, 20, 0 in the
    // order top, right, bottom, left.
    auto edge = [&](bool tiled) { return gui::px(tiled ? 0 : shadow_size); };
    return { edge(t.top), edge(t.right), edge(t.bottom), edge(t.left) };
}

gui::AnyElement WindowBorder::render(gui::Window& window, gui::App& app) &&
{
    auto& pw = window.platform_window();
    auto decorations = pw.decorations_state();
    if (decorations.kind == gui::WindowDecorations::Server)
        return gui::AnyElement(gui::div().id("window-backdrop").size_full().child(std::move(m_content)));

    const Theme& theme = Theme::global(app);
    gui::Tiling t = decorations.tiling;
    auto radii = window_corner_radii(decorations, theme.window_radius);
    // The platform gets a single margin, which stays at the full shadow size as long as one edge
    // is free. With only the left edge tiled it is 20, although the left padding below is 0.
    float inset = t.all() ? 0 : m_shadow_size;
    pw.set_client_inset(gui::px(inset));
    pw.set_window_corner_radii(radii);

    gui::Edges<gui::Pixels> insets = window_border_insets(decorations, m_shadow_size);
    gui::Div backdrop = gui::v_flex()
                            .id("window-backdrop")
                            .relative()
                            .size_full()
                            .overflow_hidden()
                            .padding_top(insets.top)
                            .padding_left(insets.left)
                            .padding_right(insets.right)
                            .padding_bottom(insets.bottom);
    // Backdrop and content get the same radii as the platform window; each also hides its
    // overflow, so square children do not stick out at the corners.
    auto round = [&](gui::Div& d) {
        d.rounded_top_left(radii.top_left).rounded_top_right(radii.top_right).rounded_bottom_right(radii.bottom_right)
            .rounded_bottom_left(radii.bottom_left);
    };
    round(backdrop);

    gui::Hsla border = theme.color(ColorSlot::WindowBorder);
    auto line = [&](bool tiled) { return gui::px(tiled ? 0 : 1); };
    // The zero minimum width lets the content shrink below its natural width in a narrow window
    // instead of pushing past the frame.
    gui::Div content = gui::v_flex()
                           .id("window-content")
                           .flex_grow()
                           .w_full()
                           .min_w(gui::px(0))
                           .overflow_hidden()
                           .border_top(line(t.top))
                           .border_left(line(t.left))
                           .border_right(line(t.right))
                           .border_bottom(line(t.bottom))
                           .border_color(border)
                           .bg(theme.fill(ColorSlot::Background).background);
    round(content);
    // The shadow is drawn only while all four edges are free. An inactive window gets 70% of the
    // active strength: 0.18 × 0.7 = 0.126.
    if (!t.top && !t.left && !t.right && !t.bottom) {
        float alpha = window.is_active() ? 0.18f : 0.126f;
        content.shadow({ { gui::hsla(0, 0, 0, alpha), { gui::px(0), gui::px(2) }, gui::px(10), gui::px(-1) },
            { gui::hsla(0, 0, 0, alpha), { gui::px(0), gui::px(1) }, gui::px(3), gui::px(0) } });
    }
    content.child(std::move(m_content));
    backdrop.child(std::move(content));

    if (t.any_free()) {
        float band = m_resize_band;
        gui::Div handles = gui::div().absolute().top(gui::px(0)).left(gui::px(0)).size_full();
        // The callback runs after render has returned, so the tiling, band and inset are captured
        // by value.
        handles.on_prepaint([t, band, inset](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
            // The bounds include the shadow margin, which is taken off here to find the content.
            // With an inset of 20 and no tiling, 840 by 640 gives origin (20, 20) and size 800 by
            // 600; with the left edge tiled, x becomes 0 and the width 820.
            gui::Point<gui::Pixels> origin { bounds.origin.x + gui::px(t.left ? 0 : inset), bounds.origin.y + gui::px(t.top ? 0 : inset) };
            gui::Size<gui::Pixels> size { bounds.size.width - gui::px((t.left ? 0 : inset) + (t.right ? 0 : inset)),
                bounds.size.height - gui::px((t.top ? 0 : inset) + (t.bottom ? 0 : inset)) };
            for (const auto& handle : resize_handles(size, t, band)) {
                gui::Bounds<gui::Pixels> at { { origin.x + handle.bounds.origin.x, origin.y + handle.bounds.origin.y },
                    handle.bounds.size };
                auto hitbox = w.input().insert_hitbox(at, bounds);
                w.input().set_cursor_style(resize_cursor(handle.edge), hitbox);
                auto edge = handle.edge;
                w.input().on_mouse_event([hitbox, edge, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                    auto* down = std::get_if<gui::MouseDownEvent>(&event);
                    if (!down || down->button != gui::MouseButton::Left || dcx.phase() != gui::DispatchPhase::Bubble
                        || !w.input().is_hovered(hitbox))
                        return;
                    // The inner half of the top strips overlaps the title bar. Stopping the press
                    // keeps it from listeners that come later, where it could arm a window move as
                    // well.
                    dcx.stop_propagation();
                    w.platform_window().start_window_resize(edge);
                });
            }
        });
        backdrop.child(std::move(handles));
    }
    return gui::AnyElement(std::move(backdrop));
}

} // namespace ui_components::title_bar
