/*
 * Sends a notification to the window and, depending on the setting, first copies its identity and
 * texts into the application's history.
 */
#include "app/commands/notifications.hpp"

#include <algorithm>

#include "gui/app.hpp"
#include "gui/context.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace app::commands {

void NotificationHistory::record(NotificationHistoryEntry entry)
{
    // Removing the old entry before appending keeps identities unique and makes the repeated one
    // the newest.
    std::erase_if(m_entries, [&](const NotificationHistoryEntry& e) { return e.id == entry.id; });
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > notification_history_limit)
        m_entries.pop_front();
}

std::optional<gui::Entity<ui_components::notification::Notification>> show_notification(
    gui::Window& window, gui::App& app, ui_components::notification::Notification notification, HistorySetting history,
    bool theme_default)
{
    const bool record = history == HistorySetting::Unset ? theme_default : history == HistorySetting::On;
    // This must precede the push, which moves `notification` away; an explicit On or Off overrides
    // `theme_default`.
    if (record)
        app.get_or_default<NotificationHistory>().record({ notification.id, notification.title, notification.message });
    return ui_components::notification::push_notification(window, app, std::move(notification));
}

} // namespace app::commands
