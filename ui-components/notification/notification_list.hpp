// The notifications of one window: the list times them with a toast queue, groups them by
// placement into one toast stack each, dismisses them on request and hands those that ask for
// it to the desktop's notification service. The window state creates one per window and draws
// it in its notification layer; views push through `push_notification`.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "gui/entity.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/subscription.hpp"
#include "gui/window.hpp"
#include "ui-base/toast/toast_queue.hpp"
#include "ui-base/toast/toast_stack.hpp"
#include "ui-components/notification/notification.hpp"

namespace ui_components::notification {

// A notification as the queue holds it: its window and its view entity.
struct QueuedNotification {
    gui::WindowHandle window;
    gui::Entity<Notification> entity;
};

struct NotificationGroup {
    NotificationPlacement placement;
    std::shared_ptr<ui_base::toast::ToastStackState> state;
    // Focus inside the stack expands it and pauses the countdowns.
    std::optional<gui::FocusHandle> focus_handle;
};

class NotificationList {
public:
    using Queue = ui_base::toast::ToastQueue<NotificationId, QueuedNotification>;

    NotificationList(gui::Window& window, gui::Context<NotificationList>& cx);

    // Shows `notification` (in the window, on the desktop or both, as it asks); returns the
    // entity it added to the list, none for a desktop-only push.
    std::optional<gui::Entity<Notification>> push(Notification notification, gui::Context<NotificationList>& cx);
    // Starts the exit of the notification with `id`; nothing when absent or already leaving.
    void dismiss(const NotificationId& id, gui::Context<NotificationList>& cx);
    // Starts the 50 ms tick unless it runs.
    void ensure_ticking(gui::Context<NotificationList>& cx);
    gui::WindowHandle window() const { return m_window; }

    gui::AnyElement render(gui::Window& window, gui::Context<NotificationList>& cx);

    const Queue& queue() const { return m_queue; }
    const std::vector<NotificationGroup>& groups() const { return m_groups; }
    // The stack state of a placement (after mirroring), if a group shows there.
    std::shared_ptr<ui_base::toast::ToastStackState> group_state(NotificationPlacement placement) const;
    bool timer_running() const { return m_timer_running; }
    const gui::FocusHandle& focus_handle() const { return *m_focus_handle; }
    // The newest notification entity, if any.
    std::optional<gui::Entity<Notification>> newest() const;

private:
    // One step of the tick task; false when nothing needs further ticks.
    bool tick(gui::Context<NotificationList>& cx);
    // The keys drawn now: every exiting entry and the newest non-exiting ones up to the limit.
    std::set<NotificationId> shown_keys(const gui::App& app) const;

    gui::WindowHandle m_window;
    Queue m_queue;
    std::optional<gui::FocusHandle> m_focus_handle;
    std::vector<NotificationGroup> m_groups;
    std::set<NotificationId> m_timed;
    std::map<NotificationId, gui::Subscription> m_subscriptions;
    bool m_timer_running { false };
};

// Handles of every notification the list holds, oldest first; each keeps its notification
// alive while the list of handles lives.
std::vector<gui::Entity<Notification>> notification_handles(const NotificationList& list);

// Pushes into the window's notification list through its window state; returns the pushed
// notification's entity, or none when nothing was added to the list (a desktop-only push).
std::optional<gui::Entity<Notification>> push_notification(
    gui::Window& window, gui::App& app, Notification notification);

} // namespace ui_components::notification
