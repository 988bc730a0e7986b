// What travels between the window and a language connection: the messages of the
// connection's channel (`ClientMessage`), the one-slot reply of a request (`PendingReply`),
// the events a session hands to its window (`LanguageEvent`) and the feature set a server
// offers (`EditorProviders`). Shared by the session, the connection and the window side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/hosts/host_events.hpp"
#include "app/hosts/host_records.hpp"
#include "app/language/document_projector.hpp"
#include "app/language/edit_records.hpp"
#include "app/language/framing.hpp"
#include "app/language/host_sinks.hpp"
#include "app/language/records.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "text/rope.hpp"
#include "text/text_document.hpp"
#include "text/units.hpp"

namespace app::language {

// Every deadline of the client reads this clock, so that tests of the 15 s and 30 s rules
// move it instead of waiting.
using Clock = std::function<base::Instant()>;
Clock steady_clock();

// ---- The reply slot of one request ---------------------------------------------------

struct ReplyDisconnected {
    bool operator==(const ReplyDisconnected&) const = default;
};
// A result, the server's (or the session's) error, or the session gone without answering.
using ReplyOutcome = std::variant<Json, base::Error, ReplyDisconnected>;

namespace detail {
struct ReplySlot {
    std::mutex mutex;
    std::optional<ReplyOutcome> outcome;
    bool sender_alive { true };
    bool receiver_alive { true };
    std::function<void()> wake;
};
} // namespace detail

// The session's end: stores one outcome. Dropped unanswered, the waiter learns that the
// session is gone.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot)
        : m_slot(std::move(slot))
    {
    }
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { close(); }

    void send(ReplyOutcome outcome);
    // True once the waiter let its end go: nobody reads the answer any more.
    bool abandoned() const;

private:
    void close();
    std::shared_ptr<detail::ReplySlot> m_slot;
};

// The window's end. Reading never blocks; `set_wake` lets a frame loop learn of an answer.
class PendingReply {
public:
    explicit PendingReply(std::shared_ptr<detail::ReplySlot> slot)
        : m_slot(std::move(slot))
    {
    }
    PendingReply(PendingReply&&) noexcept = default;
    PendingReply& operator=(PendingReply&&) noexcept;
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { abandon(); }

    // None while the answer is still out.
    std::optional<ReplyOutcome> take();
    void set_wake(std::function<void()> wake);

private:
    void abandon();
    std::shared_ptr<detail::ReplySlot> m_slot;
};

std::pair<ReplySender, PendingReply> reply_slot();

// ---- Messages of a connection's channel ----------------------------------------------

namespace message {
// A folder's workspace settings changed: a language host is told, other servers ignore it.
struct HostConfiguration {
    Json settings;
};
struct WorkspaceConfiguration {
    Json settings;
};
struct FileChanged {
    std::string path;
};
struct FileRenamed {
    std::string old_uri;
    std::string new_uri;
};
// Files the panels created or deleted, by URI.
struct FilesCreated {
    std::vector<std::string> uris;
};
struct FilesDeleted {
    std::vector<std::string> uris;
};
// The archive a TypeScript server of a tree reads changed on disk: its remembered answers go.
struct ArchiveChanged {
    std::string uri;
};
struct Open {
    text::Rope text;
    std::string uri;
    std::string language_id;
    std::uint64_t key { 0 };
    // Set for a document the server sees as its projection.
    std::shared_ptr<const DocumentProjector> projector {};
};
// The newest text of a document, replaced in place while a change is on its way to the
// session: fast typing posts one message per turn of the session instead of one per
// keystroke, and the snapshots it replaces are released on the window's thread.
// The slot also gathers what changed since the session last took it, as one change from the
// editor's edit log; `whole` when some text came without one (the session then compares).
struct LatestText {
    std::mutex mutex;
    text::Rope text;
    std::int32_t version { 0 };
    std::optional<text::TextChange> change;
    bool whole { false };
    bool posted { false };
};
struct Change {
    std::uint64_t key { 0 };
    text::Rope text;
    std::int32_t version { 0 };
    // What changed since this editor's previous text, when its edit log told.
    std::optional<text::TextChange> change {};
    // When set, the text and version are read from here as the session takes the message.
    std::shared_ptr<LatestText> latest {};
};
// Sends the waiting changes of the editors at `keys` now, then gives `deliver` the
// {uri, version, text} the server has of each of their documents, once per document. The
// versions are the session's own count: an editor's runs ahead once several of its changes
// went to the server as one.
struct Flush {
    std::vector<std::uint64_t> keys;
    std::function<void(Json)> deliver {};
};
struct Save {
    std::uint64_t key { 0 };
};
struct Close {
    std::uint64_t key { 0 };
};
struct RequestForDocument {
    std::string method;
    Json params;
    ReplySender reply;
    std::uint64_t key { 0 };
};
// Asks which text edits should go with files about to be renamed (or created or deleted): a
// language host runs its extensions' will-participants ("ostrel/prepareRename" and the like),
// a server that asked for it is sent "workspace/willRenameFiles". `deliver` gets the answer
// once, as a non-empty array of {uri, digest, edits} items; it is let go when the answer is
// in, failed or timed out, so whoever waits on what it holds learns that nothing more comes.
struct PrepareFileOperation {
    std::string method;
    Json files;
    std::function<void(Json)> deliver;
    // Turns a server's workspace edit into those items, against the open documents as they
    // were when the question was sent (a language host answers with items already).
    std::function<base::Result<Json>(const Json&)> check;
};
// A language host's extension is asked for something without a document: to restore a
// webview panel of the last session, to take a URI the system handed the program, or to
// activate. The host activates the extension first; the params go as they are.
struct RestoreWebviewPanel {
    Json params;
};
struct UriCallback {
    Json params;
};
struct ActivateHost { };
// The palette's "View: …" of a view the host's extension contributes: activated first.
struct OpenView {
    std::string view;
};
// Sent by the reader thread.
struct ServerMessage {
    Json message;
};
struct ServerClosed {
    std::string reason;
};
struct Stop { };
} // namespace message

using ClientMessage = std::variant<message::HostConfiguration, message::WorkspaceConfiguration, message::FileChanged, message::FileRenamed,
    message::Open, message::OpenView, message::Change, message::Flush, message::Save, message::Close, message::RequestForDocument,
    message::ServerMessage, message::ServerClosed, message::Stop, message::FilesCreated, message::FilesDeleted, message::ArchiveChanged,
    message::PrepareFileOperation, message::RestoreWebviewPanel, message::UriCallback, message::ActivateHost>;

// ---- What a server offers --------------------------------------------------------------

enum class SemanticTokensMode : std::uint8_t { None, Full, Range };

struct EditorProviders {
    bool hover { false };
    bool definition { false };
    bool inline_completion { false };
    bool completion { false };
    bool completion_resolve { false };
    std::vector<std::string> completion_triggers;
    std::string supported_code_action; // kinds joined by single spaces
    SemanticTokensMode semantic_tokens { SemanticTokensMode::None };
    Json semantic_legend;
    std::uint64_t semantic_generation { 0 };
    std::uint64_t inlay_generation { 0 };
    std::uint64_t editing_generation { 0 };
    bool inlay_hints { false };
    bool signature_help { false };
    std::vector<std::string> signature_triggers;
    std::vector<std::string> signature_retriggers;
    bool document_symbols { false };
    bool workspace_symbols { false };
    bool references { false };
    bool implementation { false };
    bool declaration { false };
    bool type_definition { false };
    bool rename { false };
    std::vector<std::string> on_type_triggers;
    bool linked_editing { false };
    bool selection_ranges { false };
    bool formatting { false };
    bool range_formatting { false };
    // Reported by a language host only: its extensions take part in saves ("ostrel/willSave").
    bool will_save { false };
    // Reported by a language host only: what its own commands ("ostrel/executeCommand") serve.
    bool document_colors { false };
    bool call_hierarchy { false };
    bool type_hierarchy { false };
    // The language configuration the language host reports for the document (brackets,
    // pairs, indentation rules, comments); null when it has none.
    Json language_configuration;
    bool operator==(const EditorProviders&) const = default;
};

// The feature set of a language server, from its "initialize" reply's capabilities.
EditorProviders providers_from_capabilities(const Json& capabilities);
// True for a member that is true or an object.
bool is_capability_enabled(const Json& capabilities, std::string_view member);

// ---- Events for the window -----------------------------------------------------------

// A diagnostic as the window shows it: its range clamped to the document and in editor
// points (columns in characters) of the text the server had.
struct DeliveredDiagnostic {
    Diagnostic diagnostic;
    text::CharPoint start;
    text::CharPoint end;
    bool operator==(const DeliveredDiagnostic&) const = default;
};

// A language host's view of a text it made ("ostrel/showVirtualDocument").
struct VirtualDocument {
    std::string uri;
    std::string name;
    std::string text;
    std::int64_t column { -1 }; // -1 the active column, -2 beside it
    bool preview { false };
    bool preserve_focus { false };
    std::optional<ProtocolRange> selection;
    std::uint64_t view { 0 };
    std::string source; // the URI of the editor document that asked
};

namespace event {
struct ProvidersChanged {
    std::uint64_t generation { 0 };
    std::uint64_t key { 0 };
    EditorProviders providers;
};
struct DocumentReady {
    std::uint64_t generation { 0 };
    std::uint64_t key { 0 };
};
struct Diagnostics {
    std::uint64_t generation { 0 };
    std::uint64_t key { 0 };
    std::int32_t version { 0 };
    std::vector<DeliveredDiagnostic> diagnostics;
};
// The connection ended with an error: "{server name}: {error}".
struct Failed {
    std::uint64_t generation { 0 };
    std::string message;
    // False when no server process ever ran: its launch (such as finding a runtime) or its
    // spawn failed.
    bool started { true };
};
// The window's answer to a host's request, written later with the request's id.
struct HostAnswer {
    std::shared_ptr<HostOutlet> outlet;
    Json id;
    void send(Json result) const;
};
// A language host's edit of an open editor ("ostrel/editorEdit") during one of its commands,
// in UTF-16 positions: applied only to the active editor of that document while it still has
// `version`, and the host hears whether it was.
struct EditorEdit {
    std::uint64_t generation { 0 };
    std::uint64_t key { 0 };
    std::int32_t version { 0 };
    std::vector<Edit> edits;
    HostAnswer answer;
};
// A language host's workspace edit ("ostrel/workspaceEdit"): the file list (`WorkspaceChange`
// entries, already read once) made during one of its commands, on that command's document at
// `version`, or while its rename participants run for the pending import update `rename`. The
// window applies it and answers the {uri, version, text} of every open document of the host
// it changed, or {"error": …} when it refused.
struct WorkspaceEdit {
    std::uint64_t generation { 0 };
    Json files;
    std::optional<std::uint64_t> rename;
    std::uint64_t key { 0 };
    std::int32_t version { 0 };
    HostAnswer answer;
};

// A window event of the host ("ostrel/window"), its kind already checked.
struct HostWindow {
    std::uint64_t generation { 0 };
    Json event;
};
// A message with its buttons; the index of the chosen one (none: dismissed) goes back
// through `choice`, and dropping it unanswered counts as dismissed.
struct ShowMessage {
    std::uint64_t generation { 0 };
    hosts::MessageRequest request;
    std::string log_channel;
    base::Sender<std::optional<std::uint32_t>> choice;
};
// A quick input of the host; its events go back through `sink` while the host lives.
struct Prompt {
    std::uint64_t generation { 0 };
    hosts::QuickInputRequest request;
    std::weak_ptr<HostMessageSink> sink;
};
// A message of the host's file-system bridge; answers go back through `sink` while the
// host lives.
struct FileSystemMessage {
    Json params;
    std::weak_ptr<HostMessageSink> sink;
};
// The tab that shows the document owns `handle`; the view column used is the answer.
struct ShowVirtualDocument {
    std::uint64_t generation { 0 };
    HostAnswer answer;
    VirtualDocument document;
    std::uint64_t key { 0 };
    std::shared_ptr<VirtualDocumentHandle> handle;
};
struct VirtualDocumentChanged {
    std::uint64_t generation { 0 };
    std::uint64_t view { 0 };
    std::string text;
};
// Context keys or the offered commands changed: the window reads the shared state again.
struct SharedStateChanged {
    std::uint64_t generation { 0 };
};
// A progress task of the host, shown while it runs: its reports come through `reports`,
// which closes when the task ends or the host does; `cancel`, there only for a notification
// that may be cancelled, asks the host to cancel it.
struct ProgressReport {
    std::optional<std::string> message;
    std::optional<double> percent;
};
struct Progress {
    std::uint64_t generation { 0 };
    std::uint64_t id { 0 };
    std::string title;
    bool notification { false };
    std::shared_ptr<base::Receiver<ProgressReport>> reports;
    std::function<void()> cancel;
};
} // namespace event

using LanguageEvent = std::variant<event::ProvidersChanged, event::DocumentReady, event::Diagnostics, event::Failed, event::HostWindow,
    event::ShowMessage, event::Prompt, event::FileSystemMessage, event::ShowVirtualDocument, event::VirtualDocumentChanged,
    event::SharedStateChanged, event::EditorEdit, event::WorkspaceEdit, event::Progress>;
// Called on the connection thread; must hand the event on without blocking.
using EventSink = std::function<void(LanguageEvent)>;

// ---- Logging -----------------------------------------------------------------------

enum class LogLevel : std::uint8_t { Memory, File };
// One line of a connection's log; `File` lines go to the log file as well as the ring.
using LogSink = std::function<void(const std::string& channel, const std::string& line, LogLevel level)>;

// Text a server wrote, made safe for one log line: line breaks and other control
// characters become escapes, so a server cannot forge lines of its own.
std::string escape_log_text(std::string_view text);

} // namespace app::language
