// The window-level entry to notifications: the list of a window and the push that views call.
#pragma once

#include <optional>

#include "gui/entity.hpp"
#include "ui-components/notification/notification.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components::notification {

class NotificationList;

// The window's notification list, none when the window has no component window state.
std::optional<gui::Entity<NotificationList>> window_notifications(gui::Window& window, gui::App& app);

// Pushes into the window's list; returns the entity of the pushed notification, or none when
// nothing was added to the list (a desktop-only push, or a window without a list).
std::optional<gui::Entity<Notification>> push_notification(
    gui::Window& window, gui::App& app, Notification notification);

} // namespace ui_components::notification
