/*
 * Runs the life of one file-manager window, from a restored session to a saved and closed one. The
 * constructor copies the profile's settings, restores the panes, and sets up event handlers and
 * window observers before the folder loads and the frame task start. After that apply_settings
 * compares the profile's revision with the one in use and passes on what changed, while
 * handle_app_event hands an event to the handler of its kind. Closing goes through
 * on_close_request to close_window_session, which has to save before the window may go. Optional
 * behaviour is reached through the hooks of room_parts.
 */
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_parts.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "app/commands/notifications.hpp"
#include "app/settings/policy_store.hpp"
#include "app/state/recovery.hpp"
#include "app/themes/appearance.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/shared_record.hpp"
#include "base/json.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/notification/notification.hpp"
#include "ui-components/notification/window_notifications.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

// Stays 0 until a window id is first set. Atomic, so the getter and the setter below need no lock.
std::atomic<std::uint64_t> g_last_active_window { 0 };

// The constructor and read_placement both build their value here, so comparing two placements
// compares the same five fields read in the same way.
state::WindowPlacement placement_of(gui::Window& window)
{
    auto b = window.bounds();
    return { b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value, window.is_maximized() };
}

// Registers the handler of one kind (a subsystem does so when the window is built).
void handle_app_events(Ostrel& ostrel, AppEventKind kind, AppEventHandler handler)
{
    // One slot per kind: registering a kind again replaces its earlier handler.
    ostrel.events.handlers[std::size_t(kind)] = std::move(handler);
}

} // namespace

OSTREL_HELD_RECORD_DEFINE(state::WorkspaceHandle)
OSTREL_HELD_RECORD_DEFINE(state::PaneModel)
OSTREL_HELD_RECORD_DEFINE(state::SessionBookkeeping)
OSTREL_HELD_RECORD_DEFINE(RedrawDeadline)
OSTREL_HELD_RECORD_DEFINE(notices::NoticeBoard)
OSTREL_HELD_RECORD_DEFINE(OptionalOperation)
OSTREL_HELD_RECORD_DEFINE(operations::FolderReloads)
OSTREL_HELD_RECORD_DEFINE(AppEvents)
OSTREL_HELD_RECORD_DEFINE(WindowSettings)
OSTREL_HELD_RECORD_DEFINE(hosts::HostConnections)
OSTREL_HELD_RECORD_DEFINE(KeystrokeDisplay)
OSTREL_HELD_RECORD_DEFINE(WindowCommands)
OSTREL_HELD_RECORD_DEFINE(PaneSlots)
OSTREL_HELD_RECORD_DEFINE(panels::ListingCache)
OSTREL_HELD_RECORD_DEFINE(TrustedUsage)
OSTREL_HELD_RECORD_DEFINE(panels::TypeToFind)
OSTREL_HELD_RECORD_DEFINE(chrome::ContentBounds)
OSTREL_HELD_RECORD_DEFINE(TabStrips)
OSTREL_HELD_RECORD_DEFINE(StripScrolls)
OSTREL_HELD_RECORD_DEFINE(StripResumes)
OSTREL_HELD_RECORD_DEFINE(EntryRowsPair)
OSTREL_HELD_RECORD_DEFINE(ModalWindow)
OSTREL_HELD_RECORD_DEFINE(AppearancePickerWindow)
OSTREL_HELD_RECORD_DEFINE(WindowFileIcons)
OSTREL_HELD_RECORD_DEFINE(ToolbarWindow)
OSTREL_HELD_RECORD_DEFINE(operations::FileDecorations)
OSTREL_HELD_RECORD_DEFINE(SettingsPages)
OSTREL_HELD_RECORD_DEFINE(PaneViews)
OSTREL_HELD_RECORD_DEFINE(OptionalPartView)
OSTREL_HELD_RECORD_DEFINE(OptionalSubscription)
OSTREL_HELD_RECORD_DEFINE(Subscriptions)
OSTREL_HELD_RECORD_DEFINE(ColumnsGlides)
OSTREL_HELD_RECORD_DEFINE(FrameWakeFlag)
OSTREL_HELD_RECORD_DEFINE(SharedRecord<VSCodeExtensions>)
OSTREL_HELD_RECORD_DEFINE(SharedRecord<settings_page::SettingsHost>)
OSTREL_HELD_RECORD_DEFINE(SharedRecord<bool>)

chrome::PaneWidths Ostrel::pane_widths() const { return chrome::panel_widths(content.width, panes.layout.split); }

// Returns a copy that the caller may keep; `events.sender` must be set by then, since it is
// dereferenced here.
base::Sender<AppEvent> Ostrel::app_event_sender() const { return *events.sender; }

std::uint64_t last_active_window_id() { return g_last_active_window.load(); }

// Keeps the order of the app's window list and leaves out a window whose root is not a Root or
// whose view is not an Ostrel, so the result can be shorter than that list.
std::vector<OstrelWindow> ostrel_windows(gui::App& app)
{
    std::vector<OstrelWindow> out;
    for (const gui::WindowHandle& handle : app.windows()) {
        auto root = handle.root<ui_base::root::Root>(app);
        if (!root)
            continue;
        if (auto view = root->read(app).view().downcast<Ostrel>())
            out.push_back({ handle, *view });
    }
    return out;
}
void set_last_active_window_id(std::uint64_t id) { g_last_active_window.store(id); }

Ostrel::Ostrel(state::WorkspaceHandle profile, const state::WindowSession& saved, gui::Window& window,
               gui::Context<Ostrel>& cx)
    : window_id(saved.id)
{
    notified_since_render = std::make_shared<bool>(true);
    workspace = std::move(profile);
    {
        // The workspace stays borrowed for this block only; the hooks and observers set up further
        // down borrow it anew when they need it.
        auto ws = workspace.borrow_mut();
        settings.settings = ws->settings().settings;
        // Remembering the revision that was copied lets apply_settings return early until the
        // profile holds another one.
        settings.applied_revision = ws->settings().revision;
        app::settings::parse_extension_approval_rules(settings.settings);
        if (auto sync = room_parts().sync_connections)
            sync(settings.settings, ws->settings().path);
        auto log = ws->log_channel();
        // The board's callback holds the log channel by value, so writing a line does not need the
        // workspace borrowed.
        notices = notices::NoticeBoard([log](std::string_view line) { state::log_channel_line(log, line); });
        panes = state::PaneModel::restore(saved, state::restore_environment(ws->state_db().db(),
            [log](std::string_view line) { state::log_channel_line(log, line); }));
        // Paired with window_released in the release handler below, which takes the window out of
        // the profile's record again.
        ws->window_opened(window_id);
    }
    // Read from the live window, not from `saved`: the opening may have adjusted the bounds, and
    // the first read_placement should mark the session dirty only for a real move.
    session.placement = placement_of(window);
    // Counted by document: two tabs of one document hold one draft.
    std::set<std::uint64_t> drafts;
    // Tabs holding drafts 7, 7 and 9 leave two ids in the set, so the status text says 2.
    for (const auto& pane : panes.panes)
        for (const auto& tab : pane.tabs)
            if (const auto* draft = std::get_if<state::TextDraft>(&tab.saved))
                drafts.insert(draft->id);
    if (!drafts.empty())
        notices.set_status_text(fmt::format("Unsaved drafts restored: {}", drafts.size()));

    using Cx = gui::Context<Ostrel>;
    // The pointer form of any_cast gives null for a payload of another type, so a mismatched event
    // is ignored instead of throwing. The next two handlers rely on the same.
    handle_app_events(*this, AppEventKind::FolderChanged, [](Ostrel& self, std::any payload, gui::Window& w, Cx&) {
        if (auto* changed = std::any_cast<FolderChanged>(&payload))
            self.folder_reloads.request(changed->tab_id, w.app().now().since_origin);
    });
    handle_app_events(*this, AppEventKind::VolumesScanned, [](Ostrel& self, std::any payload, gui::Window&, Cx&) {
        if (auto* scanned = std::any_cast<VolumesScanned>(&payload))
            apply_mounted_drives(self, std::move(scanned->volumes));
    });
    handle_app_events(*this, AppEventKind::DesktopOpenFailed, [](Ostrel& self, std::any payload, gui::Window&, Cx&) {
        if (auto* failed = std::any_cast<DesktopOpenFailed>(&payload))
            self.push_notice({ std::string(desktop_open_failed_title), failed->text }, failed->text);
    });

    // The object owns this subscription, so the callback holds it weakly: a strong handle here
    // would keep the window object alive through its own member.
    m_subscriptions.push_back(window.observe_bounds([weak = cx.weak_entity()](gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) { self.read_placement(w, app.now()); });
    }));
    m_subscriptions.push_back(window.observe_activation([weak = cx.weak_entity()](gui::Window& w, gui::App& app) {
        if (w.is_active())
            return;
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                if (self.keystroke.shown) {
                    // Resetting the whole record drops the expiry task along with the text, so no
                    // timer is left to clear a later keystroke early.
                    self.keystroke = {};
                    c.notify();
                }
            });
    }));
    // Registered after the three handlers above, so a room that names one of those kinds replaces
    // the handler given here.
    for (const auto& [kind, handler] : room_parts().app_events)
        handle_app_events(*this, kind, handler);
    m_subscriptions.push_back(cx.on_release([](Ostrel& self, gui::App& app) {
        // The profile forgets the window however it went, and an appearance preview it showed
        // ends in the other windows.
        self.workspace.borrow_mut()->window_released(self.window_id);
        themes::end_preview(self.window_id, app);
        if (self.operation)
            self.operation->cancel.set();
        // A window closed through close_window_session has already run these hooks, so each has to
        // bear a second call for the same window.
        for (auto gone : room_parts().window_gone)
            gone(self);
    }));
    // True lets the window close. That is the answer when the object is gone or the whole app is
    // quitting; otherwise on_close_request decides and may refuse.
    window.on_should_close([weak = cx.weak_entity()](gui::Window& w, gui::App& app) {
        auto strong = weak.upgrade();
        if (!strong || app.is_quitting())
            return true;
        return strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { return self.on_close_request(w, c); });
    });
    install_command_handling(*this, window, cx);
    // The wake is in place before the folder loads and the rooms' hooks below start work that may
    // queue events.
    events.receiver->set_wake(frame_waker(window, wake_queued));
    // Restored tabs know their folders but still need the listings. A tab without a folder list is
    // skipped; one with columns loads each column's view.
    for (const state::Pane& pane : panes.panes)
        for (const state::PaneTab& tab : pane.tabs)
            if (tab.folder_list())
                for (const panels::FolderView& view : tab.folder_list()->columns)
                    load_folder_view(view.view_id, cx);
    start_frame_task(*this, window, cx);
    // Runs last, so a room's hook finds the panes, handlers and frame task already set up.
    for (auto opened : room_parts().window_opened)
        opened(*this, window, cx);
}

// Uses the placement last recorded in the session, not a fresh reading of the window.
state::WindowSession Ostrel::session_snapshot() const { return panes.snapshot(window_id, session.placement); }

// The order matters: the snapshot is taken after the drafts are refreshed, so it describes the
// tabs as that step left them. Without an editor hook the cursor list is empty and the rest is
// saved all the same. The workspace is borrowed mutably here, so a caller should have ended its
// own borrow.
base::Result<void> Ostrel::save_window_session()
{
    // Unsaved editors become drafts first; every open editor's cursor is remembered.
    const RoomParts& parts = room_parts();
    if (parts.refresh_drafts)
        parts.refresh_drafts(*this);
    auto cursors = parts.editor_cursors ? parts.editor_cursors(*this) : std::vector<state::EditorCursor>();
    return workspace.borrow_mut()->save_window_session(session_snapshot(), cursors);
}

// For callers that carry on whatever happens: a failure is only printed. Closing a window uses the
// plain form instead, because there a failed save must stop the close.
void Ostrel::save_window_session_logged()
{
    if (auto saved = save_window_session(); !saved)
        std::fprintf(stderr, "Cannot save window session: %s\n", saved.error().chain().c_str());
}

// Marks the session dirty only when the placement differs, so repeated bounds notices with the
// same values cause no new save.
void Ostrel::read_placement(gui::Window& window, gui::Instant now)
{
    auto placement = placement_of(window);
    if (session.placement == placement)
        return;
    session.placement = placement;
    session.mark_dirty(now);
}

// Returns true only when a new revision was taken over. With revision 4 in use and 5 in the
// profile, the settings are copied, compared with the old ones and handed on; with 4 in both, only
// the load problem is looked at.
bool Ostrel::apply_settings(gui::Window& window)
{
    std::optional<base::Error> problem;
    app::settings::Settings fresh;
    std::uint64_t revision = 0;
    {
        // The borrow ends with this block, since the steps below borrow the workspace again to
        // save the session and to fetch the log channel.
        auto ws = workspace.borrow_mut();
        auto& profile = ws->settings();
        problem = profile.load_problem;
        revision = profile.revision;
        if (revision != settings.applied_revision) {
            // `fresh` is filled only when the revisions differ. The early return below rests on
            // the same comparison, so an unfilled `fresh` never replaces the settings in use.
            fresh = profile.settings;
            if (auto sync = room_parts().sync_connections)
                sync(fresh, profile.path);
        }
    }
    // The profile file does not read: the settings in use stay, and the window says why, once.
    if (problem) {
        // The error's full text is the memory of what was shown: the same text on the next call
        // stays quiet, a different one is shown.
        std::string reason = problem->chain();
        if (settings.shown_problem != reason) {
            settings.shown_problem = reason;
            show_error(std::string(settings_problem_title), *problem);
        }
    } else {
        // Forgetting the text after a good read means that the same problem, should it come back
        // later, is reported again.
        settings.shown_problem.reset();
    }
    if (revision == settings.applied_revision)
        return false;
    settings.applied_revision = revision;
    // What the popup said may rest on settings that are gone now (servers, themes, trust).
    if (auto clear_hover = room_parts().clear_hover; clear_hover && clear_hover(*this))
        window.refresh();
    // `old` has to live to the end of the method: the comparisons below point into it, and the
    // rooms' hooks receive it to find out what changed.
    app::settings::Settings old = std::exchange(settings.settings, std::move(fresh));
    if (old.remote_connections != settings.settings.remote_connections)
        settings.relist_due = true;
    // The rules are parsed anew because the exchange has just replaced the whole settings value,
    // as the constructor does for its first copy.
    app::settings::parse_extension_approval_rules(settings.settings);
    // A theme or interface font changed in settings.json shows at once; the UI theme is the
    // process's, so the first window to see the change applies it for all.
    themes::apply_profile_appearance(settings.settings.theme, settings.settings.ui_font_family, window.app(),
                                     settings.settings.color_theme);
    const auto& before = old.vscode.configuration;
    const auto& after = settings.settings.vscode.configuration;
    auto hot_exit = [](const base::json::Value& configuration) -> const base::json::Value* {
        auto it = configuration.find("files.hotExit");
        return it == configuration.end() ? nullptr : &*it;
    };
    const base::json::Value* old_hot = hot_exit(before);
    const base::json::Value* new_hot = hot_exit(after);
    // An absent key counts as a value of its own: going from absent to present is a change, absent
    // on both sides is none, and two present values are compared by content.
    if ((old_hot == nullptr) != (new_hot == nullptr) || (old_hot && *old_hot != *new_hot))
        session.deadline.on_hot_exit_change(window.app().now());
    // The whole configuration is sent, not the difference, and only when something in it changed.
    if (before != after) {
        auto log = workspace.borrow()->log_channel();
        hosts.send_user_configuration(after.dump(), [&](std::string_view line) { state::log_channel_line(log, line); });
    }
    // A terminal height the user set in settings.json is the height of the running window's
    // terminal too, not only of windows opened later.
    if (old.terminal_height != settings.settings.terminal_height) {
        // Held between 100 and 700: a setting of 40 gives 100 and one of 900 gives 700. Because
        // this runs only when the setting itself changed, other edits to the settings leave the
        // running layout's height alone. The save puts the new height into the session at once.
        panes.layout.terminal_height = std::clamp(settings.settings.terminal_height, 100.0f, 700.0f);
        save_window_session_logged();
    }
    // The hooks run once the new settings are in place, so they can compare `old` with what the
    // window now holds.
    for (auto applied : room_parts().settings_applied)
        applied(*this, old, window.app());
    // The settings pages show this copy.
    redraw_settings_pages(window.app());
    return true;
}

void Ostrel::redraw_settings_pages(gui::App& app)
{
    for (auto& [id, page] : settings_pages)
        page.update(app, [](settings_page::SettingsPageView&, gui::Context<settings_page::SettingsPageView>& c) {
            c.notify();
        });
}

void Ostrel::push_notice(notices::Notice notice, std::string_view log_text) { notices.push_notice(std::move(notice), log_text); }
void Ostrel::show_error(std::string title, const base::Error& error) { notices.show_error(std::move(title), error); }
void Ostrel::show_error_card(std::string title, const base::Error& error) { notices.show_error_card(std::move(title), error); }
void Ostrel::show_error_string(std::string message) { notices.show_error_string(std::move(message)); }

// Turns the board's waiting cards into in-window notifications and returns whether anything needs
// a redraw. Taking the cards empties them from the board, so a card is pushed once.
bool Ostrel::show_queued_notices(gui::Window& window, gui::Context<Ostrel>& cx)
{
    namespace notification = ui_components::notification;
    bool changed = false;
    for (auto& card : notices.take_cards()) {
        notification::Notification shown;
        shown.kind = notification::NotificationKind::Error;
        shown.title = std::move(card.title);
        shown.message = std::move(card.text);
        shown.display = notification::NotificationDisplay::InWindow;
        // Errors stay until closed, as an extension's do.
        shown.autohide = false;
        (void)notification::push_notification(window, cx.app(), std::move(shown));
        changed = true;
    }
    // The blocking layer shows the oldest one until its OK; a new one only redraws.
    return !notices.take_unshown().empty() || changed;
}

// The first request is refused and starts the closing steps instead. Once close_window_session has
// set `close_approved`, a request is let through without asking or saving again.
bool Ostrel::on_close_request(gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (session.close_approved)
        return true;
    confirm_window_close(window, cx);
    return false;
}

// With a guard installed, it is the guard that decides whether and when the closing goes on,
// perhaps after this call has returned; without one the session closes at once.
void Ostrel::confirm_window_close(gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Asks first when closing would cancel a running operation; a worker's open question
    // refuses the close.
    if (auto guard = room_parts().guard_window_close)
        guard(*this, window, cx);
    else
        close_window_session(window, cx);
}

// Saves, then closes the session in the profile, then removes the window. A failure in either of
// the first two shows an error and returns with `close_approved` still false, so the window stays
// open and the user can try again.
void Ostrel::close_window_session(gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (auto saved = save_window_session(); !saved) {
        show_error(std::string(close_failed_title), saved.error());
        cx.notify();
        return;
    }
    // This window still counts as open here, hence the comparison with 1: a count of 1 means it is
    // the last one, 2 means another remains. It is read before the session is closed in the
    // profile.
    bool others_open = workspace.borrow()->open_windows().size() > 1;
    auto mode = state::hot_exit_mode([&]() -> const base::json::Value* {
        const auto& configuration = settings.settings.vscode.configuration;
        auto it = configuration.find("files.hotExit");
        return it == configuration.end() ? nullptr : &*it;
    }());
    bool keeps = state::hot_exit_keeps_window(mode, others_open);
    if (auto closed = workspace.borrow_mut()->close_window_session(window_id, keeps); !closed) {
        show_error(std::string(close_failed_title), closed.error());
        cx.notify();
        return;
    }
    // Set before the window is removed, so that a close request arriving from here on is granted.
    session.close_approved = true;
    session.closed = true;
    // Nothing the rooms started outlives the window (no language server).
    for (auto gone : room_parts().window_gone)
        gone(*this);
    window.remove_window();
}

// Each call starts the display time over: a second key pressed halfway through keeps its own text
// for the full time. If the first timer went on running, it would clear the second text after half
// of it.
void Ostrel::show_keystroke(std::string text, gui::Window& window, gui::Context<Ostrel>& cx)
{
    keystroke.shown = std::move(text);
    (void)window;
    // Replacing the handle drops (cancels) the previous expiry.
    keystroke.expiry = cx.spawn([](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        co_await async.timer(keystroke_display_time);
        (void)async.update_in_window(weak, [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.keystroke.shown.reset();
            c.notify();
        });
    });
    cx.notify();
}

// Delays a pane's pending change while the pointer is on its tab bar. A hover drops the running
// timer and, if a change is pending, starts a full wait again: hovering halfway through makes it
// one and a half times as long in all. Leaving the bar lets a running timer go on. With nothing
// pending, no timer is started.
void Ostrel::pane_tab_bar_hover(std::size_t pane, bool hovered, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (pane > 1)
        base::fatal("pane slot out of range", std::to_string(pane));
    PaneSlot& slot = pane_slots[pane];
    if (hovered)
        slot.timer.reset();
    // A finished task counts as no timer; a running one is not restarted.
    if (slot.pending && (!slot.timer || slot.timer->is_ready())) {
        slot.timer = cx.spawn([pane](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
            co_await async.timer(pane_slot_time);
            (void)async.update_in_window(weak, [pane](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                // The slot is looked up again by index after the wait; the reference taken above
                // belongs to a call that has long returned.
                PaneSlot& s = self.pane_slots[pane];
                s.pending = false;
                s.last_change = w.app().now();
                w.refresh();
                c.notify();
            });
        });
    }
}

// Uses the same index as the registration. An event whose kind has no handler is dropped, and the
// payload is moved out, so the handler is its only receiver.
void Ostrel::handle_app_event(AppEvent event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& handler = events.handlers[std::size_t(event.kind)];
    if (handler)
        handler(*this, std::move(event.payload), window, cx);
}

} // namespace app::window
