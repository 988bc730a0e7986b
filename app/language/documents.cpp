/*
 * Keeps a connection's copy of an editor text current and builds the requests that depend on that
 * copy. An edit goes through `sync_text` to `post_text`, which raises the version, drops
 * diagnostics and cached actions, and leaves the newest text in a slot shared with the session.
 * Requests sync first, then send, and carry the version or diagnostics revision of that moment, so
 * a late answer can be told from a current one. Delivered diagnostics take the other path: they
 * are stored per document, merged across an editor's connections and turned into byte ranges for
 * drawing.
 */
#include "app/language/documents.hpp"

#include <algorithm>
#include <numeric>
#include <mutex>
#include <utility>
#include <tuple>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

using text::RopeExt;

std::uint8_t editor_severity_code(std::optional<std::int32_t> severity)
{
    if (!severity)
        return 3;
    switch (*severity) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 0;
    default:
        return 3; // 3, and every value outside the protocol's range, negatives included
    }
}

// ---- SyncedDocument --------------------------------------------------------------------

SyncedDocument::SyncedDocument(std::uint64_t id, std::string uri, text::Rope text, std::string language_id,
    std::shared_ptr<LanguageConnection> connection, Clock clock)
    : m_id(id)
    , m_uri(std::move(uri))
    , m_text(std::move(text))
    , m_language_id(std::move(language_id))
    , m_connection(std::move(connection))
    , m_clock(std::move(clock))
{
}

// The message copies `text`, `uri` and `language_id` because the constructor call below moves them
// away. A failed send returns before `open_documents` is raised, so the count covers only
// documents that `close()` will later subtract. Clearing `idle_deadline` cancels a countdown
// started when the connection last ran out of documents. The constructor is private, which rules
// out `std::make_shared`.
base::Result<std::shared_ptr<SyncedDocument>> SyncedDocument::open(std::uint64_t id, std::string uri, text::Rope text,
    std::string language_id, std::shared_ptr<LanguageConnection> connection, Clock clock, std::shared_ptr<const DocumentProjector> projector)
{
    TRY(connection->send(message::Open { text, uri, language_id, id, std::move(projector) }));
    ++connection->open_documents;
    connection->idle_deadline.reset();
    return std::shared_ptr<SyncedDocument>(
        new SyncedDocument(id, std::move(uri), std::move(text), std::move(language_id), std::move(connection), std::move(clock)));
}

void SyncedDocument::sync_text(const std::shared_ptr<text::TextDocument>& source)
{
    if (m_closed)
        return;
    // Compares ownership, not content: two pointers share an owner when neither sorts before the
    // other. An edit log can only describe the step from the last synced text if it belongs to the
    // same document.
    bool same_source = !m_source.expired() && !m_source.owner_before(source) && !source.owner_before(m_source);
    // Source and version are recorded even when the snapshot turns out unchanged, so the next
    // delta starts from here. If the last sync saw version 7 and this one sees 9, the log is asked
    // for what changed since 7.
    std::uint64_t since = std::exchange(m_source_version, source->version());
    m_source = source;
    if (source->rope().is_same_snapshot(m_text))
        return;
    std::optional<text::TextChange> change;
    if (same_source)
        change = source->merged_changes_since(since);
    post_text(source->rope(), change);
}

void SyncedDocument::sync_text(const text::Rope& text)
{
    // An identical snapshot returns before `m_source` is reset. A request made with the rope that
    // a frame already synced therefore keeps the link to the edit log, and the next keystroke can
    // still go out as a delta.
    if (m_closed || text.is_same_snapshot(m_text))
        return;
    // From here `m_text` no longer stems from the recorded source, so a delta from that source's
    // log would start at the wrong text. Forgetting it makes the next sync from a document go out
    // as a whole text.
    m_source.reset();
    post_text(text, std::nullopt);
}

// Every new text passes through here. Diagnostics are positioned in the old text, so they go along
// with the set whose messages are views into them. Raising the version and the diagnostics
// revision is what makes answers still under way count as outdated.
void SyncedDocument::post_text(const text::Rope& text, std::optional<text::TextChange> change)
{
    ++m_version;
    m_diagnostics.clear();
    m_diagnostic_set.reset();
    invalidate_code_actions();
    m_text = text;
    bool post = false;
    {
        // The slot behind `m_latest` is also held by the message already posted, so text, version
        // and change must be replaced together under its lock; otherwise a reader could pair a new
        // text with an older change.
        std::lock_guard lock(m_latest->mutex);
        m_latest->text = text;
        m_latest->version = m_version;
        if (!change)
            m_latest->whole = true;
        // Once an edit without a known change has set `whole`, later deltas are dropped too, since
        // they would build on a text the reader has not seen. Otherwise deltas pile up into one:
        // an insertion followed by a deletion before the slot is read becomes a single composed
        // change.
        if (m_latest->whole)
            m_latest->change.reset();
        else
            m_latest->change = m_latest->change ? text::compose_changes(*m_latest->change, *change) : *change;
        // `posted` tells whether a message is already under way. With three quick edits the first
        // finds false and posts; the other two find true and only update the slot.
        post = !std::exchange(m_latest->posted, true);
    }
    // The session sends changes 250 ms after the last one: it need not wake for each, and
    // while one message is on its way the newer text only replaces the one it carries.
    if (post)
        (void)m_connection->post(message::Change { m_id, {}, m_version, {}, m_latest });
}

// Also run by the destructor, hence the early return: a second pass would send Close twice and
// take another document off the count. Results of the send are ignored because closing must finish
// even if the connection is gone. When the last document leaves, the idle countdown starts from
// the injected clock.
void SyncedDocument::close()
{
    if (m_closed)
        return;
    m_closed = true;
    (void)m_connection->send(message::Close { m_id });
    if (m_connection->open_documents > 0 && --m_connection->open_documents == 0)
        m_connection->idle_deadline = m_clock() + idle_timeout;
}

// Besides emptying the cache this raises the revision that code-action tickets compare against, so
// any request still out will be answered with "Code actions expired".
void SyncedDocument::invalidate_code_actions()
{
    code_actions.reset();
    ++m_diagnostics_revision;
}

// An empty cached list does not count as a hit, so a range that had no actions is asked about
// again.
bool SyncedDocument::cached_code_actions_for(text::ByteCount start, text::ByteCount end) const
{
    return code_actions && code_actions->start == start && code_actions->end == end && code_actions->items.is_array()
        && !code_actions->items.empty();
}

namespace {

// Editor points to offsets for many points in few rows: each row is found once (one
// descent of the rope) and its columns are counted in the row's own text.
class RowCursor {
public:
    // Only a reference to the rope is kept; it must outlive the cursor.
    explicit RowCursor(const text::Rope& text)
        : m_text(text)
    {
    }

    // Columns count characters, the result counts bytes. In a row "aéb" starting at byte 100,
    // column 2 steps over one byte for "a" and two for "é" and gives 103. A column past the end of
    // the row stops at its last byte, before the line feed. Calls for the same row in succession
    // reuse the loaded line, so start and end of a one-line diagnostic cost one lookup.
    text::ByteCount offset(text::CharPoint point)
    {
        if (!m_row || *m_row != point.row) {
            m_row = point.row;
            m_start = RopeExt::line_start_offset(m_text, point.row);
            m_line.clear();
            for (std::string_view chunk : m_text.chunks({ m_start, m_text.len() })) {
                std::size_t lf = chunk.find('\n');
                m_line.append(chunk.substr(0, lf));
                if (lf != std::string_view::npos)
                    break;
            }
        }
        std::size_t at = 0;
        for (std::uint64_t column = 0; column < point.column.value && at < m_line.size(); ++column) {
            ++at;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are passed over
            // without counting a column.
            while (at < m_line.size() && (static_cast<unsigned char>(m_line[at]) & 0xC0) == 0x80)
                ++at;
        }
        return m_start + text::bytes(at);
    }

private:
    const text::Rope& m_text;
    std::optional<text::RowCount> m_row;
    text::ByteCount m_start;
    std::string m_line;
};

} // namespace

// The list must be in its final place before the set is built, because each entry's message is a
// view into `m_diagnostics`.
void SyncedDocument::set_diagnostics(std::vector<DeliveredDiagnostic> diagnostics)
{
    m_diagnostics = std::move(diagnostics);
    rebuild_diagnostic_set();
}

// Must run after any change to `m_diagnostics`, as the old entries view strings of the old list.
// No diagnostics leaves no set at all instead of an empty one. Each run also invalidates code
// actions, even if the diagnostics came out the same.
void SyncedDocument::rebuild_diagnostic_set()
{
    if (m_diagnostics.empty()) {
        m_diagnostic_set.reset();
    } else {
        std::vector<DiagnosticEntry> set;
        set.reserve(m_diagnostics.size());
        RowCursor rows(m_text);
        for (const auto& delivered : m_diagnostics) {
            DiagnosticEntry entry;
            text::ByteCount start = rows.offset(delivered.start);
            entry.range = { start, rows.offset(delivered.end) };
            entry.severity = editor_severity_code(delivered.diagnostic.severity);
            entry.message = delivered.diagnostic.message;
            if (const auto& code = delivered.diagnostic.code)
                entry.code = std::visit([](const auto& c) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::string>)
                        return c;
                    else
                        return std::to_string(c);
                }, *code);
            set.push_back(std::move(entry));
        }
        m_diagnostic_set = std::move(set);
    }
    invalidate_code_actions();
}

// `supported_code_action` is a list separated by blanks. A piece matches when it is the kind
// itself or a dotted child of it: asking for "quickfix" accepts "quickfix.import" but not
// "quickfixes". The reverse does not hold: an offered "source" does not answer for
// "source.fixAll". Without reported features nothing is supported.
bool SyncedDocument::supports_code_action_kind(std::string_view kind) const
{
    std::string_view offered = features ? std::string_view(features->supported_code_action) : std::string_view();
    while (!offered.empty()) {
        std::size_t blank = offered.find_first_of(" \t\n\r\f\v");
        std::string_view piece = offered.substr(0, blank);
        if (piece == kind || (piece.size() > kind.size() && piece.substr(0, kind.size()) == kind && piece[kind.size()] == '.'))
            return true;
        if (blank == std::string_view::npos)
            break;
        offered.remove_prefix(blank + 1);
    }
    return false;
}

void merge_document_diagnostics(const SyncedDocuments& documents)
{
    if (documents.empty())
        return;
    // Keyed by reference into the documents' own lists: no text is copied to compare.
    auto less = [](const DeliveredDiagnostic* a, const DeliveredDiagnostic* b) {
        // The diagnostic's code is not part of the key: two reports that agree in range, severity,
        // source and message are one, even if their codes differ.
        return std::tie(a->start, a->end, a->diagnostic.severity, a->diagnostic.source, a->diagnostic.message)
            < std::tie(b->start, b->end, b->diagnostic.severity, b->diagnostic.source, b->diagnostic.message);
    };
    if (documents.size() == 1) {
        documents[0]->rebuild_diagnostic_set();
        return;
    }
    // Every entry in document order; among equal ones the first is kept. A stable sort of
    // their indices finds the repeats without a node per entry.
    std::vector<const DeliveredDiagnostic*> all;
    for (const auto& document : documents)
        for (const auto& diagnostic : document->diagnostics())
            all.push_back(&diagnostic);
    // Sorting indices leaves `all` in document order. With lists [x, y] and [x], `all` is x, y, x
    // and the sorted indices are 0, 2, 1; entry 2 equals its neighbour 0 and is marked, leaving x,
    // y. Stability puts the earliest of equal entries first, so that one survives.
    std::vector<std::uint32_t> by_key(all.size());
    std::iota(by_key.begin(), by_key.end(), 0u);
    std::stable_sort(by_key.begin(), by_key.end(), [&](std::uint32_t a, std::uint32_t b) { return less(all[a], all[b]); });
    std::vector<bool> repeated(all.size(), false);
    for (std::size_t i = 1; i < by_key.size(); ++i)
        if (!less(all[by_key[i - 1]], all[by_key[i]]))
            repeated[by_key[i]] = true;
    std::vector<DeliveredDiagnostic> kept;
    kept.reserve(all.size());
    // The first document's own entries move: its list is replaced by the merge.
    auto& own = documents[0]->m_diagnostics;
    // Runs only after all comparisons are done, since moving entries out of `own` empties the
    // strings the key refers to. Entries of other documents are copied, because those documents
    // keep their lists.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (repeated[i])
            continue;
        const auto* diagnostic = all[i];
        if (diagnostic >= own.data() && diagnostic < own.data() + own.size())
            kept.push_back(std::move(own[std::size_t(diagnostic - own.data())]));
        else
            kept.push_back(*diagnostic);
    }
    for (std::size_t i = 1; i < documents.size(); ++i)
        documents[i]->rebuild_diagnostic_set();
    // Comes last because it replaces the list that the first document's pointers in `all` refer
    // to.
    documents[0]->set_diagnostics(std::move(kept));
}

std::string language_status_text(const SyncedDocuments& documents, const std::vector<std::string>& extra_lines)
{
    std::vector<std::string> lines;
    for (const auto& document : documents) {
        const std::string& name = document->connection().label();
        std::size_t count = document->diagnostics().size();
        if (!document->ready)
            lines.push_back(fmt::format("Starting {}\u2026", name));
        else if (count == 0)
            lines.push_back(name);
        else if (count == 1)
            lines.push_back(fmt::format("{} \u00B7 1 diagnostic", name));
        else
            lines.push_back(fmt::format("{} \u00B7 {} diagnostics", name, count));
    }
    lines.insert(lines.end(), extra_lines.begin(), extra_lines.end());
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out += "  |  ";
        out += line;
    }
    return out;
}

// ---- Requests ----------------------------------------------------------------------

std::optional<base::Result<Json>> RequestGate::poll()
{
    auto outcome = m_reply.take();
    if (!outcome)
        return std::nullopt;
    if (auto* error = std::get_if<base::Error>(&*outcome))
        return base::Result<Json>(base::fail(std::move(*error)));
    if (std::holds_alternative<ReplyDisconnected>(*outcome))
        return base::Result<Json>(base::fail("Language server disconnected"));
    // Only a real value is tested for age; errors and a disconnect are reported whatever happened
    // to the document. If the request went out at version 4 and an edit has made it 5, the value
    // is dropped. The weak pointer means a waiting gate does not keep a document open.
    auto document = m_document.lock();
    if (!document || document->closed() || document->version() != m_version)
        return base::Result<Json>(base::fail("Language server result is for a previous revision"));
    return base::Result<Json>(std::move(std::get<Json>(*outcome)));
}

base::Result<PendingReply> send_document_request(SyncedDocument& document, std::string method, Json params)
{
    if (document.closed())
        return base::fail("Editor is closed");
    auto [sender, reply] = reply_slot();
    TRY(document.connection().send(message::RequestForDocument { std::move(method), std::move(params), std::move(sender), document.id() }));
    return std::move(reply);
}

bool SyncedDocument::server_has_command(std::string_view command) const
{
    const auto& state = m_connection->host_state;
    if (!state)
        return false;
    // The program's own commands (colour formats, hierarchies) are the host's, never registered.
    if (command.starts_with("ostrel."))
        return true;
    std::lock_guard lock(state->mutex);
    return state->commands.contains(std::string(command));
}

base::Result<PendingReply> execute_command_request(SyncedDocument& document, const std::shared_ptr<text::TextDocument>& source,
    std::string_view command, Json params)
{
    if (document.closed())
        return base::fail("Editor is closed");
    if (!document.server_has_command(command))
        return base::fail(std::string(command_unavailable));
    // Syncing from the editor document, not from a bare rope, lets its edit log supply the change.
    document.sync_text(source);
    return send_document_request(document, "ostrel/executeCommand", std::move(params));
}

base::Result<RequestGate> document_request(const std::shared_ptr<SyncedDocument>& document, const text::Rope& text,
    std::string method, Json params)
{
    document->sync_text(text);
    // Read after the sync, which may have raised it; the earlier number would make the gate reject
    // its own answer.
    std::int32_t version = document->version();
    PendingReply reply = TRY(send_document_request(*document, std::move(method), std::move(params)));
    return RequestGate(std::move(reply), document, version);
}

Json text_document_position_params(const SyncedDocument& document, const text::Rope& text, text::ByteCount offset)
{
    text::Position position = RopeExt::offset_to_position(text, offset);
    return Json { { "textDocument", { { "uri", document.uri() } } },
        { "position", { { "line", position.row.value }, { "character", position.column.value } } } };
}

// A request that cannot be sent is left out without an error, so the result may be shorter than
// `documents` and its positions do not correspond to theirs.
std::vector<RequestGate> definition_request(const SyncedDocuments& documents, const text::Rope& text, text::ByteCount offset)
{
    std::vector<RequestGate> out;
    for (const auto& document : documents) {
        if (document->features && !document->features->definition)
            continue;
        if (auto gate = document_request(document, text, "textDocument/definition", text_document_position_params(*document, text, offset)))
            out.push_back(std::move(*gate));
    }
    return out;
}

std::vector<CompletionRequest> completion_request(const SyncedDocuments& documents, const text::Rope& text, const Json& params)
{
    std::vector<CompletionRequest> out;
    for (const auto& document : documents) {
        if (document->features && !document->features->completion)
            continue;
        if (auto gate = document_request(document, text, "textDocument/completion", params))
            out.push_back({ std::move(*gate), document->connection().generation(), document->version() });
    }
    return out;
}

namespace {

Json protocol_position(const text::Rope& text, text::ByteCount offset)
{
    text::Position p = RopeExt::offset_to_position(text, offset);
    return Json { { "line", p.row.value }, { "character", p.column.value } };
}

} // namespace

// Goes from character columns through byte offsets to protocol positions, because the units
// differ: after one emoji of four UTF-8 bytes, character column 1 is byte 4 and UTF-16 position 2.
// The computed range overwrites whatever `to_json` wrote.
Json diagnostic_record(const text::Rope& text, const DeliveredDiagnostic& delivered)
{
    auto from = RopeExt::char_point_to_offset(text, delivered.start.row, delivered.start.column);
    auto to = RopeExt::char_point_to_offset(text, delivered.end.row, delivered.end.column);
    Json written = to_json(delivered.diagnostic);
    written["range"] = Json { { "start", protocol_position(text, from) }, { "end", protocol_position(text, to) } };
    return written;
}

std::pair<std::string, Json> formatting_request(const SyncedDocument& document, const text::Rope& text, std::optional<text::ByteRange> range)
{
    Json params = Json::object();
    params["textDocument"] = Json { { "uri", document.uri() } };
    params["options"] = Json { { "tabSize", document.tab_size }, { "insertSpaces", !document.hard_tabs } };
    if (!range)
        return { "textDocument/formatting", std::move(params) };
    params["range"] = Json { { "start", protocol_position(text, range->start) }, { "end", protocol_position(text, range->end) } };
    return { "textDocument/rangeFormatting", std::move(params) };
}

std::optional<std::string> typed_character(std::string_view inserted)
{
    // Tested first so that a line break followed by automatic indentation, such as "\n    ", still
    // counts as typing a newline. Otherwise the first character must fill the whole insertion: "é"
    // passes with two bytes of two, "ab" fails with one of two.
    if (inserted.starts_with("\n") || inserted.starts_with("\r\n"))
        return std::string("\n");
    auto decoded = base::utf8::decode(inserted, 0);
    if (!decoded || decoded->length != inserted.size())
        return std::nullopt;
    return std::string(inserted);
}

std::optional<OnTypeRequest> on_type_formatting_request(const SyncedDocuments& documents, const text::Rope& text,
    text::ByteCount cursor, const std::string& ch)
{
    for (const auto& document : documents) {
        // Unlike definition and completion, a server that has not reported its features is passed
        // over, as its trigger characters are unknown.
        if (!document->features || std::ranges::find(document->features->on_type_triggers, ch) == document->features->on_type_triggers.end())
            continue;
        // Only the first server that formats on the character is asked.
        auto [method, params] = formatting_request(*document, text, std::nullopt);
        params["position"] = protocol_position(text, cursor);
        params["ch"] = ch;
        auto gate = document_request(document, text, "textDocument/onTypeFormatting", std::move(params));
        // A failed send ends the search; later documents are not tried.
        if (!gate)
            return std::nullopt;
        return OnTypeRequest { document, std::move(*gate) };
    }
    return std::nullopt;
}

base::Result<CodeActionRequest> code_action_request(const std::shared_ptr<SyncedDocument>& document, const text::Rope& text,
    text::ByteCount start, text::ByteCount end, std::string_view kind)
{
    // Has to precede the cache check: a new text empties the cache and the diagnostics, so
    // whatever is still there belongs to this text. It also makes the sync inside
    // `document_request` a no-op, which keeps the revision put in the ticket valid.
    document->sync_text(text);
    CodeActionRequest out;
    if (document->cached_code_actions_for(start, end)) {
        out.ready = document->code_actions->items;
        return out;
    }
    // Taking a new request number also stops earlier requests from filling the cache, even when
    // the quickfix case below ends without asking the server.
    out.ticket = { document, document->diagnostics_revision(), ++document->code_action_requests, start, end };
    Json range { { "start", protocol_position(text, start) }, { "end", protocol_position(text, end) } };
    Json params;
    if (document->connection().host_state) {
        params = Json { { "textDocument", { { "uri", document->uri() }, { "version", document->version() } } }, { "range", std::move(range) } };
    } else {
        Json diagnostics = Json::array();
        for (const auto& delivered : document->diagnostics()) {
            auto from = RopeExt::char_point_to_offset(text, delivered.start.row, delivered.start.column);
            auto to = RopeExt::char_point_to_offset(text, delivered.end.row, delivered.end.column);
            // Touching counts as overlap: for a cursor at 10, a diagnostic over 4 to 10 is
            // included and one starting at 11 is not.
            if (from > end || to < start)
                continue;
            diagnostics.push_back(diagnostic_record(text, delivered));
        }
        if (kind == "quickfix" && diagnostics.empty()) {
            out.ready = Json::array();
            return out;
        }
        params = Json { { "textDocument", { { "uri", document->uri() } } }, { "range", std::move(range) },
            { "context", { { "only", Json::array({ std::string(kind) }) }, { "diagnostics", std::move(diagnostics) } } } };
    }
    out.gate = TRY(document_request(document, text, "textDocument/codeAction", std::move(params)));
    return out;
}

// Age is checked before the reply is opened, so an outdated request reports expiry even if the
// server answered with an error. A null answer becomes an empty list. An answer that is not the
// newest is still returned to its caller but leaves the cache alone, so it cannot overwrite a
// later range's actions.
base::Result<Json> check_code_action_reply(const CodeActionTicket& ticket, base::Result<Json> reply)
{
    auto document = ticket.document.lock();
    if (!document || document->closed())
        return base::fail("Editor is closed");
    if (document->diagnostics_revision() != ticket.revision)
        return base::fail("Code actions expired");
    Json actions = TRY(std::move(reply));
    if (actions.is_null())
        actions = Json::array();
    if (document->code_action_requests == ticket.request)
        document->code_actions = CodeActionCache { actions, ticket.start, ticket.end };
    return actions;
}

} // namespace app::language
