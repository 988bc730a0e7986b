/*
 * Mirrors window notifications onto the desktop and carries a click there back to the window that
 * pushed it. The text made by desktop_id links the two sides: show stores it in the
 * application-wide registry and hands it to the platform, and the platform passes it back on
 * activation. install_activation_handler must have run for that click to reach activate, which
 * takes the entry out, dismisses the card in its window and then runs the click handler.
 */
#include "ui-components/notification/desktop_notifications.hpp"

#include <algorithm>

#include "gui/context.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace ui_components::notification {

std::string desktop_id(const NotificationId& id) { return desktop_id_prefix + id.debug_text(); }

// A title that is set but empty still counts as a title. A notification with only custom content
// gives nothing, and show then skips it.
std::optional<DesktopTexts> desktop_texts(const Notification& notification)
{
    if (notification.title)
        return DesktopTexts { *notification.title, notification.message.value_or("") };
    if (notification.message)
        return DesktopTexts { *notification.message, "" };
    return std::nullopt;
}

void DesktopNotifications::show(const Notification& notification, gui::WindowHandle window, gui::App& app)
{
    auto texts = desktop_texts(notification);
    if (!texts)
        return;
    std::string id = desktop_id(notification.id);
    auto& registry = app.get_or_default<DesktopNotificationRegistry>().entries;
    // Showing the same id again replaces its entry and makes it the newest, so an id has one entry
    // and belongs to the window that showed it last.
    std::erase_if(registry, [&](const DesktopNotificationEntry& e) { return e.desktop_id == id; });
    registry.push_back(DesktopNotificationEntry { id, notification.id, window, notification.on_click });
    // The 101st entry pushes out the oldest. Activating that one later still brings the
    // application forward, but no window acts on it.
    while (registry.size() > desktop_registry_limit)
        registry.pop_front();
    // Servers run a click on the bubble only when a "default" action is declared.
    app.platform().show_notification(
        gui::DesktopNotification { id, texts->title, texts->body, { { "default", "Open" } } });
}

void DesktopNotifications::withdraw(const NotificationId& notification_id, gui::WindowHandle window, gui::App& app)
{
    std::string id = desktop_id(notification_id);
    auto* registry = app.has<DesktopNotificationRegistry>() ? &app.get_or_default<DesktopNotificationRegistry>() : nullptr;
    if (!registry)
        return;
    // The window must match too: once another window has shown the same id, this call leaves that
    // bubble alone.
    auto it = std::find_if(registry->entries.begin(), registry->entries.end(),
        [&](const DesktopNotificationEntry& e) { return e.desktop_id == id && e.window == window; });
    if (it == registry->entries.end())
        return;
    registry->entries.erase(it);
    app.platform().withdraw_notification(id);
}

void DesktopNotifications::activate(const std::string& id, gui::App& app)
{
    if (!id.starts_with(desktop_id_prefix))
        return;
    app.platform().withdraw_notification(id);
    app.activate(gui::StealFocus::Yes);
    if (!app.has<DesktopNotificationRegistry>())
        return;
    auto& registry = app.get_or_default<DesktopNotificationRegistry>().entries;
    auto it = std::find_if(
        registry.begin(), registry.end(), [&](const DesktopNotificationEntry& e) { return e.desktop_id == id; });
    if (it == registry.end())
        return;
    // Moved out before the erase, which would destroy it; the callbacks below still need it.
    DesktopNotificationEntry entry = std::move(*it);
    registry.erase(it);
    // A window that is gone ("window not found") has nothing left to act on.
    (void)entry.window.update(app, [&](gui::Window& window, gui::App& a) {
        withdraw(entry.notification_id, entry.window, a);
        if (auto list = window_notifications(window, a))
            list->update(a, [&](NotificationList& l, gui::Context<NotificationList>& cx) {
                l.dismiss(entry.notification_id, cx);
                l.ensure_ticking(cx);
            });
        if (entry.on_click)
            (*entry.on_click)(window, a);
    });
}

void DesktopNotifications::install_activation_handler(gui::App& app)
{
    gui::Poster poster = app.poster();
    app.platform().on_notification_activated([poster](const std::string& id, const std::string&) {
        // Posted, so the handler never runs inside whatever update the platform interrupted.
        poster.post([id](gui::App& app) { activate(id, app); });
    });
}

} // namespace ui_components::notification
