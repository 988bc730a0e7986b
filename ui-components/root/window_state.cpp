/*
 * Keeps a window's sheet, stacked dialogs, tooltip and focus bookkeeping in one state entity and
 * draws them over the window's content. A factory builds that entity as a root plugin, whose hooks
 * set the rem size, the active selection scope and the root's styling around a render. The opening
 * and closing calls look the entity up, change its records, move focus and notify; an observer
 * turns the notification into a redraw of the root. Render then runs the stored builders anew and
 * feeds back the sheet size, the animated flag and the deferred removal of dialogs that have
 * finished closing.
 */
#include "ui-components/root/window_state.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-base/motion/transition.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/text_selection/scopes.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/sheet/sheet.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/title_bar/title_bar.hpp"

namespace ui_components::root {

using gui::px;
using ui_base::root::Root;
using ui_base::root::RootPlugin;

namespace {

constexpr const char* missing_state = "the component window state is missing: call ui_components::init before "
                                      "opening a window";

// The slide preset's motion, which the deferred focus restore of a confirmed close also waits.
constexpr gui::Duration default_dialog_duration = std::chrono::milliseconds(250);

// The curve is built on the first call and lives until the program ends, so callers may hold the
// reference.
const ui_base::motion::Easing& slide_easing()
{
    static const auto easing = ui_base::motion::Easing::bezier_constant(1.0f / 3, 0.72f, 2.0f / 3, 1);
    return easing;
}

// The defaults mean no motion: a zero duration leaves a dialog's animated flag false, and
// close_top_dialog then erases the record at once instead of marking it as closing.
struct DialogMotion {
    gui::Duration duration {};
    ui_base::motion::Easing easing { ui_base::motion::Easing::linear() };
};

// Reduced motion is tested first, so it overrides whatever preset the dialog asks for. Slide has
// fixed timing, while Fade and Lift share the theme's duration and curve.
DialogMotion dialog_motion(dialog::MotionPreset preset, const gui::App& app)
{
    if (app.reduced_motion())
        return {};
    switch (preset) {
    case dialog::MotionPreset::Slide:
        return { default_dialog_duration, slide_easing() };
    case dialog::MotionPreset::None:
        return {};
    case dialog::MotionPreset::Fade:
    case dialog::MotionPreset::Lift: {
        const auto& motion = theme::Theme::global(app).motion;
        return { motion.normal_duration, motion.enter_curve };
    }
    }
    return {};
}

// Gives an empty result when nothing has focus. Callers must ask before they focus a new layer, or
// they would record that layer's own handle as the place to return to.
std::optional<gui::FocusHandle> focused_handle(gui::Window& window)
{
    auto id = window.input().focused();
    if (!id)
        return std::nullopt;
    return gui::FocusHandle::retain(window.app().focus_registry(), *id);
}

// A closing dialog stays in the list until its exit motion ends, so the list's size is not the
// number of open dialogs. Three records with one closing count as 2.
std::ptrdiff_t count_open(const std::vector<ActiveDialog>& dialogs)
{
    return std::count_if(dialogs.begin(), dialogs.end(), [](const ActiveDialog& d) { return !d.closing; });
}

void clear_window_selection(gui::Window& window, gui::App& app) { ui_base::text_selection::clear(window, app); }

// Draws the sheet, dialog and notification layers of one window state.
class WindowStateLayers {
public:
    // Runs inside the state's own render, so it reads the state it is given.
    WindowStateLayers(const WindowState& state, gui::Entity<WindowState> entity)
        : m_read(state)
        , m_state(std::move(entity))
    { }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    // A plain reference that is good for the duration of the render. Callbacks that run later
    // capture m_state, or a weak handle made from it, instead.
    const WindowState& m_read;
    gui::Entity<WindowState> m_state;
};

// Builds the layers from bottom to top: sheet, dialogs, notifications. State changes found
// necessary along the way are put off to prepaint or a deferred call, because the state is being
// read while this runs.
gui::AnyElement WindowStateLayers::render(gui::Window& window, gui::App& app) &&
{
    bool rtl = ui_base::layout_is_rtl(app);
    gui::Div container = gui::div().absolute().inset(px(0));

    // Sheet layer.
    std::optional<sheet::SheetPlacement> sheet_placement;
    if (const auto& active = m_read.active_sheet()) {
        // Working on a copy keeps the builder, focus handle and scope usable below, whatever the
        // builder call does to the state.
        ActiveSheet record = *active;
        sheet::Sheet description = (*record.builder)(sheet::Sheet {}, window, app);
        // The mirrored side is used twice, for the sheet itself and for the notification margin
        // further down, so both agree in right-to-left layouts.
        sheet::SheetPlacement placement = sheet::mirror_placement(description.placement_value(), rtl);
        sheet_placement = placement;
        std::move(description).placement(placement).selection_scope(record.selection_scope);
        if (record.focus_handle)
            std::move(description).focus(*record.focus_handle);
        // Must be read before the description is moved into its own render below.
        gui::Length size = description.size_value();
        auto state = m_state;
        container.child(gui::div()
                            .on_prepaint([state, size](gui::Bounds<gui::Pixels>, gui::Window&, gui::App& a) {
                                state.update(
                                    a, [&](WindowState& s, gui::Context<WindowState>&) { s.set_sheet_size(size); });
                            })
                            .child(std::move(description).render(window, app)));
    }

    // Dialog layers, oldest first.
    std::vector<ActiveDialog> dialogs = m_read.dialogs();
    std::optional<std::size_t> top_most;
    // Counting down with the test before the decrement copes with an unsigned index and an empty
    // list. For open, open, closing it stops at 1; when all are closing, top_most stays empty and
    // no dialog is flagged.
    for (std::size_t i = dialogs.size(); i-- > 0;)
        if (!dialogs[i].closing) {
            top_most = i;
            break;
        }
    // Dialogs that have finished their exit are not drawn, so a position in drawn can differ from
    // the position in dialogs. The index field keeps the link back to the record.
    struct Drawn {
        std::size_t index;
        dialog::Dialog dialog;
    };
    std::vector<Drawn> drawn;
    // Counts the open dialogs beneath the current one. For open, closing, open the stack indexes
    // are 0, 1, 2 but the depths are 0, 1, 1, so a closing dialog does not push the ones above it
    // deeper.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        const ActiveDialog& record = dialogs[i];
        dialog::Dialog fresh(window, app);
        fresh.layer().stack_index = i;
        fresh.layer().depth = depth;
        fresh.layer().selection_scope = record.selection_scope;
        fresh.layer().dialog_id = record.id;
        fresh.layer().top_most = top_most == i;
        // This is the handle open_dialog has already focused. Attaching it here ties that focus to
        // the dialog's element, which close_top_dialog relies on when it asks whether focus lies
        // inside.
        if (record.focus_handle)
            fresh.base().set_focus_handle(*record.focus_handle);
        dialog::Dialog description = (*record.builder)(std::move(fresh), window, app);
        if (!record.closing)
            ++depth;

        // The record is a copy, but its animated pointer leads to the same flag as the state's
        // record. close_top_dialog reads that flag later to choose between an exit motion and
        // immediate removal.
        DialogMotion motion = dialog_motion(description.motion_preset(), app);
        *record.animated = motion.duration > gui::Duration::zero();
        // Keyed by the dialog's id and not its position, so a running motion stays with its dialog
        // when another one leaves the list.
        auto presence
            = ui_base::motion::presence(gui::ElementId("dialog-presence", static_cast<std::int64_t>(record.id)),
                !record.closing, motion.duration, motion.easing, window, app);
        description.layer().presence = std::make_pair(presence.value, record.closing);
        // The list can't be changed during its own render, so removal is deferred and the dialog
        // is just left undrawn for this frame. The weak handle lets the state go away in the
        // meantime, and the id still finds the right record if positions have shifted.
        if (record.closing && presence.phase == ui_base::motion::PresencePhase::Exited) {
            std::uint64_t id = record.id;
            auto weak = m_state.downgrade();
            window.defer([weak, id](gui::Window&, gui::App& a) {
                (void)weak.update(
                    a, [&](WindowState& s, gui::Context<WindowState>& cx) { s.remove_closed_dialog(id, cx); });
            });
            continue;
        }
        drawn.push_back({ i, std::move(description) });
    }
    // One backdrop: the top-most open dialog's, or the top-most closing one's when all close.
    std::optional<std::size_t> backdrop;
    // Dialogs without an overlay are passed over, so the backdrop may belong to one further down.
    // With an open overlay dialog at 0 and an open one without overlay at 1, the result is 0. The
    // value indexes drawn, not dialogs.
    for (std::size_t k = drawn.size(); k-- > 0;)
        if (drawn[k].dialog.has_overlay() && !dialogs[drawn[k].index].closing) {
            backdrop = k;
            break;
        }
    // Reached when no open dialog has an overlay. It keeps a backdrop on screen while the last
    // overlay dialog animates out, instead of dropping it at the moment of closing.
    if (!backdrop)
        for (std::size_t k = drawn.size(); k-- > 0;)
            if (drawn[k].dialog.has_overlay()) {
                backdrop = k;
                break;
            }
    gui::Div dialog_container = gui::div().absolute().inset(px(0));
    std::vector<gui::FocusHandle> closing_handles;
    // Taken from all records, so it also covers a closing dialog that was left out of drawn above.
    for (const auto& record : dialogs)
        if (record.closing && record.focus_handle)
            closing_handles.push_back(*record.focus_handle);
    // close_top_dialog blurs once, at the moment of closing. This repeats the check at prepaint
    // for as long as the closing record exists, in case focus lands there again during the exit
    // motion.
    if (!closing_handles.empty())
        dialog_container.on_prepaint([closing_handles](gui::Bounds<gui::Pixels>, gui::Window& w, gui::App& a) {
            ui_base::focus_trap::evict_focus(w, a, closing_handles);
        });
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        // An empty backdrop compares unequal to every index, so no overlay is shown in that case.
        drawn[k].dialog.layer().overlay_visible = backdrop == k;
        dialog_container.child(gui::div()
                                   .id(gui::ElementId("dialog-instance", static_cast<std::int64_t>(drawn[k].index)))
                                   .child(std::move(drawn[k].dialog).render(window, app)));
    }
    container.child(std::move(dialog_container));

    // Notification layer, above every dialog.
    gui::Div inner = gui::div().absolute().inset(px(0));
    // The view is invalid when no extension supplied one; the rest of the layer is built all the
    // same.
    if (const auto& view = m_read.notifications(); view.valid())
        inner.child(view);
    // Both tests are needed: close_sheet leaves the stored size in place, so a size alone does not
    // prove that a sheet is showing. The margin moves the notifications inward from the side the
    // sheet occupies.
    if (auto size = m_read.sheet_size(); size && sheet_placement) {
        switch (*sheet_placement) {
        case sheet::SheetPlacement::Top:
            inner.margin_top(*size);
            break;
        case sheet::SheetPlacement::Bottom:
            inner.margin_bottom(*size);
            break;
        case sheet::SheetPlacement::Left:
            inner.margin_left(*size);
            break;
        case sheet::SheetPlacement::Right:
            inner.margin_right(*size);
            break;
        }
    }
    // Over the window's content area: inside the border's shadow margin with client-side
    // decorations, the whole viewport with the desktop's.
    gui::Edges<gui::Pixels> insets {};
    // Without the extension or its callback the insets stay zero and the area is the whole
    // viewport.
    if (const auto* ext = app.try_get<WindowStateExtensions>(); ext && ext->content_insets)
        insets = ext->content_insets(window);
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    // Clamped because a tiny window can be smaller than its insets. A width of 800 with 10 on both
    // sides gives 780, while a width of 15 would give -5 and becomes 0.
    gui::Size<gui::Pixels> area { std::max(px(0), viewport.width - insets.left - insets.right),
        std::max(px(0), viewport.height - insets.top - insets.bottom) };
    gui::Div layer = gui::div().id("notification-layer").relative().w(area.width).h(area.height).child(std::move(inner));
    // The dialog count includes closing ones, since they are still drawn and must also stay below
    // the notifications.
    container.child(gui::deferred(gui::AnyElement(gui::anchored()
                                                      .position({ insets.left, insets.top })
                                                      .child(gui::AnyElement(std::move(layer)))))
            .priority(notification_priority(dialogs.size())));
    return gui::AnyElement(std::move(container));
}

} // namespace

// Dialogs stay under the notification layer, and both stay under popups (100).
int dialog_priority(std::size_t stack_index) { return 10 + static_cast<int>(std::min<std::size_t>(stack_index, 88)); }
// Stays above the highest dialog at any count. Two dialogs get 10 and 11 and the notifications 13;
// at the caps dialogs stop at 98 and notifications at 99, still under 100. Change both caps
// together.
int notification_priority(std::size_t dialog_count)
{
    return 11 + static_cast<int>(std::min<std::size_t>(dialog_count, 88));
}

void register_window_state(gui::App& app)
{
    ui_base::root::PluginRegistry::register_factory<WindowState>(app, &WindowState::create);
}

std::optional<gui::Entity<WindowState>> WindowState::find(const gui::Window& window, const gui::App& app)
{
    return Root::find_plugin<WindowState>(window, app);
}

// The pointer leads into the app's own storage, so use it at once and don't keep it across
// updates. Null means the window has no such state.
const WindowState* WindowState::current(const gui::Window& window, const gui::App& app)
{
    auto state = find(window, app);
    if (!state)
        return nullptr;
    return &state->read(app);
}

// For callers that can't go on without the state. The dereference at the end relies on base::fatal
// not returning; use find where a missing state is acceptable.
gui::Entity<WindowState> WindowState::expect(const gui::Window& window, const gui::App& app)
{
    auto state = find(window, app);
    if (!state)
        base::fatal(missing_state);
    return *state;
}

RootPlugin WindowState::create(gui::Window& window, gui::Context<Root>& root_cx)
{
    gui::App& app = root_cx.app();
    const auto* extensions = app.try_get<WindowStateExtensions>();
    // Reserving the entity first yields a weak handle before the state exists. The extension
    // callbacks below may keep it, but can't read the state through it yet, as the state is still
    // a local value at that point.
    auto reservation = app.reserve_entity<WindowState>();
    auto weak = reservation.entity().downgrade();
    auto entity = app.insert_entity(std::move(reservation), [&](gui::Context<WindowState>&) {
        WindowState state;
        if (extensions && extensions->notifications)
            state.m_notifications = extensions->notifications(window, app, weak);
        // A null renderer is passed on as it is, so the overlay is created with or without an
        // extension.
        ui_base::tooltip::TooltipRenderer renderer
            = extensions && extensions->tooltip_renderer ? extensions->tooltip_renderer() : nullptr;
        state.m_tooltip_overlay
            = app.new_entity<ui_base::tooltip::TooltipOverlay>([&](gui::Context<ui_base::tooltip::TooltipOverlay>&) {
                  return ui_base::tooltip::TooltipOverlay(renderer);
              });
        if (extensions && extensions->fallback_menu)
            state.m_fallback_menu = extensions->fallback_menu(window, app, weak);
        if (extensions && extensions->touch_selection)
            state.m_touch_selection = extensions->touch_selection(window, app, weak);
        return state;
    });

    // Every change of the state redraws the window (through its root).
    auto root = root_cx.weak_entity();
    // The observer is attached in a deferred call, by which time the state may be gone, hence the
    // upgrade test. It holds the root weakly: the state owns the subscription and the plugin's
    // view holds the state, so a strong root handle could close an ownership cycle.
    app.defer([weak, root](gui::App& a) {
        auto strong = weak.upgrade();
        if (!strong)
            return;
        auto subscription = a.observe(*strong, [root](gui::Entity<WindowState>, gui::App& a2) {
            if (root.upgrade())
                a2.notify(root.id());
        });
        // Storing the subscription in the state it observes ties their lifetimes together. If it
        // were dropped here, changes would stop reaching the root.
        strong->update(a,
            [&](WindowState& s, gui::Context<WindowState>&) { s.m_subscriptions.push_back(std::move(subscription)); });
    });

    RootPlugin plugin;
    plugin.view = gui::AnyView(entity);
    // The extension runs first so that any change it makes to the state or theme is already in
    // place when the rem size and selection scope are read.
    plugin.before_render = [weak](gui::Window& w, gui::App& a) {
        auto strong = weak.upgrade();
        if (!strong)
            return;
        if (const auto* ext = a.try_get<WindowStateExtensions>(); ext && ext->before_render)
            ext->before_render(*strong, w, a);
        // The rem size follows the theme, and the selection follows the top-most overlay.
        w.set_rem_size(px(theme::Theme::global(a).font_size));
        ui_base::text_selection::set_active_scope(w, a, strong->read(a).active_selection_scope());
    };
    // Reads the theme and decoration state afresh on each call, so a theme change or a newly tiled
    // window shows at the next render.
    plugin.decorate_root = [](gui::Div& root, gui::Window& w, gui::App& a) {
        const auto& theme = theme::Theme::global(a);
        // Square where the window is tiled and everywhere with the desktop's decorations.
        auto radii = title_bar::window_corner_radii(w.platform_window().decorations_state(), theme.window_radius);
        root.rounded_top_left(radii.top_left)
            .rounded_top_right(radii.top_right)
            .rounded_bottom_right(radii.bottom_right)
            .rounded_bottom_left(radii.bottom_left);
        root.bg(theme.fill(theme::ColorSlot::Background).background);
        root.font_family(theme.font_family).text_color(theme.color(theme::ColorSlot::Foreground));
        if (ui_base::layout_is_rtl(a))
            root.text_right();
    };
    // The extension takes ownership of the finished element and returns its replacement; without
    // one the element stays untouched.
    plugin.after_render = [](gui::AnyElement& element, gui::Window& w, gui::App& a) {
        if (const auto* ext = a.try_get<WindowStateExtensions>(); ext && ext->wrap_root)
            element = ext->wrap_root(std::move(element), w, a);
    };
    return plugin;
}

// Closing dialogs lose the selection at once, before their motion ends. With a sheet of scope 4,
// an open dialog of 5 and a closing one of 6, the result is 5; once 5 closes too it is 4, and with
// no sheet either it is 0.
std::uint64_t WindowState::active_selection_scope() const
{
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it)
        if (!it->closing)
            return it->selection_scope;
    if (m_active_sheet)
        return m_active_sheet->selection_scope;
    return 0;
}

void WindowState::set_focused_input(gui::Window& window, gui::App& app, bool focused, FocusedInput input)
{
    auto state = find(window, app);
    if (!state)
        return;
    state->update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        // A blur clears the entry only if it still names the same input. When focus goes from A to
        // B and B's report arrives first, A's late blur must not wipe out B.
        if (focused)
            s.m_focused_input = std::move(input);
        else if (s.m_focused_input == input)
            s.m_focused_input.reset();
        cx.notify();
    });
}

void WindowState::set_tooltip_trigger_bounds(gui::Window& window, gui::App& app, gui::Bounds<gui::Pixels> bounds)
{
    auto state = find(window, app);
    if (!state)
        return;
    state->update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        s.m_tooltip_trigger_bounds = bounds;
        cx.notify();
    });
}

// The bounds serve as the trigger's identity. If another trigger has stored different bounds
// since, the request is stale and nothing is cleared or redrawn.
void WindowState::clear_tooltip_trigger_bounds_if(gui::Bounds<gui::Pixels> bounds, gui::Context<WindowState>& cx)
{
    if (m_tooltip_trigger_bounds == bounds) {
        m_tooltip_trigger_bounds.reset();
        cx.notify();
    }
}

void WindowState::open_dialog(gui::Window& window, gui::App& app, DialogBuilder builder)
{
    auto state = expect(window, app);
    state.update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        // Must come before the new handle is focused below, or closing the dialog would return
        // focus to the dialog itself.
        std::optional<gui::FocusHandle> previous = focused_handle(window);
        // A confirmed close may still be waiting to give focus back. The new dialog takes over
        // that target as its own, and clearing the field leaves the waiting timer nothing to
        // restore.
        if (s.m_pending_focus_restore) {
            previous = std::move(s.m_pending_focus_restore);
            s.m_pending_focus_restore.reset();
        }
        ActiveDialog record;
        record.previous_focus = std::move(previous);
        record.focus_handle = app.focus_handle();
        window.input().focus(*record.focus_handle);
        record.builder = std::move(builder);
        // Ids rise and are not reused when a dialog closes, so a late removal can't hit a newer
        // dialog at the same position.
        record.id = s.m_next_dialog_id++;
        record.selection_scope = ui_base::text_selection::next_scope();
        s.m_dialogs.push_back(std::move(record));
        clear_window_selection(window, app);
        cx.notify();
    });
}

// Builders run again on every render, so the dialog is first captured in a form from which a
// builder can be made.
void WindowState::host_dialog(const dialog::Dialog& dialog, gui::Window& window, gui::App& app)
{
    open_dialog(window, app, dialog::hosted_dialog_builder(dialog::HostedDialog::capture(dialog)));
}

// Closes the newest dialog not already closing. An unconfirmed close gives focus back immediately;
// a confirmed one parks the target in m_pending_focus_restore and waits, so that a dialog opened
// in the meantime can inherit it.
void WindowState::close_top_dialog(gui::Window& window, gui::App& app, bool confirmed)
{
    auto state = expect(window, app);
    state.update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        s.m_focused_input.reset();
        // Skipping closing dialogs means a second call during an exit motion goes on to the dialog
        // beneath.
        auto it
            = std::find_if(s.m_dialogs.rbegin(), s.m_dialogs.rend(), [](const ActiveDialog& d) { return !d.closing; });
        if (it != s.m_dialogs.rend()) {
            // Copied out because the record may be erased before the handle is used.
            std::optional<gui::FocusHandle> restore = it->previous_focus;
            // Set by the last render. An animated dialog is just marked and render removes it
            // later; otherwise it is erased now. A reverse iterator's base lies one past its
            // element, so std::next(it).base() is the forward iterator to that same element.
            if (*it->animated) {
                it->closing = true;
                // Focus may not stay in a dialog that animates out.
                if (it->focus_handle && window.input().contains_focused(*it->focus_handle))
                    window.input().blur();
            } else
                s.m_dialogs.erase(std::next(it).base());
            if (restore && !confirmed)
                window.input().focus(*restore);
            else if (restore) {
                // Counted after the close, to be compared when the timer fires. With two open,
                // confirming the top one gives 1; if the other is then closed unconfirmed, the
                // count is 0 and the focus that close restored is left alone.
                auto open = count_open(s.m_dialogs);
                s.m_pending_focus_restore = restore;
                cx.spawn_in(window,
                      [open](gui::WeakEntity<WindowState> self, gui::AsyncWindowContext& async) -> gui::Task<void> {
                          // Waits the slide preset's length whatever motion the dialog used, even
                          // when it was erased at once.
                          co_await gui::timer(default_dialog_duration);
                          (void)async.update([&](gui::Window& w, gui::App& a) {
                              (void)self.update(a, [&](WindowState& s2, gui::Context<WindowState>&) {
                                  if (s2.m_pending_focus_restore && count_open(s2.m_dialogs) == open)
                                      w.input().focus(*s2.m_pending_focus_restore);
                                  s2.m_pending_focus_restore.reset();
                              });
                          });
                      })
                    .detach();
            }
        }
        clear_window_selection(window, app);
        cx.notify();
    });
}

// Requiring the closing flag as well as the id makes repeated requests harmless: several frames
// may queue the same removal, and those that find nothing don't notify.
void WindowState::remove_closed_dialog(std::uint64_t id, gui::Context<WindowState>& cx)
{
    auto removed = std::erase_if(m_dialogs, [id](const ActiveDialog& d) { return d.closing && d.id == id; });
    if (removed)
        cx.notify();
}

// There is a single sheet record, so opening over an open sheet replaces its builder, focus handle
// and scope.
void WindowState::open_sheet(gui::Window& window, gui::App& app, SheetBuilder builder)
{
    auto state = expect(window, app);
    state.update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        ActiveSheet sheet;
        // Read before the sheet's own handle takes focus two steps below.
        sheet.previous_focus = focused_handle(window);
        sheet.builder = std::move(builder);
        sheet.focus_handle = app.focus_handle();
        window.input().focus(*sheet.focus_handle);
        sheet.selection_scope = ui_base::text_selection::next_scope();
        s.m_active_sheet = std::move(sheet);
        clear_window_selection(window, app);
        cx.notify();
    });
}

void WindowState::close_sheet(gui::Window& window, gui::App& app)
{
    auto state = expect(window, app);
    state.update(app, [&](WindowState& s, gui::Context<WindowState>& cx) {
        s.m_focused_input.reset();
        // Focus goes back before the reset because the handle lives inside the record. Sheets have
        // no closing state, so the record disappears at once.
        if (s.m_active_sheet && s.m_active_sheet->previous_focus)
            window.input().focus(*s.m_active_sheet->previous_focus);
        s.m_active_sheet.reset();
        clear_window_selection(window, app);
        cx.notify();
    });
}

// The returned handle tells the caller whether the state changed; no notification is sent from
// here. If A is shown, then B, a late hide for A doesn't match the active tooltip, so the result
// is empty and B stays.
gui::WeakEntity<WindowState> WindowState::apply_tooltip_change(
    bool show, const ActiveTooltip& tooltip, std::shared_ptr<void> owner, gui::Context<WindowState>& cx)
{
    if (show) {
        m_active_tooltip = tooltip;
        // Keeps the owner alive for as long as its tooltip is the active one.
        m_tooltip_owner = std::move(owner);
        return cx.weak_entity();
    }
    owner.reset();
    if (m_active_tooltip != tooltip)
        return {};
    m_active_tooltip.reset();
    m_tooltip_owner.reset();
    return cx.weak_entity();
}

gui::AnyElement WindowState::render(gui::Window& window, gui::Context<WindowState>& cx)
{
    gui::Div root = gui::div().id("window-state").absolute().inset(px(0));
    root.child(WindowStateLayers(*this, cx.entity()).render(window, cx.app()));
    // This view and the fallback menu exist only if an extension supplied them, hence the tests.
    // The tooltip overlay is always made in create and needs none.
    if (m_touch_selection.valid())
        root.child(m_touch_selection);
    root.child(m_tooltip_overlay);
    if (m_tooltip_trigger_bounds) {
        // Clears the trigger's bounds once the pointer leaves them, unless a newer trigger took over.
        gui::Bounds<gui::Pixels> bounds = *m_tooltip_trigger_bounds;
        auto weak = cx.weak_entity();
        root.child(gui::AnyElement(
            gui::interactive(gui::AnyElement(gui::div().id("tooltip-trigger-watch")))
                .on_mouse([weak, bounds](const gui::PlatformInput& event, bool, gui::DispatchContext& dcx) {
                    // Restricting this to the capture phase handles a move once, before it reaches
                    // the elements under the pointer. The captured bounds are those of this
                    // frame's trigger, which the clearing call compares with the current ones.
                    const auto* move = std::get_if<gui::MouseMoveEvent>(&event);
                    if (!move || dcx.phase() != gui::DispatchPhase::Capture || bounds.contains(move->position))
                        return;
                    (void)weak.update(*dcx.app(), [&](WindowState& s, gui::Context<WindowState>& c) {
                        s.clear_tooltip_trigger_bounds_if(bounds, c);
                    });
                })));
    }
    if (m_fallback_menu.valid())
        root.child(m_fallback_menu);
    return gui::AnyElement(std::move(root));
}

} // namespace ui_components::root
