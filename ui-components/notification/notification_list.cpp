/*
 * Keeps one window's notifications from push to removal: push stores a view entity, its dismiss
 * subscription and an optional countdown under one id, a tick task moves the queue through its
 * phases, and render draws what shown_keys lets through. The queue decides the phases, and the
 * list passes each change on to the card's entity. The task runs only while some entry needs it,
 * so code that adds an entry or starts an exit must call ensure_ticking afterwards. Render also
 * keeps the placement groups, whose hover and focus flags tick reads to pause countdowns.
 */
#include "ui-components/notification/notification_list.hpp"

#include <algorithm>
#include <chrono>

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/executor.hpp"
#include "ui-components/notification/desktop_notifications.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::notification {

namespace {

using namespace std::chrono_literals;
using theme::Theme;

// Entering takes 400 ms, the countdown 5 s and the exit 200 ms, so an undisturbed autohiding card
// starts to leave 5.4 s after its push and is removed at 5.6 s.
constexpr gui::Duration enter_duration = 400ms;
constexpr gui::Duration exit_duration = 200ms;
constexpr gui::Duration display_time = 5s;
constexpr gui::Duration tick_interval = 50ms;

NotificationPlacement default_placement(const Theme& theme)
{
    // Clamped to 7, so a theme value of 9 gives 7 and the eight-entry table in stack_index is not
    // read past its end.
    return static_cast<NotificationPlacement>(std::min<std::uint8_t>(theme.notification_placement, 7));
}

// The integer of each placement's stack id, so ids stay stable whatever the order of groups.
std::int64_t stack_index(NotificationPlacement p)
{
    // Indexed by the placement's integer. The eight results all differ, so two stacks in one layer
    // never share an element id.
    static constexpr std::int64_t by_placement[8] = { 0, 2, 3, 5, 1, 4, 6, 7 };
    return by_placement[static_cast<std::size_t>(p)];
}

gui::Div place_stack(gui::Div box, NotificationPlacement p, const Theme& theme, float max_height)
{
    const auto& m = theme.notification_margins; // top, right, bottom, left
    float width = theme.notification_width;
    box.absolute().w(gui::px(width)).max_h(gui::px(max_height));
    switch (p) {
    case NotificationPlacement::TopLeft: box.top(gui::px(m[0])).left(gui::px(m[3])); break;
    case NotificationPlacement::TopRight: box.top(gui::px(m[0])).right(gui::px(m[1])); break;
    case NotificationPlacement::BottomLeft: box.bottom(gui::px(m[2])).left(gui::px(m[3])); break;
    case NotificationPlacement::BottomRight: box.bottom(gui::px(m[2])).right(gui::px(m[1])); break;
    // Left at 50% puts the box's left edge on the centre line and the negative margin pulls it
    // back by half its width: in an 800 px window a 382 px box starts at 400 - 191 = 209.
    case NotificationPlacement::TopCenter:
        box.top(gui::px(m[0])).left(gui::percent(50)).margin_left(gui::px(-width / 2));
        break;
    case NotificationPlacement::BottomCenter:
        box.bottom(gui::px(m[2])).left(gui::percent(50)).margin_left(gui::px(-width / 2));
        break;
    case NotificationPlacement::LeftCenter:
        box.top(gui::px(0)).bottom(gui::px(0)).margin_top(gui::auto_length()).margin_bottom(gui::auto_length());
        box.left(gui::px(m[3]));
        break;
    case NotificationPlacement::RightCenter:
        box.top(gui::px(0)).bottom(gui::px(0)).margin_top(gui::auto_length()).margin_bottom(gui::auto_length());
        box.right(gui::px(m[1]));
        break;
    }
    return box;
}

} // namespace

NotificationList::NotificationList(gui::Window& window, gui::Context<NotificationList>& cx)
    : m_window(window.handle())
    , m_queue(enter_duration, exit_duration)
    , m_focus_handle(cx.app().focus_handle())
{
}

std::optional<gui::Entity<Notification>> NotificationList::push(
    Notification notification, gui::Context<NotificationList>& cx)
{
    gui::App& app = cx;
    NotificationDisplay mode = notification.display.value_or(display_from_byte(Theme::global(app).notification_delivery));
    // Must stay above the move into the entity, which empties the record read here. A desktop-only
    // push returns before the queue is touched, so a card already listed under the same id stays.
    if (mode != NotificationDisplay::InWindow)
        DesktopNotifications::show(notification, m_window, app);
    if (mode == NotificationDisplay::Desktop)
        return std::nullopt;

    NotificationId id = notification.id;
    bool autohide = notification.autohide;
    auto entity = cx.new_entity<Notification>([&](gui::Context<Notification>&) { return std::move(notification); });
    // Assigning over the subscription of an older card with this id drops it, so the map holds one
    // per id. The event finds its way back by id, not by entity.
    m_subscriptions.insert_or_assign(id,
        cx.template subscribe<DismissEvent>(entity,
            [id](NotificationList& list, gui::Entity<Notification>, const DismissEvent&,
                gui::Context<NotificationList>& lcx) { list.dismiss(id, lcx); }));
    // A sticky replacement has to take its id out of the set, or tick would go on treating it as
    // timed and keep the task running.
    if (autohide)
        m_timed.insert(id);
    else
        m_timed.erase(id);
    // Taken out here rather than by the queue's tick, the old entry never reaches result.removed,
    // so a replaced notification does not run on_dismissed. The replacement goes to the back as
    // the newest.
    m_queue.remove_key(id);
    m_queue.push(id, QueuedNotification { m_window, entity },
        autohide ? std::optional<gui::Duration>(display_time) : std::nullopt, app.now());
    ensure_ticking(cx);
    cx.notify();
    return entity;
}

void NotificationList::dismiss(const NotificationId& id, gui::Context<NotificationList>& cx)
{
    gui::App& app = cx;
    if (!m_queue.start_exit(id, app.now()))
        return;
    if (const auto* entry = m_queue.find(id))
        entry->item.entity.update(app, [](Notification& n, gui::Context<Notification>& ncx) { n.dismiss(ncx); });
    DesktopNotifications::withdraw(id, m_window, app);
    // The task may have ended while only sticky cards were left; without a restart this card would
    // stay in its exit and never be removed.
    ensure_ticking(cx);
    cx.notify();
}

void NotificationList::ensure_ticking(gui::Context<NotificationList>& cx)
{
    if (m_timer_running)
        return;
    // Set before the spawn so that another push before the first tick starts no second task; tick
    // clears it once nothing needs ticks.
    m_timer_running = true;
    gui::WindowHandle window = m_window;
    cx.spawn([window](gui::WeakEntity<NotificationList> self, gui::AsyncApp& acx) -> gui::Task<void> {
          while (true) {
              co_await gui::timer(tick_interval);
              // The list and its window both have to be there; the errors are the ordinary end.
              if (!acx.update_window(window, [](gui::Window&, gui::App&) { }))
                  co_return;
              auto more = acx.update(self, [](NotificationList& list, gui::Context<NotificationList>& lcx) {
                  return list.tick(lcx);
              });
              if (!more || !*more)
                  co_return;
          }
      }).detach();
}

std::set<NotificationId> NotificationList::shown_keys(const gui::App& app) const
{
    std::uint64_t limit = Theme::global(app).notification_limit;
    std::size_t not_exiting = m_queue.count_not_exiting();
    // Entries run oldest first, so the oldest are skipped: with 12 not exiting and a limit of 10,
    // the first two are left out. Exiting entries neither count towards the limit nor get skipped,
    // so they can finish sliding out.
    std::size_t skip = not_exiting > limit ? not_exiting - limit : 0;
    std::set<NotificationId> shown;
    for (const auto& entry : m_queue.entries()) {
        if (entry.phase != ToastPhase::Exiting && skip > 0) {
            --skip;
            continue;
        }
        shown.insert(entry.key);
    }
    return shown;
}

bool NotificationList::tick(gui::Context<NotificationList>& cx)
{
    gui::App& app = cx;
    // One hovered or focused stack pauses the countdowns of all placements.
    bool paused = std::any_of(m_groups.begin(), m_groups.end(),
        [](const NotificationGroup& g) { return g.state->hovered || g.state->focus_within; });
    std::set<NotificationId> shown = shown_keys(app);
    // The predicate names the entries beyond the limit; their countdown waits, so they keep their
    // full time until they are drawn.
    auto result = m_queue.tick(app.now(), paused, [&](const NotificationId& key) { return !shown.contains(key); });

    auto entity_of = [&](const NotificationId& key) -> std::optional<gui::Entity<Notification>> {
        if (const auto* entry = m_queue.find(key))
            return entry->item.entity;
        return std::nullopt;
    };
    for (const auto& key : result.became_visible)
        if (auto entity = entity_of(key))
            entity->update(app, [](Notification& n, gui::Context<Notification>& ncx) { n.set_visible(ncx); });
    for (const auto& key : result.started_exiting)
        if (auto entity = entity_of(key))
            entity->update(app, [](Notification& n, gui::Context<Notification>& ncx) { n.dismiss(ncx); });
    for (auto& [key, item] : result.removed) {
        m_subscriptions.erase(key);
        m_timed.erase(key);
        auto handler = item.entity.read(app).on_dismissed;
        if (handler) {
            auto window = item.window;
            // Deferred so the handler runs after this update of the list has ended; the captured
            // shared pointer keeps the function alive until then, though the entity may be gone.
            app.defer([handler, window](gui::App& a) {
                (void)window.update(a, [&](gui::Window& w, gui::App& inner) { (*handler)(w, inner); });
            });
        }
    }
    if (!result.became_visible.empty() || !result.started_exiting.empty() || !result.removed.empty())
        cx.notify();

    // Computed again because exits started above can let waiting entries in under the limit; with
    // the earlier set the task could stop before their countdown began.
    shown = shown_keys(app);
    m_timer_running = m_queue.needs_ticks(
        [&](const NotificationId& key) { return m_timed.contains(key) && shown.contains(key); });
    return m_timer_running;
}

std::shared_ptr<ui_base::toast::ToastStackState> NotificationList::group_state(NotificationPlacement placement) const
{
    for (const auto& group : m_groups)
        if (group.placement == placement)
            return group.state;
    return nullptr;
}

std::vector<gui::Entity<Notification>> notification_handles(const NotificationList& list)
{
    std::vector<gui::Entity<Notification>> out;
    out.reserve(list.queue().size());
    for (const auto& entry : list.queue().entries())
        out.push_back(entry.item.entity);
    return out;
}

std::optional<gui::Entity<Notification>> NotificationList::newest() const
{
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.entries().back().item.entity;
}

gui::AnyElement NotificationList::render(gui::Window& window, gui::Context<NotificationList>& cx)
{
    gui::App& app = cx;
    const Theme& theme = Theme::global(app);
    bool rtl = ui_base::layout_is_rtl(app);
    std::set<NotificationId> shown = shown_keys(app);

    // Groups in order of first appearance, queue order inside each.
    std::vector<std::pair<NotificationPlacement, std::vector<const Queue::Entry*>>> groups;
    for (const auto& entry : m_queue.entries()) {
        if (!shown.contains(entry.key))
            continue;
        const Notification& n = entry.item.entity.read(app);
        NotificationPlacement p = n.placement.value_or(default_placement(theme));
        // Explicit and default placements are both mirrored, so from here on a group's placement
        // is the side it is drawn on.
        if (rtl)
            p = mirrored(p);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p; });
        if (it == groups.end())
            groups.push_back({ p, { &entry } });
        else
            it->second.push_back(&entry);
    }
    // Dropping a group with no cards left also drops its stack state, so an old hover or focus
    // flag cannot go on pausing the others.
    std::erase_if(m_groups, [&](const NotificationGroup& g) {
        return std::none_of(groups.begin(), groups.end(), [&](const auto& h) { return h.first == g.placement; });
    });

    float max_height = window.viewport_size().height.value;
    gui::Div layer = gui::div().relative().size_full();
    for (const auto& [placement, entries] : groups) {
        auto record = std::find_if(
            m_groups.begin(), m_groups.end(), [&](const NotificationGroup& g) { return g.placement == placement; });
        if (record == m_groups.end()) {
            NotificationGroup group { placement, std::make_shared<ui_base::toast::ToastStackState>(), std::nullopt };
            group.focus_handle = placement == default_placement(theme) ? *m_focus_handle : app.focus_handle();
            m_groups.push_back(std::move(group));
            // The push_back may have moved the vector's storage, so the iterator is taken anew.
            record = m_groups.end() - 1;
        }
        ui_base::toast::ToastStack stack(gui::ElementId("notification-list", stack_index(placement)), record->state);
        std::move(stack)
            .placement(static_cast<std::uint8_t>(placement))
            .duration(400ms)
            .max_visible(3)
            .peek(14)
            .gap(14)
            .inset_step(0.05f);
        if (record->focus_handle)
            std::move(stack).focus_handle(*record->focus_handle);
        for (const auto* entry : entries)
            std::move(stack).child(entry->key.debug_text(), gui::child_element(gui::AnyView(entry->item.entity)));
        gui::Div holder = place_stack(gui::div(), placement, theme, max_height);
        layer.child(std::move(holder).child(std::move(stack).render(window, app)));
    }
    return gui::AnyElement(std::move(layer));
}

} // namespace ui_components::notification
