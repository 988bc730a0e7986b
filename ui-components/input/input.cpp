#include "ui-components/input/input.hpp"

#include <algorithm>
#include <memory>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/input/element.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/input/touch_edit.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/spinner.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace ui_components::input {

using ui_base::input::state::InputBaseState;
namespace kind = ui_base::input::kind;

InputMetrics input_metrics(ComponentSize size)
{
    using K = ComponentSize::Kind;
    switch (size.kind) {
    case K::XSmall:
        return { gui::rems(1.25f), gui::rems(0.75f), 4, 0, 6 };
    case K::Small:
        return { gui::rems(1.5f), gui::rems(0.875f), 8, 2, 4 };
    case K::Medium:
        return { gui::rems(2), gui::rems(0.875f), 10, 8, 6 };
    case K::Large:
        return { gui::rems(2.75f), gui::rems(1), 12, 10, 8 };
    case K::Custom:
        break;
    }
    return { gui::rems(1.5f), gui::px(0.875f * size.custom_px), 8, 2, 6 };
}

// The code editor's gutter brings its own space before the numbers: its left padding stays
// at most 6 px.
namespace {
float editor_left_padding(const InputMetrics& metrics) { return std::min(metrics.padding_x, 6.0f); }
} // namespace

template <typename M>
menu::InputContextMenuState context_menu_state(const InputBaseState<M>& state)
{
    return menu::InputContextMenuState {
        .disabled = state.disabled(),
        .read_only = state.read_only(),
        .has_selection = !state.selections().primary().empty(),
        // A secret stays out of the clipboard also while its owner shows it.
        .masked = state.masked() || state.secret(),
    };
}

gui::AccessibleRole input_role(std::optional<gui::AccessibleRole> role, std::optional<gui::AccessibleRole> purpose,
    bool multi_line, bool masked)
{
    using R = gui::AccessibleRole;
    if (role)
        return *role;
    if (multi_line)
        return R::MultilineTextInput;
    if (!purpose && masked)
        purpose = R::PasswordInput;
    switch (purpose.value_or(R::TextInput)) {
    case R::PasswordInput:
    case R::SearchInput:
    case R::EmailInput:
    case R::NumberInput:
    case R::UrlInput:
    case R::PhoneInput:
        return *purpose;
    default:
        return R::TextInput;
    }
}
template menu::InputContextMenuState context_menu_state(const InputBaseState<kind::InputMode>&);
template menu::InputContextMenuState context_menu_state(const InputBaseState<kind::TextareaMode>&);
template menu::InputContextMenuState context_menu_state(const InputBaseState<kind::EditorMode>&);

Input::Input(InputStateHandle state)
    : m_state(std::move(state))
{
}
Input::Input(gui::Entity<TextInputState> state)
    : m_state(std::move(state))
{
}
Input::Input(gui::Entity<TextareaState> state)
    : m_state(std::move(state))
{
}
Input::Input(gui::Entity<EditorState> state)
    : m_state(std::move(state))
{
}

#define INPUT_SETTER(name, type, member)                                                                                \
    Input&& Input::name(type value) &&                                                                                  \
    {                                                                                                                   \
        member = std::move(value);                                                                                      \
        return std::move(*this);                                                                                        \
    }
INPUT_SETTER(id, gui::ElementId, m_id)
INPUT_SETTER(size, ComponentSize, m_size)
INPUT_SETTER(placeholder, std::string, m_placeholder)
INPUT_SETTER(accessible_text, std::string, m_accessible_text)
INPUT_SETTER(prefix, gui::AnyElement, m_prefix)
INPUT_SETTER(suffix, gui::AnyElement, m_suffix)
INPUT_SETTER(appearance, bool, m_appearance)
INPUT_SETTER(bordered, bool, m_bordered)
INPUT_SETTER(focus_bordered, bool, m_focus_bordered)
INPUT_SETTER(cleanable, bool, m_cleanable)
INPUT_SETTER(mask_toggle, bool, m_mask_toggle)
INPUT_SETTER(disabled, bool, m_disabled)
INPUT_SETTER(read_only, bool, m_read_only)
INPUT_SETTER(context_menu, menu::MenuBuilder, m_context_menu)
INPUT_SETTER(context_menu_items, MenuItems, m_context_menu_items)
INPUT_SETTER(on_mouse_down, MouseDownHandler, m_on_mouse_down)
INPUT_SETTER(height, gui::Length, m_height)
INPUT_SETTER(chip_renderer, ChipRenderer, m_chip_renderer)
INPUT_SETTER(purpose, gui::AccessibleRole, m_purpose)
INPUT_SETTER(role, gui::AccessibleRole, m_role)
INPUT_SETTER(list_popup, std::shared_ptr<list_popup::ListPopupDelegate>, m_list_popup)
INPUT_SETTER(gutter_style, gutter_style::GutterStyle, m_gutter_style)
#undef INPUT_SETTER

gui::AnyElement Input::render(gui::Window& window, gui::App& app) &&
{
    InputStateHandle state = m_state;
    return std::visit([&](const auto& entity) { return render_mode(entity, window, app); }, state);
}

namespace {

// A small ghost button of the suffix row with its tooltip.
gui::AnyElement suffix_button(std::string id, gui::AnyElement icon, std::string tip, Button::ClickHandler click,
    gui::Window& window, gui::App& app)
{
    gui::AnyElement button = Button(gui::ElementId(id))
                                 .variant(ButtonVariant::of(ButtonVariant::Kind::Ghost))
                                 .size(ComponentSize::small())
                                 .compact()
                                 .child(std::move(icon))
                                 .on_click(std::move(click))
                                 .render(window, app);
    return gui::AnyElement(gui::div()
            .id(gui::ElementId(id + "-tooltip"))
            .flex()
            .child(std::move(button))
            .tooltip([tip](gui::Window&, gui::App& a) { return tooltip::Tooltip(tip).build_view(a); }));
}

// Whether the window's focused-input slot names `input`.
bool slot_holds(const root::WindowState* ws, const root::FocusedInput& input)
{
    return ws && ws->focused_input() && *ws->focused_input() == input;
}

// Reports `input` as the window's focused input while it has the focus, and takes it back
// when the focus left; nothing is written when the slot already agrees.
void register_focus(bool focused, const root::FocusedInput& input, gui::Window& window, gui::App& app)
{
    const auto* ws = root::WindowState::current(window, app);
    if (!ws)
        return;
    bool holds = slot_holds(ws, input);
    if (focused != holds)
        root::WindowState::set_focused_input(window, app, focused, input);
}

// The list popup of one input state, kept in element state: its menu, the menu's
// subscription to the state's events, and where the frame lay in the last frame.
struct PopupSlot {
    std::optional<gui::Entity<list_popup::Menu>> menu;
    std::optional<gui::Subscription> events;
    std::shared_ptr<gui::Bounds<gui::Pixels>> frame = std::make_shared<gui::Bounds<gui::Pixels>>();
};

// Up, Down, Enter and Escape reach the open popup before the input; what it does not take
// goes on to the input.
template <typename S>
void install_popup_actions(gui::Interactive& frame, const gui::Entity<list_popup::Menu>& menu, const gui::Entity<S>& state)
{
    namespace in = ui_base::input;
    using Menu = list_popup::Menu;
    auto weak_menu = menu.downgrade();
    auto weak_state = state.downgrade();
    auto on = [&](std::type_index type, std::function<bool(Menu&, const gui::Action&, gui::Window&, gui::Context<Menu>&)> take) {
        std::move(frame).on_action(
            type,
            [weak_menu, take](const gui::Action& action, gui::DispatchContext& dcx) {
                auto strong = weak_menu.upgrade();
                bool taken = strong && strong->update(*dcx.app(), [&](Menu& m, gui::Context<Menu>& cx) {
                    return take(m, action, *dcx.window(), cx);
                });
                if (!taken)
                    dcx.propagate();
            },
            gui::DispatchPhase::Capture);
    };
    on(typeid(in::MoveUp), [](Menu& m, const gui::Action&, gui::Window& w, gui::Context<Menu>& cx) { return m.move_up(w, cx); });
    on(typeid(in::MoveDown), [weak_state](Menu& m, const gui::Action&, gui::Window& w, gui::Context<Menu>& cx) {
        auto input = weak_state.upgrade();
        return input && m.move_down(input->read(cx).value(), w, cx);
    });
    on(typeid(in::Enter), [](Menu& m, const gui::Action&, gui::Window& w, gui::Context<Menu>& cx) { return m.enter(w, cx); });
    on(typeid(in::Escape), [](Menu& m, const gui::Action&, gui::Window& w, gui::Context<Menu>& cx) { return m.escape(w, cx); });
}

} // namespace

namespace {

// The code editor's colours of the theme's highlight theme, the built-in one when it has none.
kind::EditorMode::EditorColors editor_colors(const theme::Theme& theme)
{
    const auto& highlight = theme.highlight_theme ? theme.highlight_theme : theme::default_highlight_theme();
    const theme::HighlightThemeStyle& style = highlight->style;
    return { style.editor_background, style.editor_foreground, style.editor_active_line_background, style.editor_line_number,
             style.editor_active_line_number, style.editor_invisible, style.editor_gutter_background };
}

} // namespace

template <typename M>
gui::AnyElement Input::render_mode(const gui::Entity<InputBaseState<M>>& state, gui::Window& window, gui::App& app)
{
    using S = InputBaseState<M>;
    using Cx = gui::Context<S>;
    constexpr bool multi_line = M::multi_line;
    const auto& theme = theme::Theme::global(app);
    using theme::ColorSlot;

    // 1. Settings into the state; each setter notifies only on a change.
    state.update(app, [&](S& s, Cx& cx) {
        s.set_disabled(m_disabled, cx);
        s.set_read_only(m_read_only, cx);
        // Right-to-left interfaces right-align the text, unless the owner's style aligns it
        // otherwise; the state ignores the flag for text areas.
        auto align = m_style.text.text_align;
        s.set_right_to_left(ui_base::layout_is_rtl(app) && (!align || *align == gui::TextAlign::Right), cx);
        s.set_text_align(align ? *align : gui::TextAlign::Left, cx);
        // A pattern mask's own hint ("__/__") is not a placeholder worth showing.
        std::optional<std::string> shown = m_placeholder;
        if (!shown && !s.own_placeholder().empty() && s.own_placeholder() == s.mask().placeholder())
            shown = std::string();
        s.set_shown_placeholder(shown, cx);
        // Pushed every frame, so a label the owner stops giving is not announced any more;
        // a change redraws the state's node.
        std::string label = m_accessible_text.value_or(std::string());
        gui::AccessibleRole role = input_role(m_role, m_purpose, multi_line, s.masked());
        bool secret = m_purpose == gui::AccessibleRole::PasswordInput;
        // The first render sets them before the state's node is built, so only a later
        // change has a node to redraw: a window that opens with an input paints once.
        if (s.accessible_label() != label || s.accessible_role() != role || s.secret() != secret) {
            bool drawn_before = s.accessible_role().has_value();
            s.set_accessible_label(std::move(label));
            s.set_accessible_role(role);
            s.set_secret(secret);
            if (drawn_before)
                cx.notify();
        }
        if constexpr (M::editor) {
            // The code editor's view keeps the text paddings on its own root, so that its gutter
            // strip can reach into the left one; the owner's gutter style goes with it.
            InputMetrics m = input_metrics(m_size);
            gui::Edges<float> padding { m.padding_y, m.padding_x, m.padding_y, editor_left_padding(m) };
            auto& data = s.mode_data();
            if (data.view_padding != padding || data.gutter_style != m_gutter_style) {
                data.view_padding = padding;
                data.gutter_style = m_gutter_style;
                cx.notify();
            }
            // The colour theme's editor colours: its text, current row, line numbers,
            // whitespace markers and gutter.
            if (auto colors = editor_colors(theme); data.editor_colors != colors) {
                data.editor_colors = colors;
                cx.notify();
            }
        }
    });
    const S& s = state.read(app);
    gui::FocusHandle state_focus = s.focus_handle();
    bool disabled = s.disabled();
    bool read_only = s.read_only();
    bool masked = s.masked();
    bool loading = s.loading();

    // 2. The window's focused input, once the frame is drawn: fields of dialogs and sheets
    // render inside the window state's own render, which must not be touched from there.
    root::FocusedInput me { multi_line ? root::FocusedInput::TextArea : root::FocusedInput::SingleLine, gui::AnyEntity(state) };
    window.after_frame([me, state_focus](gui::Window& w, gui::App& a) { register_focus(w.input().is_focused(state_focus), me, w, a); });

    // 5. Frame metrics.
    InputMetrics metrics = input_metrics(m_size);
    bool rtl = ui_base::layout_is_rtl(app);
    gui::ElementId frame_id = m_id ? *m_id : gui::ElementId("input", static_cast<std::uint64_t>(state.id().slot));
    std::string focus_key = window.global_id() + "/input-frame-focus:" + std::to_string(state.id().slot);
    gui::FocusHandle frame_focus = window.with_element_state<gui::FocusHandle>(
        focus_key, [&] { return app.focus_handle(); }, [](gui::FocusHandle& h) { return h; });

    gui::Div frame = rtl ? gui::div().flex_row_reverse() : gui::div().flex_row();
    frame.id(frame_id)
        .items_center()
        .w_full()
        .relative()
        .text_size(metrics.text_size)
        .line_height(gui::rems(1.25f))
        .gap(gui::px(metrics.gap))
        .track_focus(frame_focus);
    if (!multi_line) {
        frame.h(metrics.height).padding_x(gui::px(metrics.padding_x)).padding_y(gui::px(metrics.padding_y));
    } else if (m_height) {
        frame.h(*m_height);
    }

    // 6. Colours.
    float radius = theme.radius;
    if (m_appearance) {
        gui::Hsla border = theme.color(ColorSlot::InputBorder);
        gui::Hsla background = theme.color(ColorSlot::Background);
        gui::Hsla fill = theme.is_dark() ? gui::mix_oklab(border, background, 0.3f) : background;
        if (disabled) {
            fill = gui::mix_oklab(border, background, 0.8f);
            fill = fill.with_alpha(fill.a * 0.5f);
        }
        if constexpr (M::editor)
            fill = editor_colors(theme).background.value_or(fill);
        frame.rounded(gui::px(radius)).bg(fill);
        if (m_bordered)
            frame.border(gui::px(1)).border_color(border);
    }

    // 7. The user's style, then the focus decoration over it.
    frame.text_color(theme.color(ColorSlot::Foreground));
    frame.style().refine(m_style);
    bool counts_focused = !disabled && (window.input().is_focused(state_focus) || window.input().is_focused(frame_focus));
    if (counts_focused && m_appearance && m_bordered && m_focus_bordered) {
        gui::Hsla ring = theme.color(ColorSlot::Ring);
        const auto& widths = frame.style().border_widths;
        auto none = [](const std::optional<gui::Length>& w) { return !w || w->value == 0; };
        bool borderless = none(widths.top) && none(widths.right) && none(widths.bottom) && none(widths.left);
        frame.border(gui::px(1)).border_color(ring);
        if (theme.focus_ring) {
            float inset = -(1.0f + 3.0f);
            frame.child(gui::AnyElement(gui::div()
                    .id("focus-ring")
                    .absolute()
                    .flex_none()
                    .top(gui::px(inset))
                    .right(gui::px(inset))
                    .bottom(gui::px(inset))
                    .left(gui::px(inset))
                    .border(gui::px(3))
                    .border_color(ring.with_alpha(0.5f))
                    .rounded(gui::px(radius + 3))));
        } else if (borderless) {
            // Without rings a frame the owner drew borderless still shows where the focus is.
            frame.child(gui::AnyElement(gui::div()
                    .id("focus-ring")
                    .absolute()
                    .flex_none()
                    .inset(gui::px(0))
                    .border(gui::px(1))
                    .border_color(ring)
                    .rounded(gui::px(std::max(0.0f, radius)))));
        }
    }

    // 9. Prefix, text (with its chips) and the suffix row.
    if (m_prefix) {
        gui::Div prefix = gui::div().flex().items_center().flex_shrink_0();
        if (disabled)
            prefix.opacity(0.5f);
        frame.child(gui::AnyElement(std::move(prefix.child(std::move(*m_prefix)))));
    }
    gui::Div text = gui::div();
    text.relative().flex_1().min_w(gui::px(0));
    if constexpr (multi_line) {
        // Text areas keep their paddings inside, around the scrolled text (the code editor's
        // view pads its own root).
        text.size_full().flex_col();
        if constexpr (!M::editor)
            text.padding_x(gui::px(metrics.padding_x)).padding_y(gui::px(metrics.padding_y));
    }
    text.child(state);
    gui::Size<gui::Pixels> inset {};
    if constexpr (multi_line)
        inset = { gui::px(M::editor ? editor_left_padding(metrics) : metrics.padding_x), gui::px(metrics.padding_y) };
    if (auto chips = token_chips(state, m_chip_renderer, window, app, inset))
        text.child(std::move(*chips));
    frame.child(gui::AnyElement(std::move(text)));

    bool show_clear = m_cleanable && !multi_line && !disabled && !read_only && !loading && !s.text().empty();
    if (loading || m_mask_toggle || show_clear || m_suffix) {
        gui::Div row = rtl ? gui::div().flex_row_reverse() : gui::div().flex_row();
        row.id("suffix").items_center().flex_shrink_0().gap(gui::px(metrics.gap));
        if (disabled)
            row.opacity(0.5f);
        auto weak = state.downgrade();
        if (loading)
            row.child(Spinner().size(m_size).color(theme.color(ColorSlot::MutedForeground)).render(window, app));
        if (m_mask_toggle) {
            gui::AnyElement eye = Icon(masked ? IconName::Eye : IconName::EyeOff).size(ComponentSize::small()).render(window, app);
            row.child(suffix_button("toggle-mask", std::move(eye),
                i18n::label(masked ? "Input.Show Password" : "Input.Hide Password"),
                [weak](gui::Window&, gui::App& a) {
                    if (auto strong = weak.upgrade())
                        strong->update(a, [](S& st, Cx& cx) { st.set_masked(!st.masked(), cx); });
                },
                window, app));
        }
        if (show_clear) {
            gui::AnyElement close = Icon(IconName::Close).size(ComponentSize::xsmall()).render(window, app);
            row.child(suffix_button("clean", std::move(close), i18n::label("Input.Clear"),
                [weak](gui::Window& w, gui::App& a) {
                    if (auto strong = weak.upgrade())
                        strong->update(a, [&](S& st, Cx& cx) {
                            // Through the replacement path: the owner hears the change and Undo brings the text back.
                            st.select_all(w, cx);
                            st.replace_text_in_range(std::nullopt, "", w, cx);
                            st.focus(w, cx);
                        });
                },
                window, app));
        }
        if (m_suffix)
            row.child(std::move(*m_suffix));
        frame.child(gui::AnyElement(std::move(row)));
        if (rtl)
            frame.padding_left(gui::px(metrics.padding_x));
        else
            frame.padding_right(gui::px(metrics.padding_x));
    }

    // 4. The touch selection's handles and edit menu.
    std::string touch_key = window.global_id() + "/input-touch-selection:" + std::to_string(state.id().slot);
    auto touch = window.with_element_state<std::shared_ptr<TouchMemory>>(
        touch_key, [] { return std::make_shared<TouchMemory>(); }, [](std::shared_ptr<TouchMemory>& t) { return t; });
    for (auto& control : touch_controls(touch, state, window, app))
        frame.child(std::move(control));

    // 12. The list popup of single-line inputs, and the four actions it takes first.
    std::optional<gui::Entity<list_popup::Menu>> popup;
    std::shared_ptr<gui::Bounds<gui::Pixels>> frame_bounds;
    if constexpr (!multi_line) {
        if (m_list_popup) {
            std::string popup_key = window.global_id() + "/input-list-popup:" + std::to_string(state.id().slot);
            auto& slot = window.with_element_state<PopupSlot>(
                popup_key, [] { return PopupSlot {}; }, [](PopupSlot& p) -> PopupSlot& { return p; });
            if (!slot.menu) {
                auto delegate = m_list_popup;
                gui::WindowId window_id = window.id();
                slot.menu = app.new_entity<list_popup::Menu>([&](auto&) { return list_popup::Menu(delegate, window_id); });
                auto weak_menu = slot.menu->downgrade();
                slot.events = app.subscribe<ui_base::input::state::InputEvent>(state,
                    [weak_menu, window_id](const gui::Entity<S>& input, const ui_base::input::state::InputEvent& event, gui::App& a) {
                        auto strong = weak_menu.upgrade();
                        if (!strong)
                            return;
                        bool focused = false;
                        (void)a.update_window(window_id, [&](gui::Window& w, gui::App& wa) {
                            focused = w.input().is_focused(input.read(wa).focus_handle());
                        });
                        strong->update(a, [&](list_popup::Menu& menu, gui::Context<list_popup::Menu>& mcx) {
                            menu.on_input_event(input.read(a), event, focused, mcx);
                        });
                    });
            }
            popup = slot.menu;
            frame_bounds = slot.frame;
            if (window.input().is_focused(state_focus) && popup->read(app).is_open(app))
                frame.child(list_popup::render_popup(*popup, state.id().slot, *frame_bounds, window, app));
        }
    }

    // 13. The frame's pointer: a disabled input takes every press itself, a right press
    // opens the context menu, and the owner may take presses first.
    auto weak = state.downgrade();
    bool editable = !disabled && !read_only;
    auto on_down = editable ? m_on_mouse_down : MouseDownHandler {};
    auto custom_menu = m_context_menu;
    auto menu_items = m_context_menu_items;
    auto listener = [weak, disabled, on_down, custom_menu, menu_items, me, touch](
                        const gui::PlatformInput& event, bool over, gui::DispatchContext& dcx) {
        gui::Window& w = *dcx.window();
        gui::App& a = *dcx.app();
        if (dcx.phase() == gui::DispatchPhase::Bubble) {
            auto strong = weak.upgrade();
            if (strong && touch_event(touch, *strong, event, over, w, a)) {
                dcx.prevent_default();
                dcx.stop_propagation();
                return;
            }
        }
        if (!over)
            return;
        const auto* down = std::get_if<gui::MouseDownEvent>(&event);
        if (dcx.phase() == gui::DispatchPhase::Capture) {
            if (disabled && (down || std::holds_alternative<gui::MouseUpEvent>(event))) {
                dcx.prevent_default();
                dcx.stop_propagation();
                return;
            }
            if (down && on_down && on_down(*down, w, a))
                dcx.stop_propagation();
            return;
        }
        const auto* up = std::get_if<gui::MouseUpEvent>(&event);
        if (!down && !(up && up->button == gui::MouseButton::Right))
            return;
        auto strong = weak.upgrade();
        if (!strong)
            return;
        if (up) {
            // The release opens the menu the right press prepared, at the press.
            std::optional<gui::Point<gui::Pixels>> position;
            menu::InputContextMenuState flags;
            strong->update(a, [&](S& st, Cx& cx) {
                if (auto pending = st.take_pending_context_menu(cx)) {
                    position = pending->position;
                    flags = context_menu_state(st);
                }
            });
            if (!position)
                return;
            register_focus(true, me, w, a);
            auto before = w.input().focused();
            if (custom_menu) {
                menu::input_context_menu(custom_menu, flags, w, a, *position);
            } else {
                menu::NativeMenu items = menu::default_input_menu(flags);
                if (menu_items)
                    items = menu_items(std::move(items), w, a);
                menu::show_context_menu(std::move(items), w, a, *position);
            }
            if constexpr (M::editor)
                strong->update(a, [&](S& st, Cx& cx) { st.note_context_menu_focus(before, w.input().focused(), cx); });
            dcx.stop_propagation();
            return;
        }
        if (down->button == gui::MouseButton::Left) {
            // A press on the frame around the text (its padding, the prefix) focuses the text,
            // not the frame: typing goes on where the user pointed.
            if (!disabled && !dcx.default_prevented()) {
                strong->update(a, [&](S& st, Cx& cx) { st.focus(w, cx); });
                dcx.prevent_default();
            }
            return;
        }
        if (down->button != gui::MouseButton::Right)
            return;
        // The menu's actions run from the input, so it takes the focus first; the caret
        // moves to the press now and the menu opens on the release.
        strong->update(a, [&](S& st, Cx& cx) {
            st.focus(w, cx);
            st.context_menu_press(ui_base::input::element::offset_for_point(st, down->position), down->position, cx);
        });
        dcx.stop_propagation();
    };
    gui::Interactive interactive = gui::interactive(gui::AnyElement(std::move(frame)));
    std::move(interactive).on_mouse(std::move(listener));
    if (popup) {
        std::move(interactive).on_prepaint([frame_bounds](gui::Bounds<gui::Pixels> bounds, gui::HitboxId, gui::Window&, gui::App&) {
            *frame_bounds = bounds;
        });
        install_popup_actions(interactive, *popup, state);
    }
    return gui::AnyElement(std::move(interactive));
}

} // namespace ui_components::input
