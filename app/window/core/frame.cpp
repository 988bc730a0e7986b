#include "app/window/editor/textmate.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/extensions/webviews.hpp"

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "app/operations/jobs.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/panes/folder_watches.hpp"
#include "app/window/core/forwarded_urls.hpp"
#include "app/window/git/git.hpp"
#include "app/window/panes/listing_layouts.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/language/file_operation_servers.hpp"
#include "app/window/extensions/extensions_overview.hpp"
#include "app/window/language/file_preparations.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/extensions/file_decorations.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/state/recovery.hpp"
#include "app/window/language/language_reattach.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/extensions/node_requirement.hpp"
#include "gui/context.hpp"
#include "ui-base/root/root.hpp"

namespace app::window {

namespace {

// The frame host: one frame of one window. Each duty hands over to the subsystem that
// owns it; a duty whose subsystem is not part of the program yet does nothing.
class FrameBody {
public:
    FrameBody(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
        : o(ostrel)
        , w(window)
        , c(cx)
        , now(window.app().now())
    {
    }

    DutyEnd session_save_retry()
    {
        if (!o.session.deadline.take_due(now))
            return DutyEnd::Continue;
        if (auto saved = o.save_window_session(); !saved) {
            o.session.deadline.on_failed_save(now);
            o.notices.set_status_text(state::draft_recovery_status(saved.error()));
            changed = true;
        }
        return DutyEnd::Continue;
    }
    DutyEnd apply_settings_and_policy()
    {
        changed |= o.apply_settings(w);
        // A new policy judges every installed package again.
        follow_installed_extensions(o);
        return DutyEnd::Continue;
    }
    DutyEnd update_schedule()
    {
        changed = run_desktop_update_schedule(o, w, c) || changed;
        return DutyEnd::Continue;
    }
    // Listing panels with columns come with the panel views.
    DutyEnd load_panel_layouts()
    {
        changed |= sync_listing_layouts(o);
        return DutyEnd::Continue;
    }
    DutyEnd poll_native_extension_requests()
    {
        changed |= poll_native_extensions(o, c);
        changed |= poll_vscode_hosts(o, w, c);
        changed |= refresh_node_runtimes_if_due(o, c);
        // Answers come from the host's worker: look again next frame while any is awaited,
        // or while a panel on screen waits for its next refresh.
        bool refresh_waits = false;
        for (std::size_t side = 0; side < 2; ++side)
            if (const panels::ListingState* panel = active_extension_panel(o, side))
                refresh_waits |= panel->refresh_deadline.has_value();
        if (!o.extensions.loads.empty() || !o.extensions.calls.empty() || refresh_waits)
            w.request_animation_frame();
        return DutyEnd::Continue;
    }
    DutyEnd handle_forwarded_urls()
    {
        // Only a window with installed VS Code extensions takes URLs; the others leave them
        // in the queue (where they expire once a window looks).
        if (o.url_prompt_open || !o.vscode || o.vscode->installed.empty())
            return DutyEnd::Continue;
        if (w.is_active())
            set_last_active_window_id(o.window_id);
        std::optional<PendingUrl> taken;
        {
            auto guard = lock_pending_urls();
            taken = take_forwarded_url(*guard, o.window_id, last_active_window_id(), std::chrono::steady_clock::now());
        }
        if (taken)
            changed |= ask_about_forwarded_url(o, std::move(*taken), w, c);
        return DutyEnd::Continue;
    }
    DutyEnd expire_data_transfer()
    {
        changed |= app::window::expire_data_transfer(o, w, c);
        return DutyEnd::Continue;
    }
    // Extension host duties (comment threads … webviews): the host bridge is not part of the program yet.
    DutyEnd prune_comment_threads()
    {
        changed = prune_review_threads(o) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd refresh_processes_and_trusted_usage()
    {
        changed |= refresh_processes_if_due(o, c);
        record_trusted_usage(o, w, now);
        return DutyEnd::Continue;
    }
    DutyEnd prune_editor_views() { return DutyEnd::Continue; }
    // The editors' language-server documents: started, synced, closed with their editors.
    DutyEnd prune_host_documents()
    {
        changed |= sync_language_documents(o, w, c);
        changed |= trigger_signature_help(o, false, w, c);
        changed |= request_linked_editing(o, c);
        return DutyEnd::Continue;
    }
    DutyEnd prune_forwarded_commands() { return DutyEnd::Continue; }
    DutyEnd push_host_state() { return DutyEnd::Continue; }
    DutyEnd sync_custom_editors()
    {
        changed |= window::sync_custom_editors(o, c);
        return DutyEnd::Continue;
    }
    DutyEnd release_custom_editor_webviews() { return DutyEnd::Continue; }
    DutyEnd restore_webviews()
    {
        changed |= restore_webview_tabs(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd sync_webview_theme()
    {
        changed |= sync_webview_tabs(o, w, c);
        return DutyEnd::Continue;
    }
    // Deliberately empty: the frame runs inside our own GLib main loop, and iterating that
    // loop from here would re-enter it (and run other windows' frames inside this one).
    // Embedded webviews get their events from the same loop that runs us.
    DutyEnd pump_gtk_events() { return DutyEnd::Continue; }
    DutyEnd sync_extension_terminals() { return DutyEnd::Continue; }
    DutyEnd sync_text_decorations() { return DutyEnd::Continue; }
    DutyEnd sync_file_decorations()
    {
        window::sync_file_decorations(o);
        return DutyEnd::Continue;
    }
    DutyEnd refresh_git_status()
    {
        changed |= window::refresh_git_status(o, c);
        return DutyEnd::Continue;
    }
    DutyEnd git_autofetch()
    {
        changed |= window::run_git_autofetch(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd git_comparisons()
    {
        changed |= window::run_git_comparisons(o, c);
        return DutyEnd::Continue;
    }
    DutyEnd update_progress_notifications() { return DutyEnd::Continue; }
    // Workspace settings of the folders in use come with the language client.
    DutyEnd schedule_workspace_settings_scan() { return DutyEnd::Continue; }
    // The file search's events and the panel menu's drive listing (their threads wake the
    // frame); the profile request comes later.
    DutyEnd modal_follow_up()
    {
        changed = drain_file_search(o) || changed;
        changed = drain_mounted_drives(o) || changed;
        changed = apply_pending_profile_request(o, w, c) || changed;
        changed = load_configured_color_theme(o, c) || changed;
        changed = load_configured_icon_theme(o, c) || changed;
        poll_icon_theme(o, c);
        changed = drain_path_suggestions(o) || changed;
        changed = drop_archive_inputs(o, w, c.app()) || changed;
        changed = show_remote_notices(o) || changed;
        changed = drop_remote_dialog_fields(o, w, c.app()) || changed;
        changed = sync_timeline_view(o) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd update_activation_and_editor_context() { return DutyEnd::Continue; }
    DutyEnd compare_pane_snapshot()
    {
        std::array<state::PaneShown, 2> shown {};
        for (std::size_t p = 0; p < 2; ++p) {
            const state::PaneTab* tab = o.panes.panes[p].active_tab();
            auto* folder = tab ? std::get_if<state::DirectoryTab>(&tab->saved) : nullptr;
            if (!folder)
                continue;
            shown[p].present = true;
            // A live folder tab stands where its current column is.
            std::size_t columns = folder->columns.size();
            std::string key = tab_key(*folder);
            if (tab->folder_list()) {
                columns = tab->folder_list()->columns.size();
                key = panels::location_list_current(*tab->folder_list()).location.to_display_string();
            }
            shown[p].stamp = { tab->id, columns, std::hash<std::string> {}(key) };
            shown[p].index = o.panes.panes[p].active;
            shown[p].scroll = p < o.columns_scroll.size() ? o.columns_scroll[p] : folder->scroll_x;
        }
        o.session.observe_panes(shown, now);
        return DutyEnd::Continue;
    }
    DutyEnd debounced_session_save()
    {
        if (o.session.take_debounced_save(now))
            o.save_window_session_logged();
        if (o.session.take_split_save(w.input().pressed_button().has_value()))
            o.save_window_session_logged();
        return DutyEnd::Continue;
    }
    DutyEnd drain_app_events()
    {
        for (std::size_t received = 0; received < max_app_events_per_frame; ++received) {
            auto event = o.events.receiver->try_recv();
            if (!event)
                break;
            changed = true;
            o.handle_app_event(std::move(*event), w);
        }
        return DutyEnd::Continue;
    }
    // Virtual panels come with the extension panels.
    DutyEnd refresh_virtual_panels() { return DutyEnd::Continue; }
    DutyEnd reload_folders()
    {
        sync_folder_watches(o);
        // A folder that changed on disk is listed again in every view that shows it.
        for (std::uint64_t id : o.folder_reloads.take_due(now.since_origin)) {
            changed = true;
            o.reload_folder_tab(id, c);
        }
        return DutyEnd::Continue;
    }
    DutyEnd drain_operation_events()
    {
        // The folder-size job shares the wake-up: its progress is drawn as it comes.
        changed |= drain_folder_sizes(o.folder_sizes);
        if (!o.operation)
            return DutyEnd::Continue;
        // Runs on every wake-up of the operation's channel (see start_file_operation), so
        // a question is answered when it arrives.
        drained = operations::pump_operation(*o.operation, file_preparation_handlers(o, c.app()), operation_events_blocked(o));
        // Progress alone redraws only the operation's dialog; an end or a question more.
        if (drained.outcome || drained.question_opened || !drained.created_or_deleted.empty() || !drained.moved.empty())
            changed = true;
        else if (drained.changed)
            progress_changed = true;
        return DutyEnd::Continue;
    }
    // The pump handed the preparation questions to the connections as they came; what
    // they prepared comes back with each entry.
    DutyEnd apply_created_or_deleted()
    {
        for (const core::Removed& entry : drained.created_or_deleted)
            hold_prepared_file_edits(o, { entry.items, entry.path, entry.path }, could_not_apply_file_edits);
        std::vector<FileOperation> told;
        for (const core::Removed& entry : drained.created_or_deleted)
            told.push_back({ entry.removed ? language::FileOperationKind::Delete : language::FileOperationKind::Create, entry.path, entry.path });
        tell_language_servers_later(std::move(told), c.app());
        return DutyEnd::Continue;
    }
    // The preparation questions went to the connections inside the drain, as they came.
    DutyEnd send_create_or_delete_preparation() { return DutyEnd::Continue; }
    // Open editors follow their files, in every window of the profile: this one now, the
    // others once this update is over.
    DutyEnd apply_moved_entries()
    {
        if (drained.moved.empty())
            return DutyEnd::Continue;
        bool followed = false;
        for (const core::RelocatedWithData& moved : drained.moved)
            followed |= follow_moved_entry(o, moved.from, moved.to);
        if (followed) {
            changed = true;
            o.save_window_session_logged();
            // A new name can mean another language, and the servers knew the old one.
            reattach_changed_languages(o, c.app());
        }
        // The edits name the files as they were; they are carried to the new places once the
        // operation has ended.
        for (const core::RelocatedWithData& moved : drained.moved)
            hold_prepared_file_edits(o, { moved.items, moved.from, moved.to }, could_not_update_imports);
        std::vector<FileOperation> told;
        for (const core::RelocatedWithData& moved : drained.moved)
            told.push_back({ language::FileOperationKind::Rename, moved.from, moved.to });
        tell_language_servers_later(std::move(told), c.app());
        auto self = c.weak_entity().id();
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
        for (const core::RelocatedWithData& moved : drained.moved)
            moves.emplace_back(moved.from, moved.to);
        // Temporary Panels and collections follow them too.
        changed |= follow_moved_references(o, moves, c);
        c.app().defer([self, moves](gui::App& app) {
            for (OstrelWindow& other : ostrel_windows(app)) {
                if (other.ostrel.id() == self)
                    continue;
                other.ostrel.update(app, [&](Ostrel& window, gui::Context<Ostrel>& oc) {
                    bool any = false;
                    for (const auto& [from, to] : moves)
                        any |= follow_moved_entry(window, from, to);
                    if (any) {
                        window.save_window_session_logged();
                        reattach_changed_languages(window, app);
                        oc.notify();
                    }
                });
            }
        });
        return DutyEnd::Continue;
    }
    // Temporary Panels and collections forget what was removed.
    DutyEnd apply_removed_entries()
    {
        std::vector<std::filesystem::path> removed;
        for (const core::Removed& entry : drained.created_or_deleted)
            if (entry.removed)
                removed.push_back(entry.path);
        if (!removed.empty())
            changed |= drop_removed_references(o, removed, c);
        return DutyEnd::Continue;
    }
    DutyEnd send_rename_preparation() { return DutyEnd::Continue; }
    DutyEnd focus_question_dialog()
    {
        if (drained.question_opened)
            show_operation_question(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd apply_operation_outcome()
    {
        if (!drained.outcome || !o.operation)
            return DutyEnd::Continue;
        auto operation = std::move(*o.operation);
        o.operation.reset();
        auto report = operations::report_outcome(operation.kind, *drained.outcome, operation.cancel.is_set());
        if (report.notice)
            o.push_notice(*report.notice, drained.outcome->error ? drained.outcome->error->chain() : report.notice->text);
        if (report.status_text)
            o.notices.set_status_text(*report.status_text);
        if (report.reveal)
            reveal_operation_result(o, operation.kind, *report.reveal, w, c);
        // What moved, moved: the imports follow whatever the outcome.
        apply_held_file_edits(o, w, c);
        // Whatever the outcome, the listings and the trees' servers see what is on disk now.
        o.refresh_all_listings(c);
        restart_language_servers(o, c.app());
        changed = true;
        if (o.session.close_after_operation) {
            if (o.notices.empty()) {
                o.close_window_session(w, c);
                return DutyEnd::EndFrame;
            }
            o.session.close_after_operation = false;
        }
        return DutyEnd::Continue;
    }
    // Language features, hosts, prompts, archives, terminals and editors keep their places at the end of the frame until they exist.
    DutyEnd run_extension_updates()
    {
        changed = app::window::run_extension_updates(o, w, c) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd linked_editing() { return DutyEnd::Continue; }
    DutyEnd check_node_requirement()
    {
        changed |= window::check_node_requirement(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd serve_command_hosts() { return DutyEnd::Continue; }
    DutyEnd command_watchdog() { return DutyEnd::Continue; }
    DutyEnd purge_archive_passwords()
    {
        apply_password_cache(o);
        return DutyEnd::Continue;
    }
    DutyEnd close_cancelled_prompt()
    {
        changed = close_cancelled_unlock(o, w, c) || changed;
        changed = close_gone_host_message(o, w, c) || changed;
        changed = close_gone_host_prompt(o, w, c) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd open_queued_prompts()
    {
        changed = open_waiting_unlock(o, w, c) || changed;
        changed = open_queued_host_message(o, w, c) || changed;
        changed = apply_language_host_work(o, w, c) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd focus_pending_overlay() { return DutyEnd::Continue; }
    DutyEnd update_quick_view()
    {
        changed = sync_preview_tabs(o, w, c) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd take_terminal_output()
    {
        changed = app::window::take_terminal_output(o) || changed;
        return DutyEnd::Continue;
    }
    DutyEnd update_extension_logs()
    {
        changed |= follow_extension_logs(o);
        return DutyEnd::Continue;
    }
    DutyEnd semantic_highlighting()
    {
        changed |= follow_highlighting_sources(o, c.app());
        changed |= refresh_semantic_tokens(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd inlay_hints_and_signature_help()
    {
        changed |= refresh_inlay_hints(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd quick_actions()
    {
        changed |= update_quick_actions(o, w, c);
        return DutyEnd::Continue;
    }
    DutyEnd end_of_frame()
    {
        changed |= o.show_queued_notices(w, c);
        // One redraw when anything changed; an unchanged frame paints nothing.
        if (changed)
            c.notify();
        else if (progress_changed)
            o.redraw_operation_dialog(c);
        return DutyEnd::Continue;
    }

private:
    static std::string tab_key(const state::DirectoryTab& tab)
    {
        if (auto* local = std::get_if<state::SavedLocation::Local>(&tab.path.value))
            return local->path;
        if (auto* provider = std::get_if<state::SavedLocation::Provider>(&tab.path.value))
            return provider->uri;
        return {};
    }

    Ostrel& o;
    gui::Window& w;
    gui::Context<Ostrel>& c;
    gui::Instant now;
    bool changed { false };
    bool progress_changed { false };
    operations::DrainResult drained;
};

} // namespace

void frame_tick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (ostrel.session.closed)
        return;
    ++ostrel.frames_run;
    FrameBody body(ostrel, window, cx);
    run_frame_duties(body);
}

void start_frame_task(Ostrel&, gui::Window&, gui::Context<Ostrel>& cx)
{
    cx.spawn([](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        for (;;) {
            // The wait starts after the body returns: frames never overlap.
            co_await async.timer(frame_interval);
            auto ran = async.update_in_window(
                weak, [](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) { frame_tick(self, window, c); });
            if (!ran)
                co_return;
        }
    }).detach();
}

std::function<void()> frame_waker(gui::Window& window, std::shared_ptr<std::atomic<bool>> queued)
{
    // Only plain values cross threads: the poster, the window id and the flag.
    return [poster = window.app().poster(), id = window.id(), queued = std::move(queued)] {
        if (queued->exchange(true))
            return;
        poster.post([id, queued](gui::App& app) {
            queued->store(false);
            (void)app.update_window(id, [](gui::Window& w, gui::App& a) {
                auto root = w.root<ui_base::root::Root>();
                if (!root)
                    return;
                auto view = root->read(a).view().downcast<Ostrel>();
                if (view)
                    view->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) { frame_tick(self, w, c); });
            });
        });
    };
}

} // namespace app::window
