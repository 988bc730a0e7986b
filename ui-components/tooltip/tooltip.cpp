/*
 * Draws the tooltip popup and drives it from the pointer. managed_tooltip hooks a trigger's
 * prepaint and mouse events and passes hover changes and presses on to the functions that show or
 * hide the window's overlay. The overlay's content closure builds a Tooltip view, and the renderer
 * from tooltip_renderer wraps that content in motion, keeping sizes in a TooltipMemory between
 * tooltips. The window state's active record decides which trigger may hide the tooltip, so the
 * record is changed before the overlay is told. check_owner covers triggers that vanish without a
 * leave event.
 */
#include "ui-components/tooltip/tooltip.hpp"

#include <cmath>

#include "gui/context.hpp"
#include "gui/elements/animation.hpp"
#include "gui/window.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::tooltip {

namespace {

using theme::ColorSlot;
using theme::Theme;

// Fast start, slow end: halfway through the time, 0.5 gives 1 - 0.125 = 0.875 of the way.
float ease_out_cubic(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// Slow at both ends: 0.25 gives 0.0625 and 0.75 gives 0.9375. Both branches meet at 0.5, so the
// motion has no jump in the middle.
float ease_in_out_cubic(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t < 0.5f ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3.0f) / 2;
}

// The tooltip's content laid out on its own, so that its size is known in the frame that shows
// it: the size is recorded for the next tooltip, and while a slide runs the box moves from the
// previous tooltip's size to this one's, clipping what does not fit yet, and the content
// shifts sideways from the previous anchor.
class TooltipSizer final : public gui::Element {
public:
    TooltipSizer(gui::AnyElement content, std::shared_ptr<TooltipMemory> memory, std::uint64_t version, bool resizes)
        // In a plain box, so that the popup's margins count in the measured size.
        : m_content(gui::AnyElement(gui::div().child(std::move(content))))
        , m_memory(std::move(memory))
        , m_version(version)
        , m_resizes(resizes)
    {
    }
    // Called by the slide animation before layout. An element that never gets this call keeps
    // progress 1, which means full size and no sideways shift.
    void set_motion(float progress, float shift_from)
    {
        m_progress = progress;
        m_shift_from = shift_from;
    }

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override
    {
        using gui::AvailableSpace;
        // Measured with unbounded space, so the result is the content's natural size and does not
        // depend on the interpolated box around it.
        gui::Size<gui::Pixels> size = m_content.layout_as_root({ AvailableSpace::max_content(), AvailableSpace::max_content() }, window, app);
        TooltipMemory& memory = *m_memory;
        if (!memory.valid || memory.version != m_version) {
            // The size of the tooltip shown before, if any, is where this one starts.
            memory.start = memory.measured ? std::optional(memory.measured_size) : std::nullopt;
            memory.valid = true;
            memory.version = m_version;
        }
        // Must come after the version check above: start needs the size of the previous tooltip,
        // which this overwrites. Later layouts of the same version leave start alone and just
        // refresh the measured size.
        memory.measured = true;
        memory.measured_size = size;
        gui::Size<gui::Pixels> shown = size;
        // The first tooltip has no start size and appears at full size. Otherwise a width going
        // from 100 to 160 at progress 0.25 is laid out as 100 + 60 * 0.25 = 115.
        if (m_resizes && memory.start && *memory.start != size && m_progress < 1) {
            auto lerp = [&](gui::Pixels from, gui::Pixels to) { return from + (to - from) * m_progress; };
            shown = { lerp(memory.start->width, size.width), lerp(memory.start->height, size.height) };
            m_clips = true;
        }
        gui::Style style;
        style.size = { gui::Length(shown.width), gui::Length(shown.height) };
        return window.request_layout(style, {});
    }
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override
    {
        // The shift shrinks to nothing as progress reaches 1: a shift of 100 px draws the content
        // 50 px aside at progress 0.5. Layout bounds stay where they are; just the drawing moves.
        gui::Point<gui::Pixels> origin { bounds.origin.x + gui::px(m_shift_from * (1 - m_progress)), bounds.origin.y };
        if (m_clips)
            window.push_content_mask({ origin, bounds.size });
        m_content.prepaint_at(origin, window, app);
        if (m_clips)
            window.pop_content_mask();
        // Kept for paint, whose own bounds argument lacks the sideways shift. Clipping there with
        // the unshifted bounds would cut off part of the moving content.
        m_mask = { origin, bounds.size };
    }
    void paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) override
    {
        if (m_clips)
            window.push_content_mask(m_mask);
        m_content.paint(window, app);
        if (m_clips)
            window.pop_content_mask();
    }
    void for_each_child(const std::function<void(gui::AnyElement&)>& visit) override { visit(m_content); }

private:
    gui::AnyElement m_content;
    std::shared_ptr<TooltipMemory> m_memory;
    std::uint64_t m_version { 0 };
    bool m_resizes { false };
    float m_progress { 1 };
    float m_shift_from { 0 };
    bool m_clips { false };
    gui::Bounds<gui::Pixels> m_mask {};
};

// Changes just a leading ASCII lowercase letter: "c" becomes "C" and "enter" becomes "Enter",
// while digits, symbols and an empty key pass through.
std::string capitalised(std::string key)
{
    if (!key.empty() && key[0] >= 'a' && key[0] <= 'z')
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
    return key;
}

// The window state's active tooltip is the record of the trigger that showed it: the
// registration is both its content and its owner, and its address identifies it.
root::ActiveTooltip active_record(const std::shared_ptr<TooltipRegistration>& registration)
{
    // Show and hide must be given the same registration object, because a copy with equal fields
    // has another address and would not match the active record.
    return { registration, reinterpret_cast<std::uintptr_t>(registration.get()), 0 };
}

// The registration of the trigger whose tooltip is the window's active one.
std::shared_ptr<TooltipRegistration> owner_of(const root::WindowState& state)
{
    if (!state.active_tooltip())
        return {};
    // The cast is unchecked, so whatever is recorded as tooltip owner in the window state has to
    // be a TooltipRegistration.
    return std::static_pointer_cast<TooltipRegistration>(state.tooltip_owner());
}

// Records `registration`'s tooltip as the window's active one (show) or clears it when it is
// the active one (hide); true when the window's active tooltip changed.
bool change_active_tooltip(const gui::Entity<root::WindowState>& state, bool show,
    const std::shared_ptr<TooltipRegistration>& registration, gui::App& app)
{
    return state.update(app, [&](root::WindowState& s, gui::Context<root::WindowState>& cx) {
        return s.apply_tooltip_change(show, active_record(registration), registration, cx).is_alive();
    });
}

} // namespace

Tooltip::Tooltip(std::string text)
    : m_label(std::move(text))
{
}

Tooltip&& Tooltip::custom_label(ElementBuilder builder) &&
{
    m_label = std::move(builder);
    return std::move(*this);
}

Tooltip&& Tooltip::key_binding(ElementBuilder key_caps) &&
{
    // Shares its storage with action(), so the later of the two calls decides what is drawn after
    // the label.
    m_keys = std::move(key_caps);
    return std::move(*this);
}

Tooltip&& Tooltip::action(gui::Action action, std::optional<gui::FocusHandle> focus) &&
{
    // Held weakly so that an open tooltip does not keep the focus handle alive; render copes with
    // a handle that has gone.
    std::optional<gui::WeakFocusHandle> weak;
    if (focus)
        weak = focus->downgrade();
    m_keys = ActionSource { std::move(action), std::move(weak) };
    return std::move(*this);
}

gui::AnyView Tooltip::build_view(gui::App& app) &&
{
    // Moves this object into the new entity, so the tooltip must not be used after the call.
    return gui::AnyView(app.new_entity<Tooltip>([&](gui::Context<Tooltip>&) { return std::move(*this); }));
}

// Modifiers come in a fixed order whatever the keymap wrote: control and shift with "p" give
// "Ctrl+Shift+P". A binding without keystrokes gives an empty string.
std::string key_caps_text(const gui::KeyBinding& binding)
{
    if (binding.keystrokes.empty())
        return {};
    const auto& k = binding.keystrokes.front();
    std::string out;
    if (k.modifiers.control)
        out += "Ctrl+";
    if (k.modifiers.alt)
        out += "Alt+";
    if (k.modifiers.shift)
        out += "Shift+";
    if (k.modifiers.platform)
        out += "Super+";
    if (k.modifiers.function)
        out += "Fn+";
    return out + capitalised(k.key);
}

// Looks the key binding up on each render, so a changed keymap or focus shows up the next time the
// view renders. An explicit key caps builder is used as it is, without any lookup.
gui::AnyElement Tooltip::render(gui::Window& window, gui::Context<Tooltip>& cx)
{
    gui::App& app = cx;
    const Theme& theme = Theme::global(app);

    std::optional<gui::AnyElement> keys;
    if (auto* builder = std::get_if<ElementBuilder>(&m_keys)) {
        keys = (*builder)(window, app);
    } else if (auto* source = std::get_if<ActionSource>(&m_keys)) {
        const gui::KeyBinding* binding = nullptr;
        std::optional<gui::FocusHandle> focus = source->focus ? source->focus->upgrade() : std::nullopt;
        // The given focus counts only while it is alive and part of the frame. Otherwise the
        // lookup falls back to the window's current context stack.
        if (focus && window.input().is_in_frame(*focus))
            binding = window.input().binding_for_action(source->action, *focus);
        else
            binding = app.keymap().highest_precedence_binding(source->action, window.input().context_stack());
        // An action without a binding leaves keys unset, so the box holds the label alone, with no
        // empty second child.
        if (binding && !binding->keystrokes.empty())
            keys = gui::AnyElement(gui::div().child(key_caps_text(*binding)));
    }

    gui::AnyElement label = std::holds_alternative<std::string>(m_label)
        ? gui::AnyElement(gui::div().child(std::get<std::string>(m_label)))
        : std::get<ElementBuilder>(m_label)(window, app);

    gui::Div box = gui::h_flex()
                       .id("tooltip-popup")
                       .items_center()
                       .font_family(theme.font_family)
                       .bg(theme.fill(ColorSlot::PopoverBackground).background)
                       .text_color(theme.color(ColorSlot::PopoverForeground))
                       .border_color(theme.color(ColorSlot::Border))
                       .border(gui::px(1))
                       .rounded(gui::px(theme.radius))
                       .shadow({ { gui::hsla(0, 0, 0, 0.1f), { gui::px(0), gui::px(4) }, gui::px(6), gui::px(-1) },
                           { gui::hsla(0, 0, 0, 0.1f), { gui::px(0), gui::px(2) }, gui::px(4), gui::px(-2) } })
                       .padding_y(gui::rems(0.125f))
                       .padding_x(gui::rems(0.5f))
                       .gap(gui::rems(0.75f))
                       .margin(gui::rems(0.75f))
                       .text_size(gui::rems(0.875f))
                       .whitespace_nowrap();
    // Applied after the defaults above, so that what the caller set through style() wins over the
    // theme's values.
    box.refine_style(m_style);
    // The zero minimum width lets a long label shrink and be clipped, while the key caps below
    // refuse to shrink and stay readable.
    box.child(gui::div().min_w(gui::px(0)).overflow_hidden().child(std::move(label)));
    if (keys)
        box.child(gui::div()
                      .flex_shrink_0()
                      .text_size(gui::rems(0.75f))
                      .text_color(theme.color(ColorSlot::MutedForeground))
                      .child(std::move(*keys)));
    return ui_base::tooltip::Tooltip(std::move(box)).render(window, app);
}

// Kind 0 fades the tooltip in while it rises; other kinds slide it over from the previous anchor.
// Each path goes through TooltipSizer, even without resizing, because that is what records the
// size the next tooltip starts from.
gui::AnyElement render_tooltip(gui::AnyElement content, const ui_base::tooltip::TooltipTransition& transition,
    const std::shared_ptr<TooltipMemory>& memory, gui::Window&, gui::App&)
{
    auto version = static_cast<std::int64_t>(transition.version);
    if (transition.kind == 0) {
        gui::Animation enter { std::chrono::milliseconds(150), ease_out_cubic };
        TooltipSizer sizer(std::move(content), memory, transition.version, false);
        // The version is part of the id, so each new tooltip has an animation of its own instead
        // of sharing the last one's.
        return gui::AnyElement(gui::with_animation(gui::ElementId("tooltip-enter", version),
            gui::AnyElement(gui::div().relative().child(gui::AnyElement(std::move(sizer)))), std::move(enter),
            [](gui::AnyElement element, float p) {
                // Valid because the animated element is the div built just above; wrapping it in
                // another element type would break this cast. It starts 4 px low and transparent,
                // and at 0.875 it is 0.5 px low.
                auto* div = static_cast<gui::Div*>(element.get());
                div->top(gui::px(4 * (1 - p))).opacity(p);
                return element;
            }));
    }
    // Without a previous anchor the current one stands in, which makes the shift zero and leaves
    // just the size to change.
    const auto previous = transition.previous_anchor.value_or(transition.anchor);
    // Another row of triggers: no slide across it.
    if (std::fabs(previous.origin.y.value - transition.anchor.origin.y.value) >= 10)
        return gui::AnyElement(TooltipSizer(std::move(content), memory, transition.version, false));
    // Measured from the new anchor to the old: with centres at 300 before and 200 now, the content
    // starts 100 px to the right, over the old trigger, and moves left.
    float from = previous.center().x.value - transition.anchor.center().x.value;
    gui::Animation slide { std::chrono::milliseconds(200), ease_in_out_cubic };
    return gui::AnyElement(gui::with_animation(gui::ElementId("tooltip-slide", version),
        gui::AnyElement(TooltipSizer(std::move(content), memory, transition.version, true)), std::move(slide),
        [from](gui::AnyElement element, float p) {
            // Relies on the sizer being passed to the animation directly, without a box around it
            // as in the enter case.
            static_cast<TooltipSizer*>(element.get())->set_motion(p, from);
            return element;
        }));
}

ui_base::tooltip::TooltipRenderer tooltip_renderer()
{
    // Copies of the returned function share this memory, whereas a second call of tooltip_renderer
    // starts with an empty one.
    auto memory = std::make_shared<TooltipMemory>();
    return [memory](gui::AnyElement content, const ui_base::tooltip::TooltipTransition& transition, gui::Window& window,
               gui::App& app) { return render_tooltip(std::move(content), transition, memory, window, app); };
}

void trigger_hover_changed(
    const std::shared_ptr<TooltipRegistration>& registration, bool hovered, gui::Window& window, gui::App& app)
{
    auto state = root::WindowState::find(window, app);
    if (!state)
        return;
    const auto& overlay = state->read(app).tooltip_overlay();
    if (hovered) {
        // These bounds were stored by trigger_pressed, so a trigger that was just clicked does not
        // reopen its tooltip while the pointer stays on it.
        if (state->read(app).tooltip_trigger_bounds() == registration->anchor)
            return;
        // The registration keeps only a weak reference to the trigger's token.
        change_active_tooltip(*state, true, registration, app);
        ui_base::tooltip::TooltipRequest request;
        request.show_delay = registration->show_delay;
        // Weak, so that a request held by the overlay does not keep the registration alive; once
        // it is gone the content is an empty div.
        std::weak_ptr<TooltipRegistration> weak = registration;
        request.content = [weak](gui::Window& w, gui::App& a) -> gui::AnyElement {
            auto reg = weak.lock();
            if (!reg)
                return gui::AnyElement(gui::div());
            // A custom builder takes over completely: text, action and focus are ignored.
            if (reg->builder)
                return gui::child_element(reg->builder(w, a));
            Tooltip tooltip(reg->text);
            if (reg->action)
                std::move(tooltip).action(*reg->action, reg->focus);
            (void)w;
            return gui::child_element(std::move(tooltip).build_view(a));
        };
        request.anchor = registration->anchor;
        request.gap = 0;
        request.side = registration->side;
        overlay.update(app, [&](ui_base::tooltip::TooltipOverlay& o, gui::Context<ui_base::tooltip::TooltipOverlay>& ocx) {
            o.show(std::move(request), ocx);
        });
        return;
    }
    // A pressed trigger may show its tooltip again once the pointer has left it.
    state->update(app, [&](root::WindowState& s, gui::Context<root::WindowState>& scx) {
        // Cleared only when the stored bounds are this trigger's, so leaving one trigger does not
        // lift the block set by pressing another. If the pointer enters trigger B before A's leave
        // is handled, B is already active and the check below keeps A from hiding it.
        s.clear_tooltip_trigger_bounds_if(registration->anchor, scx);
    });
    // Only the trigger whose tooltip is the active one hides it.
    if (!change_active_tooltip(*state, false, registration, app))
        return;
    overlay.update(app, [](ui_base::tooltip::TooltipOverlay& o, gui::Context<ui_base::tooltip::TooltipOverlay>& ocx) {
        o.hide(ocx);
    });
}

// Stores the trigger's bounds, which hold back the next show, and closes the overlay with hide_now
// rather than the hide used when the pointer leaves.
void trigger_pressed(const std::shared_ptr<TooltipRegistration>& registration, gui::Window& window, gui::App& app)
{
    auto state = root::WindowState::find(window, app);
    if (!state)
        return;
    root::WindowState::set_tooltip_trigger_bounds(window, app, registration->anchor);
    state->read(app).tooltip_overlay().update(
        app, [](ui_base::tooltip::TooltipOverlay& o, gui::Context<ui_base::tooltip::TooltipOverlay>& ocx) {
            o.hide_now(ocx);
        });
}

gui::AnyElement managed_tooltip(gui::Div trigger, std::string id, std::shared_ptr<TooltipRegistration> registration)
{
    // Runs at each prepaint, so the anchor follows a trigger that moves or scrolls. This closure
    // owns the registration, while the mouse handler below holds it weakly.
    trigger.on_prepaint([registration, id](gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) {
        registration->anchor = bounds;
        // The token lives in element state: it goes when the trigger stops being drawn.
        registration->lifetime = window.with_element_state<std::shared_ptr<int>>(
            "managed-tooltip-trigger/" + id, [] { return std::make_shared<int>(0); },
            [](std::shared_ptr<int>& token) { return std::weak_ptr<int>(token); });
        auto hitbox = window.input().insert_hitbox(bounds, bounds);
        std::weak_ptr<TooltipRegistration> weak = registration;
        window.input().on_mouse_event([weak, hitbox, &window](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            auto reg = weak.lock();
            // Handling one dispatch phase keeps an event from being processed twice, once on the
            // way down and once on the way up.
            if (!reg || dcx.phase() != gui::DispatchPhase::Bubble || !dcx.app())
                return;
            gui::App& app = *dcx.app();
            if (std::holds_alternative<gui::MouseMoveEvent>(event) || std::holds_alternative<gui::MouseExitEvent>(event)) {
                // A mouse exit counts as not over without asking the hitbox, so leaving the window
                // from on top of a trigger still ends its hover.
                bool over = std::holds_alternative<gui::MouseMoveEvent>(event) && window.input().is_hovered(hitbox);
                // Forwards just the transitions: moving the pointer around inside the trigger
                // sends no further show requests. The flag lives in the registration because this
                // handler is made anew at each prepaint.
                if (over != reg->hovered) {
                    reg->hovered = over;
                    trigger_hover_changed(reg, over, window, app);
                }
            } else if (auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                // Other buttons leave the tooltip open; with the default, a right click does not
                // dismiss it.
                if (down->button == reg->trigger_button && window.input().is_hovered(hitbox))
                    trigger_pressed(reg, window, app);
            }
        });
    });
    return gui::AnyElement(std::move(trigger));
}

// Does nothing when no tooltip is active. Otherwise the decision is deferred, since before the
// render even a trigger that is about to be drawn cannot be told from one that is gone.
void check_owner(const gui::Entity<root::WindowState>& state, gui::Window& window, gui::App& app)
{
    if (!owner_of(state.read(app)))
        return;
    auto weak_state = state.downgrade();
    auto handle = window.handle();
    // After this update cycle the trigger has had its chance to be drawn again.
    app.defer([weak_state, handle](gui::App& a) {
        (void)handle.update(a, [&](gui::Window&, gui::App& inner) {
            auto strong = weak_state.upgrade();
            if (!strong)
                return;
            // Read again because the active tooltip may have changed since the check was queued. A
            // lifetime that was never set also counts as expired.
            auto owner = owner_of(strong->read(inner));
            if (!owner || !owner->lifetime.expired())
                return;
            change_active_tooltip(*strong, false, owner, inner);
            strong->read(inner).tooltip_overlay().update(inner,
                [](ui_base::tooltip::TooltipOverlay& o, gui::Context<ui_base::tooltip::TooltipOverlay>& ocx) {
                    o.hide_now(ocx);
                });
        });
    });
}

} // namespace ui_components::tooltip
