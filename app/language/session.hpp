// The server session: the connection thread's state while one language server runs. It
// performs the "initialize" handshake, routes the window's messages (documents opened,
// changed, saved and closed; requests with their reply slots), answers and dispatches what
// the server sends, keeps every deadline on one injectable clock, and shuts the server down
// within bounded waits. Nothing here touches the window: results leave through reply slots
// and `LanguageEvent`s.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "app/language/file_operation_filters.hpp"
#include "app/language/host_methods.hpp"
#include "app/language/host_sinks.hpp"
#include "app/language/messages.hpp"
#include "base/channel.hpp"
#include "base/spawn.hpp"
#include "text/rope.hpp"

namespace app::language {

// The folder a connection serves, or one file of it, and whether the folder is trusted.
struct WorkspaceScope {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> single_file;
    bool trusted { true };
    auto operator<=>(const WorkspaceScope&) const = default;
};

// One content change of "textDocument/didChange": incremental with a range, or the whole text.
struct ContentChange {
    std::optional<ProtocolRange> range;
    std::string text;
    bool operator==(const ContentChange&) const = default;
};

// The one change that turns `before` into `after` (common prefix and suffix cut off,
// never splitting a character or a CR LF pair); none for equal texts.
std::optional<ContentChange> content_change_between(const text::Rope& before, const text::Rope& after);

// The same from what the editor's edit log says changed (`change`, in `before`'s offsets,
// its new text in `after`): no text is compared but the changed span.
std::optional<ContentChange> content_change_of(const text::Rope& before, const text::Rope& after, const text::TextChange& change);

// The id of a reply, when it is a non-negative integer.
std::optional<std::uint64_t> reply_id(const Json& message);

// A reply split into its result (null when absent) or its error ("Language server
// request failed" when the error has no text message; the stack, when given, as a cause).
base::Result<Json> take_response_result(const Json& message);

// The answer to one "ostrel/archiveFile" request of a server that serves a tree inside an
// archive or a provider: a result, an error text (answered with -32000), an error that ends the
// session, or nothing now (a worker answers later through the writer it was given).
struct TreeFileAnswer {
    std::optional<Json> result;
    std::optional<std::string> error;
    std::optional<base::Error> end_session;
};
// None for a request that is not answered at all (no id).
using TreeFileHandler = std::function<std::optional<TreeFileAnswer>(const Json& message, const base::Sender<Json>& writer)>;

// Which file operations a server asked to hear of, from its capabilities: written by the
// session after the handshake, read by the window while it chooses whom to tell.
struct FileOperationInterest {
    std::mutex mutex;
    bool create { false };
    bool rename { false };
    bool remove { false };
    // Asked to be asked before a rename ("willRename"), so it may propose import updates.
    bool will_rename { false };
    // The entries each registration names, by its name ("didRename", "willRename", …).
    std::map<std::string, FileOperationRegistration, std::less<>> registrations;
};
// Whether the entry passes the filters of registration `name`; for a did-notification the
// will-registration stands in when only that one was made.
bool file_operation_admits(FileOperationInterest& interest, std::string_view name, std::string_view uri,
    FileOperationEntryKind kind);
// Reads "workspace.fileOperations" of an "initialize" reply's capabilities (the did- or the
// will-form of a kind counts).
void read_file_operation_interest(const Json& capabilities, FileOperationInterest& out);

struct SessionSetup {
    base::Sender<Json> writer;
    base::Receiver<ClientMessage> inbox;
    WorkspaceScope scope;
    Json initialization_options;
    EventSink events;
    LogSink log;
    std::string log_channel;
    std::uint64_t generation { 0 };
    Clock clock { steady_clock() };
    // The server process, for the exit checks of the shutdown (never reaped here).
    base::Child* child { nullptr };
    // Set for a language host: the state its "ostrel/" methods keep for the window.
    std::shared_ptr<HostSharedState> host;
    // Set for a server of a tree that is not a local folder.
    TreeFileHandler tree_files {};
    // A language host's writer as its sinks and the window's later answers hold it.
    std::shared_ptr<HostOutlet> outlet {};
    std::shared_ptr<FileOperationInterest> file_operations {};
};

class ServerSession {
public:
    static constexpr auto request_timeout = std::chrono::seconds(15);
    static constexpr auto change_delay = std::chrono::milliseconds(250);
    static constexpr auto turn = std::chrono::milliseconds(35);
    static constexpr auto shutdown_wait = std::chrono::milliseconds(700);

    explicit ServerSession(SessionSetup setup);

    // Runs to the end: none after a normal stop, else the error that ended the session.
    std::optional<base::Error> run();

private:
    struct PendingChange {
        text::Rope text;
        std::int32_t version { 0 };
        std::uint64_t key { 0 };
        // From the server's text to `text`, while the log told it.
        std::optional<text::TextChange> change {};
    };
    // One document open on the server. Editors of the same file on this connection share
    // it, so the server sees one open and one close however many panes show it.
    struct ServerDocument {
        std::string uri;
        std::string language_id;
        text::Rope text;
        // The editor whose text the server has: a logged change of another editor starts
        // from a text of its own.
        std::uint64_t text_key { 0 };
        std::int32_t server_version { 1 };
        std::map<std::uint64_t, std::int32_t> keys; // editor key → the version that editor last sent
        std::optional<PendingChange> pending;
        std::optional<base::Instant> pull_deadline;
        std::optional<std::uint64_t> pull_in_flight;
        bool waiting_ready { false };
        // A projected document: `text` is the projection the server has, `source` the
        // source text it was made from.
        std::shared_ptr<const DocumentProjector> projector {};
        std::shared_ptr<const ProjectedView> projection {};
        text::Rope source {};
        std::string source_uri {};
    };

    enum class FollowUp : std::uint8_t { None, PrepareRename, CodeActions, SelectionRanges, DocumentSymbols, WorkspaceSymbols };
    struct DocumentRequest {
        base::Instant deadline;
        std::uint64_t key { 0 };
        ReplySender reply;
        FollowUp follow_up { FollowUp::None };
        text::Rope text; // for a prepare-rename
        // For a request on a projected document: its reply is pointed back at the source.
        std::string method {};
        std::shared_ptr<const ProjectedView> projection {};
        std::string server_uri {};
        // A running command of a language host ("ostrel/executeCommand",
        // "ostrel/performCodeAction"): the host may edit its document while it runs.
        bool command { false };
        // For a projected document: the projection revision it was asked at. Its reply is of no
        // use once any projected document opened, changed or closed since.
        std::optional<std::uint64_t> revision {};
    };
    struct PullDiagnostics {
        base::Instant deadline;
        std::string uri;
        std::int32_t server_version { 0 };
    };
    // A will-rename (or a host's prepare) question: its answer goes to `deliver`.
    struct PrepareFileEdits {
        base::Instant deadline;
        std::function<void(Json)> deliver;
        std::function<base::Result<Json>(const Json&)> check;
    };
    // A language host's listeners of a file operation ("ostrel/didRenameFiles" and the like)
    // running: while it is pending, their workspace edits name it.
    struct ImportUpdate {
        base::Instant deadline;
    };
    using PendingRequest = std::variant<DocumentRequest, PullDiagnostics, PrepareFileEdits, ImportUpdate>;

    base::Result<void> initialize();
    base::Result<void> loop();
    base::Result<void> tick();
    base::Result<void> shutdown();

    base::Result<void> route(ClientMessage message);
    base::Result<void> open(message::Open open);
    base::Result<void> change(message::Change change);
    base::Result<void> request(message::RequestForDocument request);
    base::Result<void> prepare_file_operation(message::PrepareFileOperation prepare);
    void finish_prepared_edits(PrepareFileEdits& pending, base::Result<Json> outcome);
    base::Result<void> did_change(const std::string& uri);
    base::Result<void> flush(message::Flush flush);
    // Brings the projected documents' imports on the server up to date.
    base::Result<void> open_projected_imports();
    base::Result<void> close_key(std::uint64_t key);

    base::Result<void> handle_server_message(const Json& message);
    base::Result<void> handle_reply(std::uint64_t id, const Json& message);
    base::Result<void> handle_request(const std::string& method, const Json& message);
    void publish_diagnostics(const Json& params);
    void deliver_diagnostics(ServerDocument& document, std::vector<Diagnostic> diagnostics);

    base::Result<void> write_message(Json message);
    base::Result<void> send_notification(std::string_view method, Json params);
    base::Result<std::uint64_t> send_request(std::string_view method, Json params);
    base::Result<void> send_response(const Json& request, Json result);
    base::Result<void> send_error(const Json& request, int code, std::string text);

    ServerDocument* document_of_key(std::uint64_t key);
    bool interested(bool FileOperationInterest::*kind) const;
    HostMethodTarget host_method_target();
    void log(std::string line, LogLevel level = LogLevel::Memory);
    void emit(LanguageEvent event);

    SessionSetup m_setup;
    std::uint64_t m_next_id { 1 };
    Json m_workspace_folders = Json::array();
    Json m_configuration = Json::object();
    std::optional<EditorProviders> m_providers;
    bool m_prepare_rename { false };
    bool m_pull_diagnostics { false };
    std::map<std::string, ServerDocument> m_documents; // by server-side URI
    std::map<std::uint64_t, std::string> m_uri_of_key;
    std::map<std::uint64_t, PendingRequest> m_pending;
    bool m_stopped { false };
    HostMethodTarget m_host_target;
    HostKeepAlive m_host_keep_alive;
    std::unique_ptr<ProjectedImportDocuments> m_imports;
    std::uint64_t m_projection_revision { 0 };
};

} // namespace app::language
