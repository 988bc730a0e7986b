/*
 * Keeps a notification card for each running progress that asked for one, in step with the hosts.
 * `update_progress_notifications` collects the running progresses under their keys and matches
 * them against the tracked list in the window's state: a known key is updated, a missing one
 * closes its card, a new one gets a card. The message and the bar are not stored in the card; it
 * reads them when drawn from a `ProgressView` shared with its tracked entry, so an update writes
 * the view and asks the card to redraw.
 */
#include "app/window/extensions/progress_notifications.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/window/core/ostrel.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/notification/notification.hpp"
#include "ui-components/notification/window_notifications.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

namespace notification = ui_components::notification;

ProgressNotifications& tracked_progress(gui::Window& window) { return window.window_state<ProgressNotifications>(); }

// Guards the redraw in `update_progress_notification`: a report equal in these three fields causes
// none, although the hosts are read again on each pass.
bool same_progress(const chrome::ExtensionProgress& a, const chrome::ExtensionProgress& b)
{
    return a.title == b.title && a.message == b.message && a.percentage == b.percentage;
}

// False for a progress without a card as well. The tracked entry keeps the entity, so the phase
// can still be read once the card has begun to leave.
bool card_showing(const TrackedProgress& tracked, const gui::App& app)
{
    return tracked.card && tracked.card->read(app).phase != ui_base::toast::ToastPhase::Exiting;
}

// The running progresses that asked for a notification: the command hosts' and the language
// hosts', each under a key of its own.
std::vector<ProgressRequest> running_notification_progress(const Ostrel& ostrel)
{
    // `finished` stays false in this list; the end of a progress shows as its key missing. The
    // prefixes keep the two kinds apart when their numbers agree: 1 and 7 give `command:1:7` and
    // `language:1:7`.
    std::vector<ProgressRequest> out;
    if (ostrel.vscode)
        for (const HostProgress& progress : ostrel.vscode->progress)
            if (progress.shown.detailed)
                out.push_back({ fmt::format("command:{}:{}", progress.host, progress.id), progress.shown });
    for (const auto& running : ostrel.language.host_messages.progress)
        if (running.shown.detailed)
            out.push_back({ fmt::format("language:{}:{}", running.task.generation, running.task.id), running.shown });
    return out;
}

} // namespace

void show_progress_notification(ProgressRequest request, gui::Window& window, gui::App& app)
{
    if (request.finished)
        return;
    TrackedProgress tracked { request.key, std::make_shared<ProgressView>(ProgressView { request.shown }), std::nullopt };
    if (request.shown.detailed) {
        notification::Notification card;
        card.id = notification::NotificationId::of_element("ostrel::progress", request.key);
        card.title = request.shown.title;
        // It stays while the progress runs; its end closes it.
        card.autohide = false;
        card.display = notification::NotificationDisplay::InWindow;
        // The tracked entry owns the view and the card only watches it. When the progress ends,
        // the entry is erased while its card may still be leaving; from then on the card draws no
        // message and a loading bar.
        std::weak_ptr<ProgressView> held = tracked.view;
        std::string bar_id = "extension-progress-" + request.key;
        card.content = [held, bar_id](const notification::Notification&, gui::Window& w, gui::App& a) {
            auto view = held.lock();
            gui::Div body = gui::v_flex().id("extension-progress-notification").gap(gui::px(6)).min_w(gui::px(220));
            if (view && !view->shown.message.empty())
                body.child(gui::AnyElement(gui::div().text_size(gui::rems(0.8125f)).child(view->shown.message)));
            auto bar = ui_components::Progress(bar_id).w_full();
            if (auto value = view ? chrome::progress_bar_value(view->shown) : std::nullopt)
                std::move(bar).value(*value);
            else
                std::move(bar).loading();
            body.child(std::move(bar).render(w, a));
            return gui::AnyElement(std::move(body));
        };
        tracked.card = notification::push_notification(window, app, std::move(card));
    }
    // Tracked even without a card, so that the key counts as known from here on.
    tracked_progress(window).tracked.push_back(std::move(tracked));
}

bool update_progress_notification(TrackedProgress& tracked, const ProgressRequest* now, gui::App& app)
{
    if (now && !now->finished) {
        if (!same_progress(tracked.view->shown, now->shown)) {
            // The view is written even when the card is already leaving, which keeps the entry
            // current; only a card that still shows is asked to redraw.
            tracked.view->shown = now->shown;
            if (card_showing(tracked, app))
                tracked.card->update(app, [](notification::Notification&, gui::Context<notification::Notification>& c) { c.notify(); });
        }
        return true;
    }
    // A card that is already leaving is not dismissed a second time. The false below tells the
    // caller to drop the entry.
    if (card_showing(tracked, app))
        tracked.card->update(app, [](notification::Notification& card, gui::Context<notification::Notification>& c) { card.dismiss(c); });
    return false;
}

bool update_progress_notifications(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    std::vector<ProgressRequest> running = running_notification_progress(ostrel);
    auto& tracked = tracked_progress(window).tracked;
    if (running.empty() && tracked.empty())
        return false;
    bool changed = false;
    // A card closed early keeps its entry while its progress runs. The key therefore still counts
    // as known, and the loop below does not bring the card back.
    std::erase_if(tracked, [&](TrackedProgress& entry) {
        auto found = std::find_if(running.begin(), running.end(), [&](const ProgressRequest& r) { return r.key == entry.key; });
        bool active = update_progress_notification(entry, found == running.end() ? nullptr : &*found, app);
        changed = changed || !active;
        return !active;
    });
    // The tracked list is searched anew for each request, including those added by this loop, so a
    // key that occurs twice gets one card. The request is moved from only after its key was
    // compared.
    for (ProgressRequest& request : running)
        if (std::none_of(tracked.begin(), tracked.end(), [&](const TrackedProgress& t) { return t.key == request.key; })) {
            show_progress_notification(std::move(request), window, app);
            changed = true;
        }
    return changed;
}

std::vector<std::string> progress_notification_titles(gui::Window& window, gui::App& app)
{
    std::vector<std::string> out;
    for (const TrackedProgress& entry : tracked_progress(window).tracked)
        if (card_showing(entry, app))
            out.push_back(entry.view->shown.title);
    return out;
}

} // namespace app::window
