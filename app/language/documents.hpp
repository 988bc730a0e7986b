// The window's side of the documents open on language connections: `SyncedDocument` (what
// the server was last told, what it reported, the cached code actions), the requests made
// about a document, and the gate that lets an answer through only while the document
// still has the text it was asked about. Window thread only; no call here waits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/connection.hpp"
#include "app/language/messages.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::language {

// One diagnostic as the editor draws it: byte offsets into the synced text, the editor's
// severity code (0 hint, 1 error, 2 warning, 3 information), its code as text. The message
// is a view of the document's own diagnostic, valid until the document's list changes.
struct DiagnosticEntry {
    text::ByteRange range;
    std::uint8_t severity { 3 };
    std::string_view message;
    std::optional<std::string> code;
    bool operator==(const DiagnosticEntry&) const = default;
};

// The editor's code of a protocol severity; anything outside 1 to 4 (none, 0, negative,
// above 4) counts as information.
std::uint8_t editor_severity_code(std::optional<std::int32_t> severity);

struct CodeActionCache {
    Json items;
    text::ByteCount start;
    text::ByteCount end;
};

class SyncedDocument;
using SyncedDocuments = std::vector<std::shared_ptr<SyncedDocument>>;
void merge_document_diagnostics(const SyncedDocuments& documents);

class SyncedDocument {
public:
    // Opens the document on the connection: "Language server is unavailable" when its
    // thread is gone.
    // With a projector the server sees the document as its projection.
    static base::Result<std::shared_ptr<SyncedDocument>> open(std::uint64_t id, std::string uri, text::Rope text,
        std::string language_id, std::shared_ptr<LanguageConnection> connection, Clock clock = steady_clock(),
        std::shared_ptr<const DocumentProjector> projector = nullptr);
    ~SyncedDocument() { close(); }
    SyncedDocument(const SyncedDocument&) = delete;
    SyncedDocument& operator=(const SyncedDocument&) = delete;

    // Tells the server of the editor's changed text; nothing for the snapshot it already
    // has. Runs every frame, so the test is O(1); what changed comes from the document's
    // edit log, so a keystroke costs the same in any size of text.
    void sync_text(const std::shared_ptr<text::TextDocument>& source);
    // The same for a text without its log: the session compares it with the last one.
    void sync_text(const text::Rope& text);
    // Once; also when the last holder lets go.
    void close();

    // The latest diagnostics a connection delivered; the editor's set follows with the
    // merge of the editor's documents.
    void store_diagnostics(std::vector<DeliveredDiagnostic> diagnostics) { m_diagnostics = std::move(diagnostics); }
    // Replaces the list and builds the editor's set from it.
    void set_diagnostics(std::vector<DeliveredDiagnostic> diagnostics);
    void invalidate_code_actions();
    // Whether the cache holds actions for exactly this range.
    bool cached_code_actions_for(text::ByteCount start, text::ByteCount end) const;
    bool supports_code_action_kind(std::string_view kind) const;
    // Whether the connection offers `command` now: a language host's current command set, in
    // which the program's own "ostrel." commands always are; a language server offers none.
    bool server_has_command(std::string_view command) const;

    const std::string& uri() const { return m_uri; }
    const std::string& language_id() const { return m_language_id; }
    std::uint64_t id() const { return m_id; }
    LanguageConnection& connection() const { return *m_connection; }
    const text::Rope& text() const { return m_text; }
    std::int32_t version() const { return m_version; }
    bool closed() const { return m_closed; }
    const std::vector<DeliveredDiagnostic>& diagnostics() const { return m_diagnostics; }
    const std::optional<std::vector<DiagnosticEntry>>& diagnostic_set() const { return m_diagnostic_set; }
    std::uint64_t diagnostics_revision() const { return m_diagnostics_revision; }

    // What the server offers; none until it reported (hover, definition and completion
    // count as offered then).
    std::optional<EditorProviders> features;
    bool ready { false };
    std::uint32_t tab_size { 2 };
    bool hard_tabs { false };
    std::optional<CodeActionCache> code_actions;
    std::uint64_t code_action_requests { 0 };

private:
    friend void merge_document_diagnostics(const SyncedDocuments& documents);
    void rebuild_diagnostic_set();
    void post_text(const text::Rope& text, std::optional<text::TextChange> change);
    SyncedDocument(std::uint64_t id, std::string uri, text::Rope text, std::string language_id,
        std::shared_ptr<LanguageConnection> connection, Clock clock);

    std::uint64_t m_id;
    std::string m_uri;
    text::Rope m_text;
    std::string m_language_id;
    std::shared_ptr<LanguageConnection> m_connection;
    std::shared_ptr<message::LatestText> m_latest = std::make_shared<message::LatestText>();
    // The editor document the text came from, and its version then.
    std::weak_ptr<const text::TextDocument> m_source;
    std::uint64_t m_source_version { 0 };
    Clock m_clock;
    std::int32_t m_version { 1 };
    bool m_closed { false };
    std::vector<DeliveredDiagnostic> m_diagnostics;
    std::optional<std::vector<DiagnosticEntry>> m_diagnostic_set;
    std::uint64_t m_diagnostics_revision { 0 };
};

// One set for an editor served by several connections: the first document shows every
// connection's diagnostics once, the others their own (declared above).

// "TypeScript · 2 diagnostics  |  …": the status line of an editor's connections.
std::string language_status_text(const SyncedDocuments& documents, const std::vector<std::string>& extra_lines);

// ---- Requests ----------------------------------------------------------------------

// Waits, without blocking, for one answer and lets it through only while the document
// is open at the version it was asked at.
class RequestGate {
public:
    RequestGate(PendingReply reply, std::weak_ptr<SyncedDocument> document, std::int32_t version)
        : m_reply(std::move(reply))
        , m_document(std::move(document))
        , m_version(version)
    {
    }
    // None while the answer is out; then the value, the server's error, "Language server
    // disconnected" or "Language server result is for a previous revision".
    std::optional<base::Result<Json>> poll();
    void set_wake(std::function<void()> wake) { m_reply.set_wake(std::move(wake)); }

private:
    PendingReply m_reply;
    std::weak_ptr<SyncedDocument> m_document;
    std::int32_t m_version;
};

// Sends one request without syncing: "Editor is closed", "Language server is unavailable".
base::Result<PendingReply> send_document_request(SyncedDocument& document, std::string method, Json params);
inline constexpr std::string_view command_unavailable = "Command is no longer available";
// "ostrel/executeCommand" with `params`, after the server's copy of the text is brought up
// to date; "Command is no longer available", sending nothing (not even the text), when the
// connection no longer offers `command`.
base::Result<PendingReply> execute_command_request(SyncedDocument& document, const std::shared_ptr<text::TextDocument>& source,
    std::string_view command, Json params);
// Syncs the text, then sends; the gate holds the version after the sync.
base::Result<RequestGate> document_request(const std::shared_ptr<SyncedDocument>& document, const text::Rope& text,
    std::string method, Json params);

Json text_document_position_params(const SyncedDocument& document, const text::Rope& text, text::ByteCount offset);

// One gate per document that offers definitions (or has not said).
std::vector<RequestGate> definition_request(const SyncedDocuments& documents, const text::Rope& text, text::ByteCount offset);
// One gate per document that offers completion (or has not said), with its connection.
struct CompletionRequest {
    RequestGate gate;
    std::uint64_t connection { 0 };
    std::int32_t version { 0 };
};
std::vector<CompletionRequest> completion_request(const SyncedDocuments& documents, const text::Rope& text, const Json& params);

// A delivered diagnostic as a protocol record, its range taken from where it stands in `text`
// now (UTF-16 positions).
Json diagnostic_record(const text::Rope& text, const DeliveredDiagnostic& delivered);

// Formatting of the whole text or of a byte range, with the editor's indentation.
std::pair<std::string, Json> formatting_request(const SyncedDocument& document, const text::Rope& text,
    std::optional<text::ByteRange> range);

// The character an insertion types, for on-type formatting: a newline when the insertion
// begins with one, the character when it is exactly one, else none (a paste).
std::optional<std::string> typed_character(std::string_view inserted);
// "textDocument/onTypeFormatting" at the cursor, asked of the first document whose server
// formats on `ch`; none when no server does.
struct OnTypeRequest {
    std::shared_ptr<SyncedDocument> document;
    RequestGate gate;
};
std::optional<OnTypeRequest> on_type_formatting_request(const SyncedDocuments& documents, const text::Rope& text,
    text::ByteCount cursor, const std::string& ch);

// What a code-action request captured, for checking its answer.
struct CodeActionTicket {
    std::weak_ptr<SyncedDocument> document;
    std::uint64_t revision { 0 };
    std::uint64_t request { 0 };
    text::ByteCount start;
    text::ByteCount end;
};
struct CodeActionRequest {
    // The cached list, or an empty one when nothing was worth asking; else the gate.
    std::optional<Json> ready;
    std::optional<RequestGate> gate;
    CodeActionTicket ticket;
};
// Code actions of the byte range (start, end) of `kind`: the cached list when it is for
// exactly this range; none asked of a server for "quickfix" when no diagnostic overlaps
// the range (ends inclusive); else the request, with the overlapping diagnostics.
base::Result<CodeActionRequest> code_action_request(const std::shared_ptr<SyncedDocument>& document, const text::Rope& text,
    text::ByteCount start, text::ByteCount end, std::string_view kind = "quickfix");
// The answer of a code-action request: "Editor is closed" when the document went, "Code
// actions expired" when its text or diagnostics changed meanwhile; the newest request's
// answer fills the cache.
base::Result<Json> check_code_action_reply(const CodeActionTicket& ticket, base::Result<Json> reply);

} // namespace app::language
