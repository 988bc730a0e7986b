/*
 * Reaches a window's notification list through its component window state and pushes into it from
 * there. push_notification builds on window_notifications, so a window without that state yields
 * none from both.
 */
#include "ui-components/notification/window_notifications.hpp"

#include "gui/context.hpp"
#include "gui/window.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/root/window_state.hpp"

namespace ui_components::notification {

std::optional<gui::Entity<NotificationList>> window_notifications(gui::Window& window, gui::App& app)
{
    const auto* state = root::WindowState::current(window, app);
    if (!state)
        return std::nullopt;
    // The state hands the list out under a more general type; the downcast gives back the concrete
    // one.
    return state->notifications().downcast<NotificationList>();
}

std::optional<gui::Entity<Notification>> push_notification(
    gui::Window& window, gui::App& app, Notification notification)
{
    auto list = window_notifications(window, app);
    if (!list)
        return std::nullopt;
    return list->update(app, [&](NotificationList& l, gui::Context<NotificationList>& cx) {
        return l.push(std::move(notification), cx);
    });
}

} // namespace ui_components::notification
