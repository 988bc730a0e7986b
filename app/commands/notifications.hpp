// The path from a notification value to a toast: the window's notification list gets it,
// the application-wide history records it (at most 100 entries, one per identity), and
// a dismissal task ends it through its dismissal event. The window's notice board and the
// commands' error notices show notifications through here.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "gui/entity.hpp"
#include "ui-components/notification/notification.hpp"

namespace gui {
class App;
class Window;
}

namespace app::commands {

inline constexpr std::size_t notification_history_limit = 100;

enum class HistorySetting : std::uint8_t { Unset, On, Off };

struct NotificationHistoryEntry {
    ui_components::notification::NotificationId id;
    std::optional<std::string> title;
    std::optional<std::string> message;
};

// One per application (a global): oldest first.
class NotificationHistory {
public:
    // Moves an identity that is already there to the newest place.
    void record(NotificationHistoryEntry entry);
    const std::deque<NotificationHistoryEntry>& entries() const { return m_entries; }

private:
    std::deque<NotificationHistoryEntry> m_entries;
};

// Shows `notification` in the window and records it unless its history setting (or, when
// unset, `theme_default`) is off. Returns the toast's entity when one was added.
std::optional<gui::Entity<ui_components::notification::Notification>> show_notification(
    gui::Window& window, gui::App& app, ui_components::notification::Notification notification,
    HistorySetting history = HistorySetting::Unset, bool theme_default = true);

} // namespace app::commands
