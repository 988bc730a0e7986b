// Notifications shown by the desktop's notification service as well as (or instead of) in the
// window. An application-wide registry remembers which window pushed each one, so that when the
// user activates it on the desktop the program comes to the front and acts in that window as if
// the card had been clicked.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "gui/window.hpp"
#include "ui-components/notification/notification.hpp"

namespace ui_components::notification {

inline constexpr const char* desktop_id_prefix = "ui-components/notification/";
inline constexpr std::size_t desktop_registry_limit = 100;

struct DesktopNotificationEntry {
    std::string desktop_id;
    NotificationId notification_id;
    gui::WindowHandle window;
    NotificationHandler on_click;
};

// Application-wide, oldest first, at most `desktop_registry_limit` entries.
struct DesktopNotificationRegistry {
    std::deque<DesktopNotificationEntry> entries;
};

std::string desktop_id(const NotificationId& id);

// The texts the desktop shows: the title with the message as body, or the message alone as
// title; none without either.
struct DesktopTexts {
    std::string title;
    std::string body;
};
std::optional<DesktopTexts> desktop_texts(const Notification& notification);

class DesktopNotifications {
public:
    static void show(const Notification& notification, gui::WindowHandle window, gui::App& app);
    static void withdraw(const NotificationId& id, gui::WindowHandle window, gui::App& app);
    // What the platform calls when the user activates one of our desktop notifications.
    static void activate(const std::string& desktop_id, gui::App& app);
    // Registers `activate` with the platform; the handler holds the application weakly.
    static void install_activation_handler(gui::App& app);
};

} // namespace ui_components::notification
