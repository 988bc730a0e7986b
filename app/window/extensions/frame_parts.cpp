/*
 * Hooks the extension features into the window's frame by registering one callback per frame duty.
 * Each callback gets the frame's turn, passes its window state, window and context on to the
 * feature's own function, and folds a reported change into the turn's shared changed flag. They
 * all end with Continue, also when they had nothing to do. The work itself lives in the called
 * functions; what is decided here is the order of calls inside a duty, when another frame is
 * requested and when a forwarded URL may be taken.
 */
#include "app/window/extensions/frame_parts.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "app/window/core/forwarded_urls.hpp"
#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/extensions/desktop_updates.hpp"
#include "app/window/extensions/extension_updates.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/extensions/extensions_overview.hpp"
#include "app/window/extensions/file_decorations.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/extensions/node_requirement.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/extensions/progress_notifications.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_extensions_frame_parts()
{
    // Each running progress that asked for a notification has its own card.
    add_frame_part(FrameDutyId::update_progress_notifications, 10, [](FrameTurn& t) {
        // The call stands left of the || on purpose: with the flag first, a change reported
        // earlier in the frame would short-circuit and skip the update. The |= used in other
        // duties evaluates its right side in any case.
        t.changed = update_progress_notifications(t.o, t.w, t.c.app()) || t.changed;
        return DutyEnd::Continue;
    });
    // A new policy judges every installed package again (after the core applied the settings).
    add_frame_part(FrameDutyId::apply_settings_and_policy, 20, [](FrameTurn& t) {
        follow_installed_extensions(t.o);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::update_schedule, 10, [](FrameTurn& t) {
        t.changed = run_desktop_update_schedule(t.o, t.w, t.c) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::poll_native_extension_requests, 10, [](FrameTurn& t) {
        // All four steps run in each turn, whatever the earlier ones reported.
        t.changed |= poll_native_extensions(t.o, t.c);
        t.changed |= poll_vscode_hosts(t.o, t.w, t.c);
        t.changed |= refresh_node_runtimes_if_due(t.o, t.c);
        t.changed |= drop_status_items_of_ended_hosts(t.o.status_items);
        // Answers of the host's worker come as app events; look again next frame while a panel
        // on screen waits for its next refresh.
        bool refresh_waits = false;
        // A side whose active tab is no extension panel gives null and is passed over. One panel
        // with a pending deadline is enough to ask for the next frame; with none, this duty does
        // not keep the window drawing.
        for (std::size_t side = 0; side < 2; ++side)
            if (const panels::ListingState* panel = active_extension_panel(t.o, side))
                refresh_waits |= panel->refresh_deadline.has_value();
        if (refresh_waits)
            t.w.request_animation_frame();
        return DutyEnd::Continue;
    });
    // One question at a time: while a URL prompt is open, the next URL stays queued and is looked
    // at again in a later frame.
    add_frame_part(FrameDutyId::handle_forwarded_urls, 10, [](FrameTurn& t) {
        // Only a window with installed VS Code extensions takes URLs; the others leave them
        // in the queue (where they expire once a window looks).
        if (t.o.url_prompt_open || !t.o.vscode || t.o.vscode->installed.empty())
            return DutyEnd::Continue;
        // Noted before the queue is read, so that the choice below already compares this window's
        // id with the current last active one.
        if (t.w.is_active())
            set_last_active_window_id(t.o.window_id);
        // Declared outside the block so that the URL outlives the lock: the guard is released at
        // the closing brace, and the question is asked without holding the queue that other
        // windows use as well.
        std::optional<PendingUrl> taken;
        {
            auto guard = lock_pending_urls();
            taken = take_forwarded_url(*guard, t.o.window_id, last_active_window_id(), std::chrono::steady_clock::now());
        }
        if (taken)
            t.changed |= ask_about_forwarded_url(t.o, std::move(*taken), t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::sync_custom_editors, 10, [](FrameTurn& t) {
        t.changed |= sync_custom_editors(t.o, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::restore_webviews, 10, [](FrameTurn& t) {
        t.changed |= restore_webview_tabs(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::sync_webview_theme, 10, [](FrameTurn& t) {
        t.changed |= sync_webview_tabs(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::sync_file_decorations, 10, [](FrameTurn& t) {
        // Reports paths to the hosts and changes nothing on screen, hence no changed flag.
        sync_file_decorations(t.o);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::run_extension_updates, 10, [](FrameTurn& t) {
        t.changed = run_extension_updates(t.o, t.w, t.c) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::check_node_requirement, 10, [](FrameTurn& t) {
        // The return from the runtimes dialog is handled first, so the requirement check that
        // follows sees the state it leaves.
        t.changed |= return_from_node_runtimes(t.o, t.w, t.c);
        t.changed |= check_node_requirement(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    // After the app events, which carried the hosts' replies of this frame.
    add_frame_part(FrameDutyId::serve_command_hosts, 10, [](FrameTurn& t) {
        t.changed |= serve_vscode_hosts(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::update_extension_logs, 10, [](FrameTurn& t) {
        t.changed |= follow_extension_logs(t.o);
        return DutyEnd::Continue;
    });
}

} // namespace app::window
