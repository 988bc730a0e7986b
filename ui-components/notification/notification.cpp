/*
 * Builds, draws and animates one notification card. A chain of with_ calls fills in a temporary,
 * and render turns its fields into icon, body, action and close button, then adds the mouse
 * handling and the slide. The phase moves from Entering to Visible to Exiting, or straight to
 * Exiting, and picks the animation. Clicks do not change the phase here: they emit DismissEvent,
 * and dismiss is the method that starts the exit.
 */
#include "ui-components/notification/notification.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/random.hpp"
#include "gui/context.hpp"
#include "gui/elements/animation.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/theme/motion.hpp"
#include "ui-base/toast/toast_stack.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::notification {

namespace {

using theme::ColorSlot;
using theme::Theme;


ColorSlot kind_color(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::Info: return ColorSlot::InfoBackground;
    case NotificationKind::Success: return ColorSlot::SuccessBackground;
    case NotificationKind::Warning: return ColorSlot::WarningBackground;
    case NotificationKind::Error: return ColorSlot::DangerBackground;
    }
    // Reached by a value outside the four kinds, which is drawn as Info; kind_icon falls back the
    // same way.
    return ColorSlot::InfoBackground;
}

bool is_top(NotificationPlacement p)
{
    return p == NotificationPlacement::TopLeft || p == NotificationPlacement::TopRight
        || p == NotificationPlacement::TopCenter;
}

bool is_bottom(NotificationPlacement p)
{
    return p == NotificationPlacement::BottomLeft || p == NotificationPlacement::BottomRight
        || p == NotificationPlacement::BottomCenter;
}

// Strength scales both layers: 1 gives an alpha of 0.1, 0.5 gives 0.05, and values outside 0 to 1
// are clamped.
std::vector<gui::BoxShadow> card_shadow(float strength)
{
    float alpha = 0.1f * std::clamp(strength, 0.0f, 1.0f);
    return {
        { gui::hsla(0, 0, 0, alpha), { gui::px(0), gui::px(10) }, gui::px(7.5f), gui::px(-3) },
        { gui::hsla(0, 0, 0, alpha), { gui::px(0), gui::px(4) }, gui::px(3), gui::px(-4) },
    };
}

} // namespace

// desktop_id builds the registry key from this text, so ids that must stay apart need different
// texts, and a changed format changes the keys.
std::string NotificationId::debug_text() const
{
    if (auto* id = std::get_if<Id>(&value))
        return fmt::format("Id({})", id->type_key);
    const auto& both = std::get<IdAndElementId>(value);
    return fmt::format("IdAndElementId({}, {})", both.type_key, both.element_id);
}

// Every byte other than 0 and 1 means Both, so 2 and 255 give the same result and no value is
// rejected.
NotificationDisplay display_from_byte(std::uint8_t value)
{
    if (value == 0)
        return NotificationDisplay::InWindow;
    if (value == 1)
        return NotificationDisplay::Desktop;
    return NotificationDisplay::Both;
}

const char* kind_icon(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::Info: return "icons/info.svg";
    case NotificationKind::Success: return "icons/circle-check.svg";
    case NotificationKind::Warning: return "icons/triangle-alert.svg";
    case NotificationKind::Error: return "icons/circle-x.svg";
    }
    return "icons/info.svg";
}

// The id is random on each call, so containers do not clash, but a rebuilt container does not get
// its earlier id back.
gui::Div unique_container() { return gui::div().id(base::random_uuid_v4()); }

// The distance left to travel shrinks from 1 to 0 on entry and grows from 0 to 1 on exit. With p
// at 0.25 a top card sits at -72 while entering and at -24 while leaving; a bottom card mirrors
// this with positive values. Placements that are neither top nor bottom do not slide and only
// fade.
float slide_offset(NotificationPlacement placement, bool exiting, float p)
{
    float travel = exiting ? p : 1 - p;
    if (is_top(placement))
        return -96 * travel;
    if (is_bottom(placement))
        return 96 * travel;
    return 0;
}

// A random element id keeps two default notifications distinct. Use with_id when a later
// notification should count as the same one.
Notification::Notification()
    : id(NotificationId::of_element(notification_type_key, base::random_uuid_v4()))
{
}

Notification Notification::info(std::string message)
{
    return Notification().with_kind(NotificationKind::Info).with_message(std::move(message));
}
Notification Notification::success(std::string message)
{
    return Notification().with_kind(NotificationKind::Success).with_message(std::move(message));
}
Notification Notification::warning(std::string message)
{
    return Notification().with_kind(NotificationKind::Warning).with_message(std::move(message));
}
Notification Notification::error(std::string message)
{
    return Notification().with_kind(NotificationKind::Error).with_message(std::move(message));
}

// The with_ setters work on temporaries or moved objects and return a reference to that same
// object, not a new one. Store the end of the chain in a value; a reference to it would dangle
// once the full expression ends.
Notification&& Notification::with_id(NotificationId value) &&
{
    id = std::move(value);
    return std::move(*this);
}
Notification&& Notification::with_title(std::string value) &&
{
    title = std::move(value);
    return std::move(*this);
}
Notification&& Notification::with_message(std::string value) &&
{
    message = std::move(value);
    return std::move(*this);
}
Notification&& Notification::with_kind(NotificationKind value) &&
{
    kind = value;
    return std::move(*this);
}
Notification&& Notification::with_autohide(bool value) &&
{
    autohide = value;
    return std::move(*this);
}
Notification&& Notification::with_placement(NotificationPlacement value) &&
{
    placement = value;
    return std::move(*this);
}
Notification&& Notification::with_display(NotificationDisplay value) &&
{
    display = value;
    return std::move(*this);
}
// The function is held by shared pointer, so the desktop registry can keep the handler along with
// the card. Pass a callable function: an empty one still gives a non-null pointer, and the click
// code would go on to call it.
Notification&& Notification::with_on_click(std::function<void(gui::Window&, gui::App&)> fn) &&
{
    on_click = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(fn));
    return std::move(*this);
}
Notification&& Notification::with_on_dismissed(std::function<void(gui::Window&, gui::App&)> fn) &&
{
    on_dismissed = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(fn));
    return std::move(*this);
}

// Works only from Entering, so a late call cannot bring back a card that is already leaving.
void Notification::set_visible(gui::Context<Notification>& cx)
{
    if (phase != ToastPhase::Entering)
        return;
    phase = ToastPhase::Visible;
    cx.notify();
}

// Can cut the entry short, and repeated calls change nothing. No method here leads out of Exiting.
void Notification::dismiss(gui::Context<Notification>& cx)
{
    if (phase == ToastPhase::Exiting)
        return;
    phase = ToastPhase::Exiting;
    cx.notify();
}

gui::AnyElement Notification::render(gui::Window& window, gui::Context<Notification>& cx)
{
    gui::App& app = cx;
    const Theme& theme = Theme::global(app);
    bool rtl = ui_base::layout_is_rtl(app);

    // The content and action callbacks get this notification and run on every render, so they
    // should build elements without assuming they are called once.
    std::optional<gui::AnyElement> content_element;
    if (content)
        content_element = (*content)(*this, window, app);
    std::optional<gui::AnyElement> action_element;
    if (action) {
        gui::Div wrapper = gui::div().flex_none();
        if (rtl)
            wrapper.margin_left(gui::rems(0.875f));
        else
            wrapper.margin_right(gui::rems(0.875f));
        action_element = gui::AnyElement(std::move(wrapper).child((*action)(*this, window, app)));
    }

    // A kind wins over a custom icon.
    std::optional<gui::AnyElement> icon_element;
    if (kind) {
        icon_element = gui::AnyElement(
            gui::svg().path(kind_icon(*kind)).size(gui::px(18)).text_color(theme.color(kind_color(*kind))));
    } else if (icon) {
        icon_element = gui::AnyElement(gui::svg().path(*icon).size(gui::px(18)));
    }

    gui::Div card = ui_base::toast::toast()
                        .id("notification")
                        .relative()
                        .flex()
                        .w_full()
                        .border(gui::px(1))
                        .rounded(gui::px(theme.radius_lg))
                        .padding_y(gui::rems(0.875f))
                        .padding_x(gui::rems(1))
                        .gap(gui::rems(0.75f))
                        .bg(theme.fill(ColorSlot::PopoverBackground).background)
                        .border_color(theme.color(ColorSlot::Border))
                        .text_color(theme.color(ColorSlot::PopoverForeground))
                        .shadow(card_shadow(1));
    // Applied after the defaults so that the caller's style wins, except for opacity, shadow and
    // top, which the animation sets later.
    card.refine_style(style);

    bool has_icon = icon_element.has_value();
    if (icon_element) {
        gui::Div holder = gui::div().absolute().top(gui::px(18));
        if (rtl)
            holder.right(gui::rems(1));
        else
            holder.left(gui::rems(1));
        card.child(std::move(holder).child(std::move(*icon_element)));
    }

    gui::Div body = gui::v_flex().flex_1().overflow_hidden();
    // The icon is positioned absolutely and takes no room in the row, so the body is padded on the
    // icon's side to keep the text clear of it.
    if (has_icon) {
        if (rtl)
            body.padding_right(gui::rems(1.5f));
        else
            body.padding_left(gui::rems(1.5f));
    }
    if (title)
        body.child(gui::div().text_size(gui::rems(0.875f)).font_weight(gui::FontWeight::semibold()).child(*title));
    if (message)
        body.child(gui::div().text_size(gui::rems(0.875f)).child(*message));
    if (content_element)
        body.child(std::move(*content_element));
    card.child(std::move(body));
    if (action_element)
        card.child(std::move(*action_element));

    // The card's own pointer handling below tells a click on this button from one on the card.
    // The button dismisses on its own click (pointer or keyboard).
    auto dismiss_weak = cx.weak_entity();
    gui::Div close = gui::div().child(Button(gui::ElementId("close"))
                                          .icon(IconName::Close)
                                          .size(ComponentSize::xsmall())
                                          .variant(ButtonVariant::of(ButtonVariant::Kind::Text))
                                          .tooltip("Close")
                                          .on_click([dismiss_weak](gui::Window&, gui::App& app) {
                                              // The weak handle does not keep the notification
                                              // alive; if it is gone, the click does nothing.
                                              if (auto strong = dismiss_weak.upgrade())
                                                  strong->update(app, [](Notification&, gui::Context<Notification>& ncx) {
                                                      ncx.emit(DismissEvent {});
                                                  });
                                          })
                                          .render(window, cx.app()));
    gui::Div close_holder = gui::div().absolute().top(gui::rems(0.25f));
    if (rtl)
        close_holder.left(gui::rems(0.25f));
    else
        close_holder.right(gui::rems(0.25f));
    // A slot shared by two hooks: the close button's prepaint fills it, and the card's mouse
    // handler reads it when an event arrives. It can be empty, so the handler tests it first.
    auto close_hitbox = std::make_shared<std::optional<gui::HitboxId>>();
    close.on_prepaint([close_hitbox](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        *close_hitbox = w.input().insert_hitbox(bounds, bounds);
    });
    card.child(std::move(close_holder).child(std::move(close)));

    // Clicks: the close button and a middle click dismiss; a primary click runs on_click.
    auto weak = cx.weak_entity();
    // The press record is shared with the notification itself, so a press is still known at
    // release even if the card was redrawn and its handler registered anew in between.
    auto press = m_press;
    card.on_prepaint([weak, press, close_hitbox](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        auto hitbox = w.input().insert_hitbox(bounds, bounds);
        w.input().on_mouse_event([weak, press, close_hitbox, hitbox, &w](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            if (dcx.phase() != gui::DispatchPhase::Bubble || !dcx.app())
                return;
            gui::App& app = *dcx.app();
            bool over = w.input().is_hovered(hitbox);
            bool over_close = *close_hitbox && w.input().is_hovered(**close_hitbox);
            if (auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                // Any new press clears the old record, even one outside the card, so a release is
                // never paired with an earlier press.
                press->button.reset();
                if (!over)
                    return;
                press->button = down->button;
                press->on_close = over_close;
                // The card consumes presses on it, so they do not travel on to further handlers.
                dcx.stop_propagation();
                return;
            }
            auto* up = std::get_if<gui::MouseUpEvent>(&event);
            if (!up || !press->button)
                return;
            // Press and release must use the same button. Left down followed by right up clears
            // the record, so the later left up is ignored as well.
            bool same = *press->button == up->button;
            bool on_close = press->on_close && over_close;
            press->button.reset();
            // Letting go outside the card cancels the click.
            if (!same || !over)
                return;
            dcx.stop_propagation();
            // The close button's own click has dismissed already.
            if (on_close && up->button == gui::MouseButton::Left)
                return;
            auto strong = weak.upgrade();
            if (!strong)
                return;
            // Takes its own hold on the handler before the dismissal, so it can still be called if
            // the notification goes away.
            NotificationHandler on_click = strong->read(app).on_click;
            // A left click on a card without on_click leaves it in place, and so does a right
            // click away from the close button.
            bool dismiss = on_close || up->button == gui::MouseButton::Middle
                || (up->button == gui::MouseButton::Left && on_click);
            if (!dismiss)
                return;
            strong->update(app, [](Notification&, gui::Context<Notification>& ncx) { ncx.emit(DismissEvent {}); });
            if (!on_close && up->button == gui::MouseButton::Left && on_click)
                (*on_click)(w, app);
        });
    });

    bool exiting = phase == ToastPhase::Exiting;
    // The theme's value is cast straight to the enum, so its numbers must match the order of
    // NotificationPlacement.
    NotificationPlacement where = placement.value_or(static_cast<NotificationPlacement>(theme.notification_placement));
    // Static, so the curve is built once and the easing lambda can use it without a capture.
    static const ui_base::theme::Easing slide = *ui_base::theme::Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f);
    gui::Animation animation { exiting ? std::chrono::milliseconds(200) : std::chrono::milliseconds(400),
        [](float t) { return slide.evaluate(t); } };
    // Entering and Visible share id 0, so becoming visible does not switch animations; Exiting
    // uses id 1 and gets a run of its own, half as long.
    return gui::AnyElement(gui::with_animation(gui::ElementId("slide-down", exiting ? 1 : 0),
        gui::AnyElement(std::move(card)), std::move(animation), [exiting, where](gui::AnyElement element, float p) {
            // Presence is 1 when the card is fully shown. Cubing it makes the shadow lag behind
            // the card on entry and fade sooner on exit: at 0.5 the opacity is 0.5 but the shadow
            // strength is 0.125.
            float presence = exiting ? 1 - p : p;
            // The cast holds because the element animated here is the card, a Div; wrapping it in
            // another element type would break it.
            auto* div = static_cast<gui::Div*>(element.get());
            div->opacity(presence).shadow(card_shadow(presence * presence * presence));
            div->top(gui::px(slide_offset(where, exiting, p)));
            return element;
        }));
}

} // namespace ui_components::notification
