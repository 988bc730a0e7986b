// The progress of an extension that asked to show as a notification ("notification": true)
// gets a card of its own in the window's notification list while it runs, so that two running
// at once both show (the bottom bar shows only the newest). Each card shows the title, the
// latest message and a bar (the percentage, or a sweep when none was reported), and closes
// when its progress ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome/bottom_bar.hpp"
#include "gui/entity.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components::notification {
class Notification;
}

namespace app::window {

class Ostrel;

// A running progress of a host: its key among the window's progresses (host and id) and what
// it shows now; `finished` once its host ended it.
struct ProgressRequest {
    std::string key;
    chrome::ExtensionProgress shown;
    bool finished { false };
};

// What a card draws: the progress as last read.
struct ProgressView {
    chrome::ExtensionProgress shown;
};

struct TrackedProgress {
    std::string key;
    std::shared_ptr<ProgressView> view;
    std::optional<gui::Entity<ui_components::notification::Notification>> card;
};

// The window's tracked progresses, oldest first (window state).
struct ProgressNotifications {
    std::vector<TrackedProgress> tracked;
};

// Starts tracking the request and, when it asks for a notification, shows its card; a finished
// request shows nothing.
void show_progress_notification(ProgressRequest request, gui::Window& window, gui::App& app);
// Brings the card up to date with `now` (none when the progress is gone, as when its host
// ended); false when the progress has finished and its card closes.
bool update_progress_notification(TrackedProgress& tracked, const ProgressRequest* now, gui::App& app);
// Frame duty: new progresses of the command and language hosts get their card, running ones
// their latest report, finished ones close. True when a card came or went.
bool update_progress_notifications(Ostrel& ostrel, gui::Window& window, gui::App& app);
// The titles of the progress cards that show, oldest first.
std::vector<std::string> progress_notification_titles(gui::Window& window, gui::App& app);

} // namespace app::window
