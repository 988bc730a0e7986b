/*
 * Runs commands on the language server behind the active editor and brings the answers back into
 * the window: extension commands, source actions on the whole text, and the status and restart of
 * the bundled TypeScript service. A request is sent from the active editor's document, its reply
 * is awaited in a spawned task, and a finishing step runs in the window if it still exists.
 * Because the user can type, switch editors or lose the server meanwhile, the sender captures ids,
 * a connection or a document version, and the finishing step compares them before it acts.
 * Language commands also share one active slot in the window state, so a newer command displaces
 * an older one. Text is synced before versions are compared, otherwise unsent keystrokes would go
 * unnoticed.
 */
#include "app/window/language/language.hpp"
#include "app/window/language/language_commands.hpp"

#include <fmt/format.h>

#include "app/commands/availability.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/language/command_results.hpp"
#include "app/language/host_methods.hpp"
#include "app/language/service_choice.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/language/language_services.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/editor/rename.hpp"
#include "base/file_uri.hpp"
#include "gui/executor.hpp"
#include "text/rope_ext.hpp"

namespace app::window {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorState;
using language::Json;
using language::SyncedDocument;

namespace {

using language::bundled_typescript_server;

// Looks only at the editor's first server document, not at those kept beside it in `additional`;
// null when the editor has none, which callers must check.
std::shared_ptr<SyncedDocument> server_document(const Ostrel& ostrel, std::uint64_t editor)
{
    auto found = ostrel.language.documents.find(editor);
    return found == ostrel.language.documents.end() ? nullptr : found->second;
}

// What a language command captured when it was sent, to check its answer against.
struct LanguageCommandTask {
    // Compared with the active slot when the answer comes; a mismatch means a later command took
    // the slot.
    std::uint64_t sequence { 0 };
    std::uint64_t connection { 0 };
    std::uint64_t editor { 0 };
    // The pane that was active at sending; the answer counts only while it still is, and a
    // location opens there.
    std::size_t pane { 0 };
    // Stands in for the document version when the answer names none.
    std::int32_t version { 0 };
    // The connection's label, which picks the log that a failure is written to.
    std::string source;
    // The name shown in failure reports, which the caller may choose apart from the command sent.
    std::string command;
};

using CommandOutcome = base::Result<std::optional<language::LanguageCommandAnswer>>;

// Opens a location a command answered with in `pane`, the caret at its start: the editor's own
// document, a member of the archive its server serves, or a local file.
bool open_command_location(Ostrel& ostrel, std::size_t pane, const EditorDocument& asking,
    const language::ProtocolLocation& location, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ::text::Position position { ::text::RowCount(location.range.start.line), ::text::Utf16Count(location.range.start.character) };
    auto synced = server_document(ostrel, asking.id);
    std::optional<fs::path> path;
    // The path is resolved in order: an archive member, then a local file, then the asking
    // document itself when its own URI is neither. A URI that fits none returns false, and the
    // caller reports it.
    std::optional<panels::PanelLocation> member = tree_location_of_uri(ostrel, location.uri);
    if (member)
        path = fs::path(member->to_display_string());
    else if (auto local = base::file_uri_to_path(location.uri))
        path = *local;
    if (!path && synced && synced->uri() == location.uri)
        path = asking.path;
    if (!path)
        return false;
    if (*path == asking.path) {
        // The caret moves in the editor that asked.
        asking.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            // The target may come from text that differs from the editor's, so a position outside
            // it is clamped, and a failed conversion falls back to the start of the text.
            auto offset = ::text::RopeExt::position_to_offset(s.text(), position, ::text::PositionRule::Clamp);
            s.move_to(offset.value_or(::text::ByteCount(0)), false, c);
            s.focus(window, c);
        });
        return true;
    }
    // Set before the open call, so the pending reveal is there whenever the file's text arrives.
    // The row and UTF-16 column are kept as they came, since they can't become a byte offset
    // without that text; the zero offset is only a filler.
    ostrel.language.reveal = WindowLanguage::Reveal { *path, ::text::ByteCount(0), position };
    if (member)
        open_archive_member_editor(ostrel, pane, *member, window, cx);
    else
        open_editor_file(ostrel, pane, *path, false, window, cx);
    return true;
}

void finish_language_command(Ostrel& ostrel, const LanguageCommandTask& task, CommandOutcome outcome, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    auto& state = ostrel.language.commands;
    // A newer command owns the window: this answer goes unseen.
    if (!state.active || state.active->sequence != task.sequence || state.active->connection != task.connection)
        return;
    // Released before the outcome is examined, so that a failure or an empty answer also ends the
    // wait.
    state.active.reset();
    // Cleared only while it still shows the running text; a message set by something else since
    // then stays.
    if (ostrel.notices.status_text() == running_language_command)
        ostrel.notices.set_status_text({});
    // Failures are reported before the staleness checks below, so the user hears of them even
    // after moving to another editor.
    if (!outcome) {
        report_extension_command_failure(ostrel, task.source, task.command, outcome.error());
        return;
    }
    // The command succeeded but has nothing to show.
    if (!*outcome)
        return;
    const language::LanguageCommandAnswer& answer = **outcome;
    std::optional<std::uint64_t> editor = active_editor(ostrel);
    auto synced = server_document(ostrel, task.editor);
    // An answer may name the version it was made for. Sent at version 7 with one edit since, the
    // document is at 8: an answer without a version is dropped as 7, while one that names 8 is
    // accepted.
    std::int64_t version = answer.document_version.value_or(task.version);
    EditorDocument* document = ostrel.editors.documents.find(task.editor);
    // The editor's latest keystrokes count: its server document's version follows them first.
    if (document && synced)
        synced->sync_text(document->view.read(cx.app()).document());
    // The answer is dropped silently unless the user is where the command was sent from: no
    // overlay open, same pane, same editor, same connection and same text version. Otherwise a
    // late answer could move the caret or open a file in the middle of other work.
    if (window_overlay(ostrel).has_overlay() || ostrel.panes.layout.active_pane != task.pane || editor != task.editor || !document
        || !synced || synced->connection().generation() != task.connection || static_cast<std::int64_t>(synced->version()) != version)
        return;
    if (const auto* status = std::get_if<language::StatusResult>(&answer.result)) {
        ostrel.notices.set_status_text(status->message);
        return;
    }
    // Any answer that isn't a status must be a location; `std::get` throws if the variant ever
    // gains a third kind that isn't handled above.
    const auto& go = std::get<language::GoToLocation>(answer.result);
    if (!open_command_location(ostrel, task.pane, *document, go.location, window, cx))
        report_extension_command_failure(
            ostrel, task.source, task.command, base::Error(fmt::format("Cannot open source location {}", go.location.uri)));
}

// The command is on its way (or failed to go): the window waits for its answer.
void start_language_command(Ostrel& ostrel, LanguageCommandTask task, base::Result<language::PendingReply> sent,
    gui::Context<Ostrel>& cx)
{
    // A failed send leaves the active slot alone, so an earlier command still awaited keeps its
    // claim to the window.
    if (!sent) {
        report_extension_command_failure(ostrel, task.source, task.command, sent.error());
        return;
    }
    // Overwrites the slot of an earlier command without cancelling it; its reply still arrives,
    // but `finish_language_command` then finds another sequence and ignores it.
    ostrel.language.commands.active = ActiveLanguageCommand { task.sequence, task.connection };
    ostrel.notices.set_status_text(std::string(running_language_command));
    cx.spawn([reply = std::move(*sent), task = std::move(task)](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_reply(std::move(reply));
        auto value = co_await waiting;
        // A failed request and a reply that can't be read both end up as an error in the one
        // outcome, so the finishing step has a single failure path.
        CommandOutcome outcome = value ? language::read_language_command_reply(*value) : CommandOutcome(tl::unexpected(value.error()));
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            finish_language_command(self, task, std::move(outcome), window, c);
            c.notify();
        });
    }).detach();
}

// "color-presentation", "incoming-calls", "outgoing-calls", "supertypes", "subtypes": the
// program's own commands of the language host, for the feature each needs.
void run_builtin_language_command(Ostrel& ostrel, std::string_view id, gui::Context<Ostrel>& cx)
{
    auto editor = active_editor(ostrel);
    auto synced = editor ? server_document(ostrel, *editor) : nullptr;
    // Without a document or known features the command does nothing, and no notice is shown.
    if (!synced || !synced->features)
        return;
    const auto& f = *synced->features;
    // The two ids ending in "-calls" need the call hierarchy; what remains after them and
    // "color-presentation" is "supertypes" and "subtypes", which need the type hierarchy. A new id
    // would fall into that last case unless it gets its own.
    bool offered = id == "color-presentation" ? f.document_colors : id.ends_with("-calls") ? f.call_hierarchy : f.type_hierarchy;
    if (!offered)
        return;
    // For example, "incoming-calls" is sent as "ostrel.hierarchy.incoming-calls".
    std::string name = id == "color-presentation" ? std::string("ostrel.colorPresentation") : fmt::format("ostrel.hierarchy.{}", id);
    send_language_command(ostrel, *editor, name, name, cx);
}

// ---- Source actions and the project status ------------------------------------------------

struct SourceActionRequest {
    std::uint64_t editor { 0 };
    // Held weakly so a pending request doesn't keep a closed document alive. If the editor is
    // detached and attached again, the new document is another object and the answer is refused,
    // even where version numbers happen to agree.
    std::weak_ptr<SyncedDocument> document;
    std::int32_t version { 0 };
    // The one kind asked for, used again to choose among the actions in the reply.
    std::string kind;
};

// A language host performs its own source action (its edits reach the window as the host's
// workspace edit); its answer says whether it did.
void perform_host_source_action(Ostrel& ostrel, std::uint64_t editor, const std::shared_ptr<SyncedDocument>& synced,
    language::ChosenSourceAction chosen, gui::Context<Ostrel>& cx)
{
    // Not checked for null: `apply_source_action` has just found this editor. It also guarantees
    // that `chosen.host_action` is set, which is dereferenced below.
    EditorDocument* document = ostrel.editors.documents.find(editor);
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    auto point = [&](::text::ByteCount offset) {
        ::text::Position p = ::text::RopeExt::offset_to_position(text, offset);
        return Json { { "line", p.row.value }, { "character", p.column.value } };
    };
    // This is the selection at the time the action list came back, not when it was asked for; the
    // text is known to be unchanged, but the caret may have moved.
    const auto& selection = state.selections().primary();
    Json params { { "textDocument", { { "uri", synced->uri() } } }, { "anchor", point(selection.start) }, { "active", point(selection.end) },
        { "action", *chosen.host_action } };
    auto sent = language::send_document_request(*synced, "ostrel/performCodeAction", std::move(params));
    if (!sent) {
        ostrel.show_error(std::string(language::source_action_title), sent.error());
        return;
    }
    cx.spawn([reply = std::move(*sent), editor, title = std::move(chosen.title)](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable
        -> gui::Task<void> {
        auto waiting = await_reply(std::move(reply));
        auto value = co_await waiting;
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            // An error is shown whichever editor is active, but the title appears as status only
            // if the user is still in the editor that asked.
            if (!value)
                self.show_error(std::string(language::source_action_title), value.error());
            else if (active_editor(self) == editor)
                self.notices.set_status_text(title);
            c.notify();
        });
    }).detach();
}

// Checks the reply from the outside in: the editor still active, its document still the same
// object, its text still the same version, and only then the reply itself. Leaving the editor
// drops the answer silently, while a changed provider or text is reported as an error.
void apply_source_action(Ostrel& ostrel, const SourceActionRequest& request, base::Result<Json> reply, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    if (active_editor(ostrel) != request.editor)
        return;
    EditorDocument* document = ostrel.editors.documents.find(request.editor);
    if (!document)
        return;
    auto fail = [&](const base::Error& error) { ostrel.show_error(std::string(language::source_action_title), error); };
    auto synced = server_document(ostrel, request.editor);
    if (document->read_only || !synced || synced != request.document.lock()) {
        fail(base::Error(std::string(language::language_provider_changed)));
        return;
    }
    // Must come before the version check. Asked at version 12 with a keystroke not yet synced, the
    // document would still say 12 and edits with outdated ranges would be applied; after the sync
    // the mismatch shows.
    synced->sync_text(document->view.read(cx.app()).document());
    if (synced->version() != request.version) {
        fail(base::Error(std::string(language::source_document_changed)));
        return;
    }
    if (!reply) {
        fail(reply.error());
        return;
    }
    bool host = static_cast<bool>(synced->connection().host_state);
    auto chosen = language::choose_source_action(*reply, request.kind, host);
    if (!chosen) {
        fail(chosen.error());
        return;
    }
    // A valid reply with no suitable action is no error; the user is told there is nothing to
    // change.
    if (!*chosen) {
        ostrel.notices.set_status_text(std::string(language::no_import_changes));
        return;
    }
    // Such an action carries no edit to apply here. `chosen` is moved from, so this branch has to
    // return.
    if ((*chosen)->host_action) {
        perform_host_source_action(ostrel, request.editor, synced, std::move(**chosen), cx);
        return;
    }
    // Stays empty for an archive member, whose path doesn't name a local file.
    std::optional<fs::path> origin;
    if (!document->member)
        origin = document->path;
    // The title is shown as status only after the edit went in; a failed edit shows the error
    // instead.
    if (auto applied = apply_window_workspace_edit(ostrel, (*chosen)->edit, origin, window, cx); !applied) {
        fail(applied.error());
        return;
    }
    ostrel.notices.set_status_text((*chosen)->title);
}

// Asks for the actions of one kind over the whole text. It does nothing for a read-only document
// or a server that doesn't offer the kind.
void send_source_action(Ostrel& ostrel, std::string kind, gui::Context<Ostrel>& cx)
{
    auto editor = active_editor(ostrel);
    EditorDocument* document = editor ? ostrel.editors.documents.find(*editor) : nullptr;
    auto synced = editor ? server_document(ostrel, *editor) : nullptr;
    if (!document || document->read_only || !synced || !synced->supports_code_action_kind(kind))
        return;
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    ::text::Position end = ::text::RopeExt::offset_to_position(text, text.len());
    Json params { { "textDocument", { { "uri", synced->uri() } } },
        { "range", { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", end.row.value }, { "character", end.column.value } } } } },
        { "context", { { "diagnostics", Json::array() }, { "only", Json::array({ kind }) } } } };
    // Synced before the version is captured and the request is sent, so that the range, the
    // server's text and the recorded version all describe the same text.
    synced->sync_text(state.document());
    SourceActionRequest request { *editor, synced, synced->version(), kind };
    auto sent = language::send_document_request(*synced, "textDocument/codeAction", std::move(params));
    if (!sent) {
        ostrel.show_error(std::string(language::source_action_title), sent.error());
        return;
    }
    cx.spawn([reply = std::move(*sent), request = std::move(request)](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_reply(std::move(reply));
        auto value = co_await waiting;
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            apply_source_action(self, request, std::move(value), window, c);
            c.notify();
        });
    }).detach();
}

// Every process of the bundled TypeScript service stops; the editors it served are detached
// and the next frame attaches them to a fresh one. Other servers keep running.
void restart_bundled_typescript(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    dismiss_hover(ostrel, cx);
    if (ostrel.language.registry) {
        // The returned connections are held through the loop below, so comparing their addresses
        // with those of the documents stays meaningful.
        auto stopped = ostrel.language.registry->stop_servers_of(std::string(bundled_typescript_server));
        // Ids are gathered first because detaching takes the document out of the map being walked.
        std::vector<std::uint64_t> served;
        for (const auto& [id, synced] : ostrel.language.documents)
            for (const auto& connection : stopped)
                if (&synced->connection() == connection.get())
                    served.push_back(id);
        for (std::uint64_t id : served)
            detach_language_document(ostrel, id, cx.app());
    }
    ostrel.notices.set_status_text(std::string(language::typescript_restart_status));
    cx.notify();
}

void send_project_status(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto editor = active_editor(ostrel);
    EditorDocument* document = editor ? ostrel.editors.documents.find(*editor) : nullptr;
    auto synced = editor ? server_document(ostrel, *editor) : nullptr;
    // "custom/projectInfo" is not part of the standard protocol, so it is sent to the bundled
    // server only.
    if (!document || !synced || synced->connection().server_id() != bundled_typescript_server)
        return;
    synced->sync_text(document->view.read(cx.app()).document());
    auto sent = language::send_document_request(*synced, "custom/projectInfo", Json { { "textDocument", { { "uri", synced->uri() } } } });
    if (!sent) {
        ostrel.show_error(std::string(language::project_status_title), sent.error());
        return;
    }
    std::uint64_t connection = synced->connection().generation();
    cx.spawn([reply = std::move(*sent), id = *editor, connection](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_reply(std::move(reply));
        auto value = co_await waiting;
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            // The reply counts only for the same editor on the same connection, since it is
            // rendered with that connection's open documents and root. The text version isn't
            // compared, so typing meanwhile doesn't discard the status.
            auto now = server_document(self, id);
            if (active_editor(self) != id || !now || now->connection().generation() != connection)
                return;
            if (!value)
                self.show_error(std::string(language::project_status_title), value.error());
            else
                self.notices.set_status_text(language::project_status_text(
                    connection, *value, now->connection().open_documents, now->connection().root()));
            c.notify();
        });
    }).detach();
}

} // namespace

// False means that the editor or its server document is missing and nothing was sent. True also
// covers a failed send, because `start_language_command` reports that failure itself, so callers
// needn't report it again.
bool send_language_command(Ostrel& ostrel, std::uint64_t editor, std::string command, std::string reported_name,
    gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(editor);
    auto synced = server_document(ostrel, editor);
    if (!document || !synced)
        return false;
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    // The tail and head go out in that order, so the direction of the selection is kept; with a
    // bare caret both are the same position.
    const auto& primary = state.selections().primary();
    auto position = [&](::text::ByteCount offset) {
        ::text::Position p = ::text::RopeExt::offset_to_position(text, offset);
        return language::ProtocolPosition { static_cast<std::uint32_t>(p.row.value), static_cast<std::uint32_t>(p.column.value) };
    };
    // The command set is checked where the command is sent: a host that withdrew it since the
    // command was offered is told nothing, and the user hears why.
    auto sent = language::execute_command_request(*synced, state.document(), command,
        language::execute_command_params(command, synced->uri(), position(primary.tail()), position(primary.head())));
    LanguageCommandTask task;
    // The number is used up even when the send failed. Gaps do no harm, since sequences are only
    // compared for equality.
    task.sequence = ++ostrel.language.commands.next_sequence;
    task.connection = synced->connection().generation();
    task.editor = editor;
    task.pane = ostrel.panes.layout.active_pane;
    // Read after the request was made with the current text, so it is the version the document
    // holds once the command is out.
    task.version = synced->version();
    task.source = synced->connection().label();
    task.command = std::move(reported_name);
    start_language_command(ostrel, std::move(task), std::move(sent), cx);
    return true;
}

namespace {

// The one test behind both offering and running a host command, so the two can't disagree. It
// needs a writable editor that isn't an archive member, served by a language host that has the
// command at this moment.
std::optional<std::uint64_t> host_command_editor(const Ostrel& ostrel, std::string_view command)
{
    auto editor = active_editor(ostrel);
    const EditorDocument* document = editor ? ostrel.editors.documents.find(*editor) : nullptr;
    auto synced = editor ? server_document(ostrel, *editor) : nullptr;
    if (!document || document->member || document->read_only || !synced || !synced->connection().host_state
        || !synced->server_has_command(command))
        return std::nullopt;
    return editor;
}

} // namespace

bool language_host_offers_command(const Ostrel& ostrel, std::string_view command)
{
    return host_command_editor(ostrel, command).has_value();
}

// Tests again rather than relying on an earlier offer, as the active editor or the host's commands
// may have changed. False when no editor qualifies.
bool run_language_host_command(Ostrel& ostrel, std::string_view command, gui::Context<Ostrel>& cx)
{
    auto editor = host_command_editor(ostrel, command);
    return editor && send_language_command(ostrel, *editor, std::string(command), std::string(command), cx);
}

// The log line holds the whole error chain, prefixed with the command; the notice leads with the
// short message and carries that same line along.
void report_extension_command_failure(Ostrel& ostrel, const std::string& source, std::string_view command, const base::Error& error)
{
    std::string line = fmt::format("{}: {}", command, error.chain());
    auto log = state::open_log_channel(ostrel.workspace.borrow()->logs(), source, std::string(language::language_commands_channel));
    state::log_channel_line(log, line);
    ostrel.push_notice({ std::string(language::language_command_notice_title), error.message() }, line);
}

std::optional<std::string> editor_language_status(const Ostrel& ostrel, std::uint64_t editor)
{
    // A refusal wins over any documents that are attached, so the user sees why a service was
    // turned down.
    if (auto refusal = ostrel.language.services.refusals.find(editor); refusal != ostrel.language.services.refusals.end())
        return refusal->second;
    // Covers the documents beside the first one too, unlike the commands here, which use the first
    // alone.
    if (auto served = editor_server_documents(ostrel, editor); !served.empty())
        return language::language_status_text(served, {});
    return std::nullopt;
}

void describe_language_command_capabilities(const Ostrel& ostrel, std::uint64_t editor, commands::CommandStateSnapshot& snapshot)
{
    auto synced = server_document(ostrel, editor);
    // The snapshot is left as the caller passed it when the editor has no server document.
    if (!synced)
        return;
    // Features can be absent while a document exists; these three entries then keep the values
    // they had.
    if (synced->features) {
        snapshot.language_capability[32] = synced->features->document_colors;
        snapshot.language_capability[33] = synced->features->call_hierarchy;
        snapshot.language_capability[34] = synced->features->type_hierarchy;
    }
    // The indexes are the condition numbers that commands are tested by, so they must match those
    // conditions. 44 and 45 belong to `describe_language_capabilities`.
    snapshot.language_capability[40] = synced->connection().server_id() == bundled_typescript_server;
    snapshot.language_capability[41] = synced->supports_code_action_kind("source.organizeImports");
    snapshot.language_capability[42] = synced->supports_code_action_kind("source.sortImports");
    snapshot.language_capability[43] = synced->supports_code_action_kind("source.removeUnusedImports");
}

void fill_language_command_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    // The handlers keep `id` as a view, which works because it points at string literals; ids
    // built at run time would have to be copied into the capture.
    for (std::string_view id : { "color-presentation", "incoming-calls", "outgoing-calls", "supertypes", "subtypes" })
        entries.set(std::string(id), [id](H& h) {
            HostWindow host = host_window(h);
            run_builtin_language_command(host.ostrel, id, host.cx);
        });
    // The same string is the command's id and the code action kind sent to the server, so renaming
    // the command would change the request.
    for (std::string_view kind : { "source.organizeImports", "source.sortImports", "source.removeUnusedImports" })
        entries.set(std::string(kind), [kind](H& h) {
            HostWindow host = host_window(h);
            send_source_action(host.ostrel, std::string(kind), host.cx);
        });
    entries.set("typescript.projectStatus", [](H& h) {
        HostWindow host = host_window(h);
        send_project_status(host.ostrel, host.cx);
    });
    entries.set("typescript.restart", [](H& h) {
        HostWindow host = host_window(h);
        restart_bundled_typescript(host.ostrel, host.cx);
    });
}

} // namespace app::window
