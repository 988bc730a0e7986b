/*
 * Builds one frame of a modal dialog from the values set on a `Dialog`, and turns a dialog with a
 * trigger into a builder that opens it in the window's stack. `render` works out the metrics,
 * wires the answers into the base dialog, assembles the panel, places it for the current animation
 * progress and, during the exit, wraps the whole in an input guard. The layer fields have to be
 * filled in before `render`, since the stack offset, priority, progress and closing state come
 * from them. Rendering moves the elements and the base out, so a `Dialog` can be rendered once,
 * while a `HostedDialog` record can be applied to a fresh one each frame.
 */
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/title_bar/title_bar.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/popup.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/text_selection/scopes.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/scroll/scrollable.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::dialog {

using gui::px;
using theme::ColorSlot;
using theme::Theme;

namespace {

// Title bar height: presses above it on a backdrop never close a dialog.
constexpr float title_bar_height = 34;

// Gives the fallback both for a padding that was not set and for one that does not resolve to
// pixels. Relative lengths resolve against the window's rem size and its current text size.
float padding_pixels(const std::optional<gui::Length>& length, float fallback, gui::Window& window)
{
    if (!length)
        return fallback;
    float text_size = window.text_style().font_size_in_pixels(window.rem_size()).value;
    return length->resolve(window.rem_size(), text_size).value_or(fallback);
}

std::vector<gui::BoxShadow> panel_shadows(float progress)
{
    // The shadow fades with the panel: a progress of 0.5 gives an alpha of 0.05, a finished
    // entrance 0.1.
    float alpha = std::clamp(0.1f * progress, 0.0f, 1.0f);
    gui::Hsla color = gui::hsla(0, 0, 0, alpha);
    return { { color, { px(0), px(20) }, px(25), px(-5), false }, { color, { px(0), px(8) }, px(10), px(-6), false } };
}

} // namespace

gui::Edges<float> decoration_insets(const gui::Window& window)
{
    // The border's shadow margin, by the window border's own rule.
    float shadow = window.client_inset() > gui::px(0) ? window.client_inset().value : 20.0f;
    // A client inset of 0 counts as a shadow of 20 here. `metrics` subtracts the result from the
    // viewport and `render` adds it back to positions, so both have to use this same function.
    auto insets = title_bar::window_border_insets(window.platform_window().decorations_state(), shadow);
    return { insets.top.value, insets.right.value, insets.bottom.value, insets.left.value };
}

// The chain returns a reference to the object it was called on, not a new one, so a chain begun on
// a temporary must be rendered or moved into a value within the same expression.
DialogTitle&& DialogTitle::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}
DialogTitle&& DialogTitle::children(std::vector<gui::AnyElement> children) &&
{
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement DialogTitle::render(gui::Window& window, gui::App& app) &&
{
    ui_base::dialog::DialogTitle title;
    for (auto& c : m_children)
        std::move(title).child(std::move(c));
    // Weight and line height are defaults: they are set before the caller's style is refined in,
    // so that a value given there wins.
    title.style().text.font_weight = gui::FontWeight { 600 };
    title.style().text.line_height = gui::relative(1.25f);
    title.style().refine(m_style);
    return std::move(title).render(window, app);
}

DialogContent&& DialogContent::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}
DialogContent&& DialogContent::children(std::vector<gui::AnyElement> children) &&
{
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement DialogContent::render(gui::Window&, gui::App& app) &&
{
    // The same order as in the title: full width, growth and rounding first, then the caller's
    // style over them.
    gui::Div column = gui::v_flex().w_full().flex_1().rounded(px(Theme::global(app).radius_lg));
    column.style().refine(m_style);
    for (auto& c : m_children)
        column.child(std::move(c));
    return gui::AnyElement(std::move(column));
}

Dialog::Dialog(gui::Window&, gui::App& app)
    : m_base(ui_base::dialog::Dialog(app))
{ }

// Generates one chained setter. `wrap` turns the value into what the member stores: `SAME` stores
// it directly, while `make_shared` puts texts and callbacks behind a pointer to const, so copies
// of the settings share one value that cannot change under them.
#define DIALOG_SETTER(name, type, member, wrap)                                                                        \
    Dialog&& Dialog::name(type value)&&                                                                                \
    {                                                                                                                  \
        member = wrap(std::move(value));                                                                               \
        return std::move(*this);                                                                                       \
    }
#define SAME(x) x

DIALOG_SETTER(ok_text, std::string, m_settings.ok_text, std::make_shared<const std::string>)
DIALOG_SETTER(cancel_text, std::string, m_settings.cancel_text, std::make_shared<const std::string>)
DIALOG_SETTER(ok_variant, ButtonVariant, m_settings.ok_variant, SAME)
DIALOG_SETTER(cancel_variant, ButtonVariant, m_settings.cancel_variant, SAME)
DIALOG_SETTER(show_cancel, bool, m_settings.show_cancel, SAME)
DIALOG_SETTER(on_ok, Guard, m_settings.on_ok, std::make_shared<const Guard>)
DIALOG_SETTER(on_cancel, Guard, m_settings.on_cancel, std::make_shared<const Guard>)
DIALOG_SETTER(on_close, OnClose, m_settings.on_close, std::make_shared<const OnClose>)
DIALOG_SETTER(trigger, gui::AnyElement, m_trigger, SAME)
DIALOG_SETTER(header, gui::AnyElement, m_header, SAME)
DIALOG_SETTER(title, gui::AnyElement, m_title, SAME)
DIALOG_SETTER(content, ContentBuilder, m_content, std::make_shared<const ContentBuilder>)
DIALOG_SETTER(footer, gui::AnyElement, m_footer, SAME)
DIALOG_SETTER(width, float, m_dialog_layout.width, SAME)
DIALOG_SETTER(max_width, float, m_dialog_layout.max_width, SAME)
DIALOG_SETTER(margin_top, float, m_dialog_layout.margin_top, SAME)
DIALOG_SETTER(centered, bool, m_dialog_layout.centered, SAME)
DIALOG_SETTER(show_close, bool, m_dialog_layout.show_close, SAME)
DIALOG_SETTER(overlay, bool, m_dialog_layout.overlay, SAME)
DIALOG_SETTER(close_on_outside_press, bool, m_dialog_layout.close_on_outside_press, SAME)
DIALOG_SETTER(keyboard, bool, m_dialog_layout.keyboard, SAME)
DIALOG_SETTER(motion, MotionPreset, m_dialog_layout.motion, SAME)

#undef SAME
#undef DIALOG_SETTER

Dialog&& Dialog::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}
Dialog&& Dialog::children(std::vector<gui::AnyElement> children) &&
{
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

// `top` and `left` are measured from the corner inside the decorations; `render` adds the insets.
// With a 1000 by 800 viewport, no insets, depth 1 and the default layout, the panel is 448 wide at
// left (1000 - 448) / 2 = 276 and top 80 + 16 = 96, with a maximum height of 800 - 32 - 16 = 752.
Dialog::Metrics Dialog::metrics(gui::Window& window) const
{
    Metrics m;
    m.insets = decoration_insets(window);
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    m.available_width = viewport.width.value - m.insets.left - m.insets.right;
    m.available_height = viewport.height.value - m.insets.top - m.insets.bottom;
    float depth = static_cast<float>(m_layer.depth);
    // For a centred dialog this is the line its middle sits on, not its top edge; the corner
    // chosen in `render` has to match.
    m.top = m_dialog_layout.centered ? m.available_height * 0.5f
                                     : m_dialog_layout.margin_top.value_or(m.available_height / 10);
    m.top += depth * 16;
    // Keeps 16 pixels free on each side of a narrow window: 300 available pixels give a panel of
    // 268. The inner `max` stops the width from going negative when less than 32 is available.
    m.panel_width = std::min(m_dialog_layout.width, std::max(m.available_width - 32, 0.0f));
    m.left = (m.available_width - m.panel_width) * 0.5f;
    m.max_height = std::max(m.available_height - 32 - depth * 16, 0.0f);
    return m;
}

gui::AnyElement Dialog::render(gui::Window& window, gui::App& app) &&
{
    // Trigger form: draw the trigger; pressing it opens the dialog in the window's stack.
    if (m_trigger) {
        // The trigger form keeps no answers of its own: those come with the dialog it opens.
        HostedDialog record = HostedDialog::capture(*this);
        record.settings = {};
        // The press callback shares this builder, so each press opens the dialog from the same
        // record. The record holds style, layout and content builder but no elements: a header,
        // title, footer or child set beside a trigger is not carried over, and the content builder
        // has to supply what the opened dialog shows.
        auto builder = hosted_dialog_builder(std::move(record));
        ui_base::dialog::DialogTrigger trigger(std::move(*m_trigger),
            [builder](gui::Window& w, gui::App& a) { root::WindowState::open_dialog(w, a, builder); });
        return std::move(trigger).render(window, app);
    }

    // A missing guard allows the close. The functions are copied out of the settings so that the
    // callbacks below own them and do not depend on this `Dialog`, which is gone after the frame.
    Guard on_ok = m_settings.on_ok ? *m_settings.on_ok : Guard([](auto&, auto&, auto&) { return true; });
    Guard on_cancel = m_settings.on_cancel ? *m_settings.on_cancel : Guard([](auto&, auto&, auto&) { return true; });
    OnClose on_close = m_settings.on_close ? *m_settings.on_close : OnClose([](auto&, auto&, auto&) {});

    Metrics m = metrics(window);
    // Without a presence the dialog counts as fully shown. The clamp keeps an animation that
    // overshoots, say to 1.05, from pushing opacity and position past their end values.
    float progress = m_layer.presence ? std::clamp(m_layer.presence->first, 0.0f, 1.0f) : 1.0f;
    bool closing = m_layer.presence && m_layer.presence->second;
    const Theme& theme = Theme::global(app);
    bool rtl = ui_base::layout_is_rtl(app);

    // Read from the caller's style here because the panel's own side padding is cleared further
    // down; the left and right values are then applied to each section.
    float pad_top = padding_pixels(m_style.padding.top, 16, window);
    float pad_right = padding_pixels(m_style.padding.right, 16, window);
    float pad_bottom = padding_pixels(m_style.padding.bottom, 16, window);
    float pad_left = padding_pixels(m_style.padding.left, 16, window);

    bool top_most = m_layer.top_most;

    // What lies under a dialog sees no pointer, also while the dialog animates out.
    gui::Div container = gui::div().id("dialog").w(px(m.available_width)).h(px(m.available_height)).occlude();
    // The interactive backdrop below is left out during the exit, so a plain one is painted in its
    // place and fades with the container.
    if (closing && m_layer.overlay_visible)
        container.child(gui::div().absolute().inset(px(0)).bg(theme.color(ColorSlot::Overlay)));

    if (!m_base)
        base::fatal("Dialog base host is always present");
    // A moved-from optional still holds a value, so it is reset as well; a second `render` then
    // stops at the check above instead of using an emptied base.
    ui_base::dialog::Dialog base = std::move(*m_base);
    m_base.reset();
    base.style().inset.top = px(m.insets.top);
    base.style().inset.left = px(m.insets.left);
    base.style().size.width = px(m.available_width);
    base.style().size.height = px(m.available_height);
    // Closing switches off keys, outside presses and the active state whatever the layout says,
    // and a dialog that is not top-most is inactive even while open.
    base = std::move(base)
               .layer_index(m_layer.dialog_id)
               .priority(root::dialog_priority(m_layer.stack_index))
               .dead_zone(title_bar_height)
               .keyboard(m_dialog_layout.keyboard && !closing)
               .close_on_outside_press(m_dialog_layout.close_on_outside_press && !closing)
               .active(top_most && !closing);
    // `overlay` decides whether there is a backdrop, `overlay_visible` whether it is painted: with
    // the first set and the second not, a transparent one still lies there to take presses.
    if (!closing && m_dialog_layout.overlay) {
        gui::Div backdrop = gui::div().absolute().w_full().h_full();
        if (m_layer.overlay_visible)
            backdrop.bg(theme.color(ColorSlot::Overlay));
        // Like the title bar's free space: a press that closes nothing moves the window.
        std::move(base).overlay(gui::AnyElement(gui::interactive(gui::AnyElement(std::move(backdrop))).window_drag_area()));
    }
    base = std::move(base)
               .confirm_guard(
                   [closing, on_ok](const auto& e, gui::Window& w, gui::App& a) { return !closing && on_ok(e, w, a); })
               .dismiss_guard([closing, on_cancel](const auto& e, gui::Window& w, gui::App& a) {
                   // The closing test comes first, so a guard is not asked again while the dialog
                   // animates out. The confirm guard has the same order.
                   return !closing && on_cancel(e, w, a);
               })
               .on_closed([closing](bool confirmed, gui::Window& w, gui::App& a) {
                   // This call names no dialog, so it relies on the close coming from the top-most
                   // one, which is the one marked active above.
                   if (!closing)
                       root::WindowState::close_top_dialog(w, a, confirmed);
               })
               .after_close([on_close](const auto& e, gui::Window& w, gui::App& a) { on_close(e, w, a); });

    // The panel.
    float pad_gap = std::max(pad_top, 8.0f);
    gui::Div panel = gui::v_flex().id("surface").occlude();
    panel.border(px(1)).border_color(theme.color(ColorSlot::Border)).rounded(px(theme.radius_lg));
    panel.bg(theme.fill(ColorSlot::Background).background);
    panel.min_h(gui::rems(6)).padding_top(px(pad_top)).padding_bottom(px(pad_bottom)).gap(px(pad_gap));
    // Order matters from here on: the caller's style overrides the defaults set before it, while
    // side padding, width and maximum height are set after it and so override the caller.
    panel.style().refine(m_style);
    // The sections carry the side padding instead, so the scroll area of the body reaches the full
    // width of the panel while its children stay inset.
    panel.padding_left(px(0)).padding_right(px(0));
    panel.w(px(m.panel_width)).max_h(px(m.max_height));
    if (m_dialog_layout.max_width)
        panel.max_w(px(*m_dialog_layout.max_width));

    auto sides = [&](gui::Div d) { return std::move(d).padding_left(px(pad_left)).padding_right(px(pad_right)); };
    gui::Div main = gui::v_flex().flex_1().overflow_hidden().gap_y(gui::rems(0.5f));
    if (m_header)
        main.child(sides(gui::div()).child(std::move(*m_header)));
    if (m_title) {
        DialogTitle title;
        title.padding_left(px(pad_left)).padding_right(px(pad_right));
        main.child(std::move(title).child(std::move(*m_title)).render(window, app));
    }
    if (m_content) {
        DialogContent content;
        // Set before the builder runs, so the builder can change them. What is rendered is the
        // content it returns, which need not be the one it was given.
        content.padding_left(px(pad_left)).padding_right(px(pad_right)).gap(px(pad_bottom));
        main.child((*m_content)(std::move(content), window, app).render(window, app));
    }
    if (!m_children.empty()) {
        gui::Div body = sides(gui::v_flex().size_full());
        for (auto& c : m_children)
            body.child(std::move(c));
        // The scroller sits in a growing, clipped box, which limits its height to the space left
        // in the panel, so long content scrolls instead of stretching the dialog.
        main.child(gui::div().flex_1().overflow_hidden().child(gui::AnyElement(scroll::v_scrollable(std::move(body)))));
    }
    panel.child(std::move(main));
    // Added to the panel and not to `main`, so the footer stays outside the scrolled and clipped
    // part.
    if (m_footer)
        panel.child(sides(gui::div()).child(std::move(*m_footer)));
    if (m_dialog_layout.show_close) {
        ui_base::dialog::DialogClose close;
        // The button sits 10 pixels closer to the edge than the content, but never nearer than 8:
        // a padding of 16 gives max(6, 8) = 8, one of 24 gives 14. The side offsets follow the
        // same rule, on the left in right-to-left layouts.
        close.absolute().top(px(std::max(pad_top - 10, 8.0f)));
        if (rtl)
            close.left(px(std::max(pad_left - 10, 8.0f)));
        else
            close.right(px(std::max(pad_right - 10, 8.0f)));
        // The button and the close control share one target: ui::Cancel starts inside the dialog.
        auto close_button = Button(gui::ElementId("close"))
                          .icon(IconName::Close)
                          .size(ComponentSize::small())
                          .variant(ButtonVariant::of(ButtonVariant::Kind::Text))
                          .tooltip("Close")
                          .on_click([target = close.target()](gui::Window& w, gui::App&) {
                              ui_base::dialog::dispatch_close(target, w);
                          });
        panel.child(std::move(close).custom(std::move(close_button).render(window, app)).render(window, app));
    }
    panel.opacity(progress).shadow(panel_shadows(progress));

    // Placement of the panel inside the window.
    float ax = m.insets.left + m.left;
    float ay = m.insets.top + m.top;
    float shift = 0;
    switch (m_dialog_layout.motion) {
    case MotionPreset::Slide:
        // Slides down from the top inset: with a top of 80, a progress of 0.25 puts the panel at
        // 20. The exit runs the same path back as the progress falls.
        ay = m.insets.top + m.top * progress;
        break;
    case MotionPreset::Lift: {
        float distance = theme.motion.distances[0] * window.rem_size().value;
        // The panel starts above its place and sinks into it, but no higher than 16 from the top.
        // With a top of 30 and a distance of 32 the shift starts at min(32, 14) = 14, is 7 at half
        // progress and ends at 0.
        shift = std::min(distance, std::max(0.0f, m.top - 16)) * (1 - progress);
        break;
    }
    // Neither preset moves the panel; the opacity still follows the progress, as it does for every
    // preset.
    case MotionPreset::Fade:
    case MotionPreset::None:
        break;
    }
    // A centred panel is attached by the middle of its left edge, so its height need not be known
    // to centre it on `m.top`.
    auto corner = m_dialog_layout.centered ? ui_base::popup::PopupCorner::LeftCenter : ui_base::popup::PopupCorner::TopLeft;
    // The panel occludes the pointer itself, so the layer around it is told not to.
    auto layer = ui_base::popup::PopupLayer::at_point({ px(ax), px(ay - shift) }, corner)
                     .margin(16)
                     .occlude(false)
                     .child(gui::AnyElement(ui_base::text_selection::ScopedContent(
                         m_layer.selection_scope, gui::AnyElement(std::move(panel)))));
    std::move(base).panel(gui::AnyElement(std::move(layer)));

    container.child(std::move(base).render(window, app));
    // Set on the container, so the backdrop fades together with the panel.
    container.opacity(progress);
    gui::AnyElement shown(std::move(container));
    if (closing) {
        // A closing dialog takes no input: presses, releases and keys stop at its container,
        // and a layer over it takes the rest of the pointer.
        gui::Interactive guard = gui::interactive(gui::AnyElement(gui::div().id("dialog-closing").relative().child(std::move(shown)).child(
            gui::AnyElement(gui::interactive(gui::AnyElement(gui::div().absolute().inset(px(0)))).block_mouse()))));
        // The layer on top hides the guard's own hitbox, so presses are matched by position.
        auto area = std::make_shared<gui::Bounds<gui::Pixels>>();
        std::move(guard)
            .on_prepaint([area](gui::Bounds<gui::Pixels> bounds, gui::HitboxId, gui::Window&, gui::App&) { *area = bounds; })
            .on_mouse([area](const gui::PlatformInput& event, bool, gui::DispatchContext& cx) {
                // Acting in the capture phase stops a press before the dialog's own controls get
                // to handle it.
                if (cx.phase() != gui::DispatchPhase::Capture)
                    return;
                // Stays empty for other events such as moves, which pass this handler; the
                // blocking layer on top deals with those.
                std::optional<gui::Point<gui::Pixels>> at;
                if (auto* down = std::get_if<gui::MouseDownEvent>(&event))
                    at = down->position;
                else if (auto* up = std::get_if<gui::MouseUpEvent>(&event))
                    at = up->position;
                // `area` is shared by the two callbacks: prepaint writes the bounds of the current
                // frame, and this test reads them.
                if (at && area->contains(*at))
                    cx.stop_propagation();
            })
            .on_key([](const gui::KeyEvent&, gui::DispatchContext& cx) { cx.stop_propagation(); }, gui::DispatchPhase::Capture);
        shown = gui::AnyElement(std::move(guard));
    }
    return gui::AnyElement(gui::anchored().position({ px(m.insets.left), px(m.insets.top) }).child(std::move(shown)));
}

HostedDialog HostedDialog::capture(const Dialog& dialog)
{
    // The values follow the field order of `HostedDialog`, so a change to one must be made in the
    // other. The dialog is copied from, not emptied; callbacks and texts are shared through their
    // pointers.
    return { dialog.style(), dialog.settings(), dialog.content_builder(), dialog.dialog_layout() };
}

Dialog::ContentBuilder content_builder_wrapper(std::shared_ptr<const Dialog::ContentBuilder> builder)
{
    return [builder = std::move(builder)](DialogContent content, gui::Window& window, gui::App& app) {
        // An absent builder is a normal case: the wrapper itself is always callable and hands the
        // content back as it came.
        if (!builder)
            return content;
        // Held for the call, so a builder that replaces the dialog's content stays alive meanwhile.
        auto held = builder;
        return (*held)(std::move(content), window, app);
    };
}

std::shared_ptr<const DialogBuilderFn> hosted_dialog_builder(HostedDialog captured)
{
    // Shared and const because the builder runs again every frame: a run copies from the record
    // and must not use it up.
    auto record = std::make_shared<const HostedDialog>(std::move(captured));
    return std::make_shared<const DialogBuilderFn>([record](Dialog dialog, gui::Window&, gui::App&) {
        dialog.style().refine(record->style);
        // Field by field: a captured value replaces the dialog's, an absent one leaves it.
        auto& settings = dialog.settings();
        const DialogSettings& kept = record->settings;
        // Tests whether a value is present, for pointers and optionals alike, not what it is: a
        // captured `show_cancel` of false is present and so replaces a true.
        auto take = [](auto& field, const auto& captured) {
            if (captured)
                field = captured;
        };
        take(settings.ok_text, kept.ok_text);
        take(settings.cancel_text, kept.cancel_text);
        take(settings.ok_variant, kept.ok_variant);
        take(settings.cancel_variant, kept.cancel_variant);
        take(settings.show_cancel, kept.show_cancel);
        take(settings.on_ok, kept.on_ok);
        take(settings.on_cancel, kept.on_cancel);
        take(settings.on_close, kept.on_close);
        // Unlike the settings, the layout has no notion of an absent field as a whole: defaults
        // such as the width of 448 replace the fresh dialog's values too.
        dialog.dialog_layout() = record->layout;
        // Sets a builder even when none was captured, so `render` then draws a content column that
        // is empty but present.
        dialog.set_content_builder(
            std::make_shared<const Dialog::ContentBuilder>(content_builder_wrapper(record->content)));
        return dialog;
    });
}

} // namespace ui_components::dialog
