// The per-frame body of a window: one explicit ordered list of named duties, run by the
// window's frame task every 33 ms (and at once when a worker channel wakes the window),
// whether or not the window paints. Each duty is a member function of the frame host,
// which hands it to the subsystem that owns it; duties of subsystems that are not part
// of the program yet keep their place and do nothing.
#pragma once

#include <array>
#include <cstddef>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace gui {
class Window;
template <typename T>
class Context;
} // namespace gui

namespace app::window {

class Ostrel;

enum class DutyEnd { Continue, EndFrame };

// The duties in their order: (name, member function of the frame host).
#define OSTREL_FRAME_DUTIES(X)                                                                                         \
    X("session-save-retry", session_save_retry)                                                                        \
    X("settings-and-extension-policy", apply_settings_and_policy)                                                      \
    X("application-update-schedule", update_schedule)                                                                  \
    X("panel-layouts", load_panel_layouts)                                                                             \
    X("native-extension-requests", poll_native_extension_requests)                                                     \
    X("forwarded-urls", handle_forwarded_urls)                                                                         \
    X("data-transfer-expiry", expire_data_transfer)                                                                    \
    X("comment-threads", prune_comment_threads)                                                                        \
    X("processes-and-trusted-usage", refresh_processes_and_trusted_usage)                                              \
    X("editor-views-and-focus-return", prune_editor_views)                                                             \
    X("host-documents-and-connections", prune_host_documents)                                                          \
    X("forwarded-command-requests", prune_forwarded_commands)                                                          \
    X("diagnostics-and-host-state", push_host_state)                                                                   \
    X("custom-editors", sync_custom_editors)                                                                           \
    X("custom-editor-webviews", release_custom_editor_webviews)                                                        \
    X("webview-restore", restore_webviews)                                                                             \
    X("webview-theme-and-keys", sync_webview_theme)                                                                    \
    X("gtk-event-pump", pump_gtk_events)                                                                               \
    X("extension-terminals", sync_extension_terminals)                                                                 \
    X("text-decorations", sync_text_decorations)                                                                       \
    X("file-decorations", sync_file_decorations)                                                                       \
    X("git-status", refresh_git_status)                                                                                \
    X("git-autofetch", git_autofetch)                                                                                  \
    X("git-comparisons", git_comparisons)                                                                              \
    X("progress-notifications", update_progress_notifications)                                                         \
    X("workspace-settings-scan", schedule_workspace_settings_scan)                                                     \
    X("modal-follow-up-and-profile-request", modal_follow_up)                                                          \
    X("activation-and-editor-context", update_activation_and_editor_context)                                           \
    X("pane-snapshot", compare_pane_snapshot)                                                                          \
    X("debounced-session-save", debounced_session_save)                                                                \
    X("app-event-drain", drain_app_events)                                                                             \
    X("virtual-panel-refresh", refresh_virtual_panels)                                                                 \
    X("folder-reloads", reload_folders)                                                                                \
    X("file-operation-drain", drain_operation_events)                                                                  \
    X("created-or-deleted-entries", apply_created_or_deleted)                                                          \
    X("create-or-delete-preparation", send_create_or_delete_preparation)                                               \
    X("moved-entries", apply_moved_entries)                                                                            \
    X("removed-collection-entries", apply_removed_entries)                                                             \
    X("rename-preparation", send_rename_preparation)                                                                   \
    X("question-dialog-focus", focus_question_dialog)                                                                  \
    X("file-operation-outcome", apply_operation_outcome)                                                               \
    X("extension-update-runs", run_extension_updates)                                                                  \
    X("linked-editing", linked_editing)                                                                                \
    X("node-requirement", check_node_requirement)                                                                      \
    X("command-hosts", serve_command_hosts)                                                                            \
    X("command-watchdog", command_watchdog)                                                                            \
    X("archive-passwords", purge_archive_passwords)                                                                    \
    X("cancelled-prompt", close_cancelled_prompt)                                                                      \
    X("queued-prompts", open_queued_prompts)                                                                           \
    X("overlay-focus", focus_pending_overlay)                                                                          \
    X("quick-view", update_quick_view)                                                                                 \
    X("terminal-output", take_terminal_output)                                                                         \
    X("extension-logs-view", update_extension_logs)                                                                    \
    X("semantic-highlighting", semantic_highlighting)                                                                  \
    X("inlay-hints-and-signature-help", inlay_hints_and_signature_help)                                                \
    X("quick-actions", quick_actions)                                                                                  \
    X("end-of-frame", end_of_frame)

template <typename Host>
struct FrameDuty {
    std::string_view name;
    DutyEnd (Host::*run)();
};

#define OSTREL_FRAME_DUTY_ENTRY(name, member) FrameDuty<Host> { name, &Host::member },

template <typename Host>
constexpr auto frame_duties()
{
    return std::array { OSTREL_FRAME_DUTIES(OSTREL_FRAME_DUTY_ENTRY) };
}

#undef OSTREL_FRAME_DUTY_ENTRY

// Runs every duty in order; only a duty that closes the window ends the frame early.
template <typename Host>
void run_frame_duties(Host& host)
{
    for (const auto& duty : frame_duties<Host>())
        if ((host.*duty.run)() == DutyEnd::EndFrame)
            return;
}

// One frame of the window object (`frame_tick`).
void frame_tick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Starts the detached frame task: 33 ms after each body, until the window or the object
// is gone.
void start_frame_task(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Set while a frame body, started by a channel's wake-up, is already queued; the wake hooks
// share it across threads.
struct FrameWakeFlag {
    std::shared_ptr<std::atomic<bool>> queued { std::make_shared<std::atomic<bool>>(false) };
};

// The wake hook for a worker channel's receiver (`receiver.set_wake(...)`): every send
// runs a frame body soon on the UI thread, also while the window is hidden or minimised
// and paints nothing. Thread-safe; wake-ups that come while one is queued fold into it.
std::function<void()> frame_waker(gui::Window& window, const FrameWakeFlag& flag);

} // namespace app::window
