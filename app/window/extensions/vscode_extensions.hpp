// The window's VS Code extensions: the installed ones of the profile's extension folder, their
// commands in the palette and their key bindings, the command hosts that run them (started on
// the first command), and the hosts' replies as they arrive among the window's app events:
// command ends, quick picks and input boxes in the modal surface, messages with actions,
// progress, context keys, logs and routes between hosts; and the 15 s deadline of a command
// that waits for nothing.
#pragma once

#include <any>
#include <chrono>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chrome/bottom_bar.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/palette.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/command_routes.hpp"
#include "app/hosts/editor_decorations.hpp"
#include "app/hosts/extension_catalog.hpp"
#include "app/hosts/host_state_push.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/language/messages.hpp"
#include "app/window/editor/data_transfers.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/extensions/host_folds.hpp"
#include "app/window/core/forwarded_urls.hpp"
#include "app/window/core/shared_record.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/extensions/host_state_push.hpp"
#include "base/channel.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/subscription.hpp"

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// A message with actions shown as a pick, waiting for its answer.
struct PendingHostMessage {
    std::uint64_t host { 0 };
    std::uint64_t id { 0 };
};

// A message with actions that waits until the window is free to ask it.
struct WaitingHostMessage {
    std::uint64_t host { 0 };
    base::json::Value request;
};

// A host's save request whose answer waits for the save to end.
struct PendingHostSave {
    std::weak_ptr<hosts::HostSink> host;
    std::uint64_t request { 0 };
    std::uint64_t document { 0 };
};

// A progress of a host as the bottom bar shows it.
struct HostProgress {
    std::uint64_t host { 0 };
    std::uint64_t id { 0 };
    chrome::ExtensionProgress shown;
    // Set against the language hosts' tasks, of which the newest shows.
    std::chrono::steady_clock::time_point began;
};

// A save waiting for the will-save listeners of command hosts: the hosts asked and the batches
// of edits each answered.
struct HostSaveWait {
    std::set<std::uint64_t> asked;
    std::map<std::uint64_t, base::json::Value> batches;
};

struct VSCodeExtensions {
    bool scanned { false };
    // The profile's catalogue revision the scan read; an install, update or uninstall moves it on.
    std::uint64_t catalogue_revision { 0 };
    std::vector<hosts::HostExtension> installed;
    // Why an installed extension is not run, and which run code, from the same scan.
    hosts::ScanFacts facts;
    std::vector<std::string> scanned_enabled; // what the user had enabled at the last scan
    // What they contribute without a host: settings and their defaults, languages, schemas.
    std::shared_ptr<const hosts::ExtensionCatalog> catalog;
    std::optional<hosts::ExtensionHostRegistry> registry;
    hosts::CommandRoutes routes;
    std::vector<PendingHostMessage> messages;
    std::deque<WaitingHostMessage> waiting_messages; // in arrival order
    std::uint64_t next_run { 0 };
    std::optional<std::uint64_t> run_editor; // the editor document the running command got
    std::uint64_t revision { 0 };
    bool startup_activated { false };
    // The enabled extensions when that happened: one enabled later starts as it would have
    // with the window.
    std::vector<std::string> startup_enabled;
    // The trust the extensions' file-system schemes were last registered for.
    std::optional<bool> filesystems_trust;
    std::uint64_t settings_revision { 0 };
    std::optional<std::string> workspace;
    std::vector<std::string> enabled; // what the running hosts were started for
    std::optional<std::filesystem::path> node; // the preferred Node.js they were started with
    std::vector<HostPushRecord> push_records; // one per live host, command or language
    std::vector<PendingHostSave> saves;
    std::vector<HostProgress> progress; // in the order they began; the last one shows
    bool window_active { false };
    // The 40 ms pace of the pushes to hosts, and when the user last typed or moved the pointer.
    hosts::HostPushClock push_clock;
    std::shared_ptr<std::optional<base::Instant>> last_input = std::make_shared<std::optional<base::Instant>>();
    std::optional<gui::Subscription> input_observer;
    std::optional<gui::Point<gui::Pixels>> last_pointer;
    std::optional<PendingUrl> url; // the forwarded URL whose question is open
    // The decorations hosts placed in the editors, kept for taking them back.
    std::vector<hosts::DecorationRecord> decorations;
    // The paste and drop providers each host announced for its visible documents.
    std::vector<HostTransferProviders> transfer_providers;
    // The paste or drop they are asked about, and the id of the last copy they heard of.
    EditorTransfers transfers;
    // The folding ranges each host sent for each editor.
    std::vector<HostFolds> folds;
    // The comment tokens hosts gave languages, in arrival order.
    std::vector<HostCommentRule> comment_rules;
    // Leases, routes, folders, option overrides and the comparison of hosts' documents.
    HostDocumentState documents;
    std::map<std::uint64_t, HostSaveWait> will_saves; // by save request id
    std::uint64_t next_will_save { 0 };
};

inline constexpr std::string_view vscode_command_prefix = "vscode:";
inline constexpr std::string_view running_extension_status = "Running VS Code extension…";
// What the status says instead when the running command's edit of its editor is refused.
inline constexpr std::string_view editor_edit_rejected = "VS Code extension edit rejected because the buffer changed or the edit was invalid";
// A workspace settings update asked for a folder the command host no longer serves.
inline constexpr std::string_view workspace_changed = "Workspace changed";
inline constexpr std::string_view vscode_url_pick = "vscode-url";
// The palette's command that cancels the cancellable extension progress shown last.
inline constexpr std::string_view cancel_progress_command = "vscode:ostrel:cancel-progress";

// Why a workspace edit of the command run `run`, made against its editor's text version
// `version`, cannot apply now: the run has no editor, its editor closed, another run (or none)
// is pending, or the editor's text changed; none when it may apply.
std::optional<std::string_view> workspace_edit_refusal(const Ostrel& ostrel, std::uint64_t run, std::uint64_t version, const gui::App& app);

// `message` sent to the language host that runs the language extension `extension` for the
// window's folder, started for it when none runs; false when the window has no folder, the
// extension may not run under its trust or the host cannot be reached.
bool send_to_extension_language_host(Ostrel& ostrel, const hosts::HostExtension& extension, language::ClientMessage message);

// A window event of an extension host, a command host's or a language host's, answered the
// same for both: catalogs, routes and their results go to the window's command routing,
// document requests are answered through `sink`, output goes to the output channel
// `output_id` of the host (a command host's id with the top bit set, a language host's
// connection generation), status items and decorations are kept under the host's key.
void dispatch_host_window_event(Ostrel& ostrel, std::uint64_t output_id, const std::shared_ptr<hosts::HostSink>& sink,
                                const base::json::Value& event, gui::Window& window, gui::Context<Ostrel>& cx);

// A document as hosts see it (`Snapshot`), its revision text (its URI: `host_document_uri`,
// editor/host_saves.hpp), and the open editor of a host's document URI (none for read-only copies).
base::json::Value host_document_snapshot(const editor::EditorDocument& document, const gui::App& app);
std::string host_document_revision(const editor::EditorDocument& document, const gui::App& app);
editor::EditorDocument* host_document_of_uri(Ostrel& ostrel, const std::optional<std::string>& uri);
// The editor as hosts see it: file, language, version, text and selection.
base::json::Value vscode_editor_snapshot(const editor::EditorDocument& document, const gui::App& app);

// Reads the profile's extension folder once and binds the enabled extensions' keys.
void scan_vscode_extensions(Ostrel& ostrel, gui::App& app);
// Starts the command hosts of the enabled extensions unless they run; whether they do.
bool start_command_hosts(Ostrel& ostrel, gui::Window& window);
// The commands the palette offers now: their palette conditions and enablement hold.
std::vector<commands::PaletteEntry> vscode_palette_entries(const Ostrel& ostrel, const gui::App& app);
// The context keys extension conditions read: the hosts' own (`setContext`), the platform's,
// the front editor's and the settings' ("config." + key).
base::json::Value vscode_context(const Ostrel& ostrel, const gui::App& app);
// The root's key-context words of the extension key bindings that apply now (" VSKey…_0 …").
std::string vscode_key_context(const Ostrel& ostrel, const gui::App& app);
void run_vscode_key_binding(Ostrel& ostrel, const commands::ExtensionShortcut& shortcut, gui::Window& window,
                            gui::Context<Ostrel>& cx);
// Whether "vscode:{identity}:{command}" names a command of an enabled extension.
bool vscode_command_runnable(const Ostrel& ostrel, std::string_view command);
// Starts the hosts when needed and sends the command to its extension's host.
void run_vscode_command(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx,
                        const std::optional<base::json::Value>& args = std::nullopt);
// The frame's share before its app events: the scan, settings and workspace the hosts
// follow, and what is pushed to them.
bool poll_vscode_hosts(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The frame's share after its app events (the hosts' replies): message answers and the
// questions that waited, finished saves, the command deadline, routes of hosts that went.
bool serve_vscode_hosts(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// What the command hosts' threads report, sent to the window's app-event channel as
// `HostReply` events (the payload is the `hosts::HostItem`).
hosts::ReplySink command_host_replies(const Ostrel& ostrel);
// The handler of `HostReply`: a reply or failure of a host that is no longer running changes
// nothing; the others act as the reply says, answering the host that sent it.
void handle_host_reply(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// The quick input's field changed; Enter on it.
void vscode_quick_input_text(Ostrel& ostrel);
bool accept_vscode_quick_input(Ostrel& ostrel);
// A forwarded "ostrel:" URL for an enabled, installed extension: the question "Open an
// external link in …?" with "Cancel" and "Open"; false (the URL dropped) for any other.
bool ask_about_forwarded_url(Ostrel& ostrel, PendingUrl url, gui::Window& window, gui::Context<Ostrel>& cx);
// Enter on a URL's question: "Open" delivers the URL to its extension.
bool accept_vscode_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The action at `chosen` of the extension message that shows: its host hears the answer.
void answer_vscode_message(Ostrel& ostrel, std::size_t chosen, gui::Window& window);
void fill_vscode_entry_points(commands::EntryPoints& entries);
// The last extension progress in the bottom bar, its Cancel button sending the cancel.
const HostProgress* cancellable_progress(const Ostrel& ostrel);
void cancel_vscode_progress(Ostrel& ostrel);
void fill_vscode_progress(Ostrel& ostrel, chrome::BottomBarInput& bar, chrome::BottomBarHandlers& handlers,
                          gui::Context<Ostrel>& cx);

} // namespace app::window
