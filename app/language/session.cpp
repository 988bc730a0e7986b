/*
 * Runs one language server connection over JSON-RPC: it turns messages from the window into
 * protocol requests and notifications, and the server's messages into replies and events. run()
 * makes the handshake in initialize(), then loop() takes one message at a time from the inbox,
 * hands it to route() and calls tick() for the timed work. Text changes are stored by change() and
 * go out later through did_change(), which must come before a request that depends on the text.
 * Requests waiting for an answer sit in m_pending under their id until handle_reply() or the
 * timeout in tick() takes them out. m_uri_of_key leads from an editor's key to its entry in
 * m_documents, and several keys may share one entry. An error returned from a handler ends the
 * session.
 */
#include "app/language/session.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <set>
#include <unistd.h>

#include <fmt/format.h>

#include "app/language/configuration_reply.hpp"
#include "app/language/feature_records.hpp"
#include "app/language/symbol_rows.hpp"
#include "base/file_uri.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::language {

using text::ByteCount;
using text::RopeExt;

// ---- Free helpers --------------------------------------------------------------------

namespace {

// The result describes a place in the given text, so the same offset must not be converted with
// one rope and used with another.
ProtocolPosition protocol_position(const text::Rope& text, ByteCount offset)
{
    text::Position position = RopeExt::offset_to_position(text, offset);
    return { std::uint32_t(position.row.value), std::uint32_t(position.column.value) };
}

// Returns a pointer into the object, so it lasts only as long as the object stays alive and
// unchanged. A value that is not an object gives null as well, which lets callers look inside a
// member without checking its type first.
const Json* find_member(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A missing member and one of another type both come back as an empty string, so a caller cannot
// tell them apart from a member that is really empty.
std::string string_member(const Json& object, std::string_view name)
{
    const Json* value = find_member(object, name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

} // namespace

// Finds the smallest changed span by cutting off the common start and the common end, then widens
// it so that it splits no character and no CR LF pair. Equal texts give no change. Example: "abcd"
// to "abXcd" has prefix 2 and suffix 2, so old_end is 2 and new_end is 2 + 5 - 4 = 3: an insert of
// "X" at offset 2.
std::optional<ContentChange> content_change_between(const text::Rope& before, const text::Rope& after)
{
    // Chunk by chunk would be faster; a flat copy keeps this short and is what the
    // session thread can afford at 250 ms intervals.
    const std::string old_text = before.to_string();
    const std::string new_text = after.to_string();
    std::size_t prefix = 0;
    std::size_t common = std::min(old_text.size(), new_text.size());
    while (prefix < common && old_text[prefix] == new_text[prefix])
        ++prefix;
    if (prefix == old_text.size() && prefix == new_text.size())
        return std::nullopt;
    // The prefix is counted in bytes and can stop inside a character: C3 A9 against C3 A8 agree on
    // one byte, so prefix is 1 and start goes back to 0. The bytes before the prefix are equal, so
    // the boundary holds in both texts.
    std::size_t start = before.floor_char_boundary(ByteCount(prefix)).value;
    auto between_cr_lf = [](const std::string& s, std::size_t at) { return at > 0 && at < s.size() && s[at - 1] == '\r' && s[at] == '\n'; };
    // A position between CR and LF cannot be named as a line and character, so the CR joins the
    // change. It lies in the common prefix, which is why one step back is right for both texts.
    if (between_cr_lf(old_text, start) || between_cr_lf(new_text, start))
        --start;
    std::size_t suffix = 0;
    // Limits the suffix to what lies behind start, so the two common parts cannot overlap.
    // Example: "aa" to "aaa" has prefix 2 and room 0; without the limit the suffix would count the
    // same letters again and the end would come before the start.
    std::size_t suffix_room = std::min(old_text.size(), new_text.size()) - start;
    while (suffix < suffix_room && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix])
        ++suffix;
    // The suffix can also begin inside a character. C3 A9 against C4 A9 share their last byte, so
    // the end would be 1 and is moved up to 2, giving the whole character to the change.
    std::size_t old_end = before.ceil_char_boundary(ByteCount(old_text.size() - suffix)).value;
    // Keeps the tail behind new_end as long as the tail behind old_end. The addition comes first
    // because the sizes are unsigned and new minus old alone would wrap when text was removed.
    std::size_t new_end = old_end + new_text.size() - old_text.size();
    // The LF at the end belongs to the common suffix, so both texts have it and both ends can move
    // over it by one.
    if (between_cr_lf(old_text, old_end) || between_cr_lf(new_text, new_end)) {
        ++old_end;
        ++new_end;
    }
    ContentChange change;
    // Both ends are measured in the old text, since the protocol applies the range to the document
    // as it was before the change.
    change.range = ProtocolRange { protocol_position(before, ByteCount(start)), protocol_position(before, ByteCount(old_end)) };
    change.text = new_text.substr(start, new_end - start);
    return change;
}

// Builds the protocol change from an edit that is already known, without comparing the whole
// texts. The edit must lead exactly from before to after: the range is taken from one and the new
// text from the other. Example: old range 3 to 5 with new_len 4 replaces those two bytes by bytes
// 3 to 7 of after.
std::optional<ContentChange> content_change_of(const text::Rope& before, const text::Rope& after, const text::TextChange& change)
{
    ByteCount start = change.old_range.start;
    ByteCount old_end = change.old_range.end;
    ByteCount new_end = start + change.new_len;
    // A CR LF pair is never split: the text before the span is the same in both, and so is
    // the text after it.
    if (RopeExt::splits_crlf(before, start))
        start = start - ByteCount(1);
    // Both ends move together, because the LF that joins the replaced span must also be in the
    // text put in its place; otherwise the change would delete it.
    if (RopeExt::splits_crlf(before, old_end)) {
        old_end = old_end + ByteCount(1);
        new_end = new_end + ByteCount(1);
    }
    ContentChange out;
    out.text = after.to_string({ start, new_end });
    // An edit that puts back the same text is no change, so did_change() sends nothing and spends
    // no version on it. Lengths are compared first, so the old span is copied out only when it
    // could match.
    if (old_end - start == new_end - start && before.to_string({ start, old_end }) == out.text)
        return std::nullopt;
    out.range = ProtocolRange { protocol_position(before, start), protocol_position(before, old_end) };
    return out;
}

// Reads the id of a message as one of this session's own, which are unsigned counters. A string, a
// negative number or a missing id gives none, so such a message cannot be matched to a waiting
// request.
std::optional<std::uint64_t> reply_id(const Json& message)
{
    const Json* id = find_member(message, "id");
    if (!id)
        return std::nullopt;
    if (id->is_number_unsigned())
        return id->get<std::uint64_t>();
    // A value held as a signed number is accepted too when it is not negative, so 5 matches id 5
    // whichever way the JSON library stored it.
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
        return std::uint64_t(id->get<std::int64_t>());
    return std::nullopt;
}

// Splits a response into its result or an error. A response with neither member counts as a null
// result, which the callers treat as an answer with nothing in it.
base::Result<Json> take_response_result(const Json& message)
{
    if (const Json* error = find_member(message, "error")) {
        const Json* text = find_member(*error, "message");
        base::Error failure(text && text->is_string() ? text->get<std::string>() : "Language server request failed");
        // Some servers put a stack under data. It then becomes the inner error with the short
        // message as its context, so a log of the whole chain shows both.
        if (const Json* data = find_member(*error, "data")) {
            std::string stack = string_member(*data, "stack");
            if (!stack.empty())
                failure = base::Error(stack).context(failure.message());
        }
        return base::fail(std::move(failure));
    }
    const Json* result = find_member(message, "result");
    return result ? *result : Json(nullptr);
}

// ---- The session ---------------------------------------------------------------------

ServerSession::ServerSession(SessionSetup setup)
    : m_setup(std::move(setup))
{
    // The target is built once and holds callbacks that capture this session, so the session must
    // stay at its address for as long as the target is used.
    if (m_setup.host)
        m_host_target = host_method_target();
}

// Gathers what handle_host_method() needs from the session: fixed values from the setup and
// callbacks that read the live maps when they are called. Since the callbacks touch m_documents
// and m_pending without a lock, they belong on the thread that runs the session.
HostMethodTarget ServerSession::host_method_target()
{
    HostMethodTarget target;
    target.generation = m_setup.generation;
    target.shared = m_setup.host.get();
    target.keep_alive = &m_host_keep_alive;
    // Gives the keys of the editors that show the document, so one message about a URI can reach
    // several of them. An unknown URI gives an empty list.
    target.keys_of_uri = [this](const std::string& uri) {
        std::vector<std::uint64_t> keys;
        if (auto it = m_documents.find(uri); it != m_documents.end()) {
            for (const auto& [key, version] : it->second.keys)
                keys.push_back(key);
        }
        return keys;
    };
    // Tells whether this call made the document ready. A second announcement, or one for a
    // document that is closed, returns false, so the caller can avoid reporting readiness twice.
    target.mark_ready = [this](const std::string& uri) {
        auto it = m_documents.find(uri);
        if (it == m_documents.end() || !it->second.waiting_ready)
            return false;
        it->second.waiting_ready = false;
        return true;
    };
    target.emit = [this](LanguageEvent event) { emit(std::move(event)); };
    target.respond = [this](const Json& request, Json result) { return send_response(request, std::move(result)); };
    // A single file has no workspace folder, and with tree_files set the folder is not handed to
    // the host either; the target's field keeps its default.
    if (!m_setup.scope.single_file && !m_setup.tree_files)
        target.workspace_folder = m_setup.scope.folder;
    const Json& options = m_setup.initialization_options;
    if (const Json* fallback = options.is_object() ? find_member(options, "workspaceFallback") : nullptr; fallback && fallback->is_object())
        target.workspace_fallback = *fallback;
    const Json* excluded = options.is_object() ? find_member(options, "excludedWorkspaceKeys") : nullptr;
    // The list is taken whole or not at all: one entry that is not a string leaves
    // excluded_workspace_keys empty, and get<std::string>() below relies on that check.
    if (excluded && excluded->is_array() && std::all_of(excluded->begin(), excluded->end(), [](const Json& key) { return key.is_string(); }))
        for (const auto& key : *excluded)
            target.excluded_workspace_keys.push_back(key.get<std::string>());
    // Checks that a command the host names is still running and still fits its document. The
    // request must be pending and marked as a command, its editor must still show the given URI,
    // and the version must be the one last sent. A failed check gives no document, so nothing is
    // applied to a text that has moved on.
    target.command_document = [this](const Json& params) -> std::optional<HostMethodTarget::CommandDocument> {
        const Json* command = params.is_object() ? find_member(params, "command") : nullptr;
        const Json* uri = params.is_object() ? find_member(params, "uri") : nullptr;
        const Json* version = params.is_object() ? find_member(params, "version") : nullptr;
        if (!command || !command->is_number_unsigned() || !uri || !uri->is_string() || !version || !version->is_number_integer())
            return std::nullopt;
        auto pending = m_pending.find(command->get<std::uint64_t>());
        const auto* request = pending == m_pending.end() ? nullptr : std::get_if<DocumentRequest>(&pending->second);
        if (!request || !request->command)
            return std::nullopt;
        auto open = m_uri_of_key.find(request->key);
        if (open == m_uri_of_key.end() || open->second != uri->get<std::string>())
            return std::nullopt;
        // Relies on the rule that a URI found in m_uri_of_key has an entry in m_documents. open()
        // and close_key() keep the two maps in step; without that, at() would throw.
        const ServerDocument& document = m_documents.at(open->second);
        // A change still waiting to be sent is one the host has not seen.
        if (document.pending || version->get<std::int64_t>() != std::int64_t(document.server_version))
            return std::nullopt;
        auto sent = document.keys.find(request->key);
        // Hands back the editor's own version, not the server's count, because the two run apart
        // as soon as several edits are sent as one.
        return HostMethodTarget::CommandDocument { request->key, sent == document.keys.end() ? 0 : sent->second };
    };
    // False once the update was answered or timed out, since both take the entry out of m_pending.
    target.import_update_pending = [this](std::uint64_t id) {
        auto pending = m_pending.find(id);
        return pending != m_pending.end() && std::holds_alternative<ImportUpdate>(pending->second);
    };
    target.log = [this](std::string line) { log(std::move(line)); };
    target.outlet = m_setup.outlet;
    target.log_channel = m_setup.log_channel;
    return target;
}

void ServerSession::log(std::string line, LogLevel level)
{
    if (m_setup.log)
        m_setup.log(m_setup.log_channel, line, level);
}

// Events go out on the session's thread in the order the code raises them. Without a receiver they
// are dropped.
void ServerSession::emit(LanguageEvent event)
{
    if (m_setup.events)
        m_setup.events(std::move(event));
}

// Goes from key to server URI to document. A key that is not open gives null, which covers
// messages that arrive after their editor was closed.
ServerSession::ServerDocument* ServerSession::document_of_key(std::uint64_t key)
{
    auto uri = m_uri_of_key.find(key);
    if (uri == m_uri_of_key.end())
        return nullptr;
    auto document = m_documents.find(uri->second);
    return document == m_documents.end() ? nullptr : &document->second;
}

// A failed send is turned into an error here so that TRY can carry it up through route() or tick()
// to run(), which ends the session.
base::Result<void> ServerSession::write_message(Json message)
{
    if (!m_setup.writer.send(std::move(message)))
        return base::fail("Language server disconnected");
    return {};
}

base::Result<void> ServerSession::send_notification(std::string_view method, Json params)
{
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = std::move(params);
    return write_message(std::move(message));
}

// Returns the id, and the caller then puts its entry into m_pending. The entry can be added after
// the write because replies are read from the inbox later on this same thread. If the write fails
// there is no entry to clean up.
base::Result<std::uint64_t> ServerSession::send_request(std::string_view method, Json params)
{
    // A trigger character the server did not ask for is an ordinary invocation to it.
    if (m_providers && method == "textDocument/completion" && params.is_object() && params.contains("context")) {
        Json& context = params["context"];
        // In the protocol kind 2 is a trigger character and 1 an invoked completion. Example: with
        // "." typed and a server that listed ":" alone, the kind becomes 1. Before the handshake
        // is done m_providers is empty and the parameters pass unchanged.
        if (context.is_object() && context.value("triggerKind", Json()) == 2) {
            std::string trigger = string_member(context, "triggerCharacter");
            const auto& triggers = m_providers->completion_triggers;
            if (std::find(triggers.begin(), triggers.end(), trigger) == triggers.end())
                context["triggerKind"] = 1;
        }
    }
    // One counter serves the whole session, shutdown() included, so no two of its requests share
    // an id and a late reply cannot be taken for the answer to a newer request.
    std::uint64_t id = m_next_id++;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    TRY(write_message(std::move(message)));
    return id;
}

// A message without an id, or with a null one, is treated as a notification and gets no response.
// That lets handlers answer without checking which of the two they were given.
base::Result<void> ServerSession::send_response(const Json& request, Json result)
{
    const Json* id = find_member(request, "id");
    if (!id || id->is_null())
        return {};
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    // The id goes back exactly as it came. Servers choose their own ids, which may be strings, so
    // it must not pass through reply_id().
    message["id"] = *id;
    message["result"] = std::move(result);
    return write_message(std::move(message));
}

base::Result<void> ServerSession::send_error(const Json& request, int code, std::string text)
{
    const Json* id = find_member(request, "id");
    if (!id || id->is_null())
        return {};
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = *id;
    // The message carries an error and no result, since JSON-RPC allows just one of the two in a
    // response.
    message["error"] = Json { { "code", code }, { "message", std::move(text) } };
    return write_message(std::move(message));
}

// Runs the session to its end. An orderly end, such as a stop or a closed inbox in the loop, gives
// no error; a failed handshake, a failed send or a closed server gives the reason. A stop during
// the handshake sets m_stopped, and the loop is skipped.
std::optional<base::Error> ServerSession::run()
{
    auto outcome = initialize();
    if (outcome && !m_stopped)
        outcome = loop();
    // Whatever is still waiting learns that no answer comes.
    m_pending.clear();
    if (!outcome)
        return outcome.error();
    return std::nullopt;
}

// Makes the handshake in the order the protocol asks for: the initialize request, its reply, the
// initialized notification, and then the window's messages that came in meanwhile. The server's
// capabilities are stored before those messages are routed, because open() and request() depend on
// them.
base::Result<void> ServerSession::initialize()
{
    auto folder_uri = base::path_to_file_uri(m_setup.scope.folder);
    if (!folder_uri)
        return base::fail("Invalid language server project path");
    // A folder name need not be valid UTF-8, but JSON text must be, so the name is converted with
    // replacements.
    std::string folder_name = base::utf8::lossy(m_setup.scope.folder.filename().native());
    // For a single file the list stays empty, and a later workspace/workspaceFolders request gets
    // the same empty list. The folder still goes out below as rootUri.
    if (!m_setup.scope.single_file)
        m_workspace_folders.push_back(Json { { "uri", *folder_uri }, { "name", folder_name } });

    // These lists say which names the client knows. In the protocol the numbers in token data
    // point into the legend the server sends back, not into these lists.
    Json token_types = Json::array({ "namespace", "type", "class", "enum", "interface", "struct", "typeParameter", "parameter",
        "variable", "property", "enumMember", "event", "function", "method", "macro", "keyword", "modifier", "comment", "string",
        "number", "regexp", "operator", "decorator", "label" });
    Json token_modifiers = Json::array({ "declaration", "definition", "readonly", "static", "deprecated", "abstract", "async",
        "modification", "documentation", "defaultLibrary", "local" });
    Json capabilities = Json::object();
    // UTF-16 is the one encoding offered, because the positions sent and read here count columns
    // that way. The reply is checked against it further down.
    capabilities["general"] = Json { { "positionEncodings", Json::array({ "utf-16" }) } };
    Json workspace = Json::object();
    workspace["configuration"] = true;
    workspace["workspaceFolders"] = true;
    workspace["semanticTokens"] = Json { { "refreshSupport", true } };
    workspace["inlayHint"] = Json { { "refreshSupport", true } };
    workspace["fileOperations"] = Json { { "willRename", true }, { "didCreate", true }, { "didRename", true }, { "didDelete", true } };
    workspace["diagnostics"] = Json { { "refreshSupport", true } };
    workspace["symbol"] = Json::object();
    // Code actions whose command runs after their edit (or alone) are kept and executed.
    workspace["executeCommand"] = Json { { "dynamicRegistration", false } };
    capabilities["workspace"] = std::move(workspace);
    Json document = Json::object();
    // Tokens are asked for in the relative form, and the two false flags tell the server to split
    // a token at line ends and to send none that overlap.
    document["semanticTokens"] = Json { { "requests", { { "range", true }, { "full", true } } }, { "formats", Json::array({ "relative" }) },
        { "tokenTypes", token_types }, { "tokenModifiers", token_modifiers }, { "multilineTokenSupport", false },
        { "overlappingTokenSupport", false } };
    document["inlayHint"] = Json::object();
    // The literal form is what kept_code_actions() reads. Without this announcement a server may
    // answer with bare commands instead of actions.
    document["codeAction"] = Json { { "codeActionLiteralSupport",
        { { "codeActionKind",
            { { "valueSet", Json::array({ "quickfix", "source", "source.organizeImports", "source.sortImports", "source.removeUnusedImports" }) } } } } } };
    // Allows the server to answer a prepare request with its default behaviour in place of a
    // range. handle_reply() has a branch for that answer, so the two belong together.
    document["rename"] = Json { { "prepareSupport", true }, { "prepareSupportDefaultBehavior", 1 } };
    document["signatureHelp"] = Json { { "contextSupport", true },
        { "signatureInformation", { { "activeParameterSupport", true }, { "parameterInformation", { { "labelOffsetSupport", true } } } } } };
    document["completion"] = Json { { "contextSupport", true },
        { "completionItem", { { "snippetSupport", true }, { "documentationFormat", Json::array({ "markdown", "plaintext" }) } } } };
    document["definition"] = Json { { "linkSupport", true } };
    document["documentSymbol"] = Json { { "hierarchicalDocumentSymbolSupport", true } };
    document["hover"] = Json { { "contentFormat", Json::array({ "markdown", "plaintext" }) } };
    document["diagnostic"] = Json { { "dynamicRegistration", false } };
    document["linkedEditingRange"] = Json { { "dynamicRegistration", false } };
    document["onTypeFormatting"] = Json { { "dynamicRegistration", false } };
    // Servers that check it (typescript-language-server) publish nothing without it.
    document["publishDiagnostics"] = Json { { "versionSupport", true } };
    capabilities["textDocument"] = std::move(document);

    Json params = Json::object();
    params["clientInfo"] = Json { { "name", "Ostrel" } };
    params["processId"] = ::getpid();
    params["rootUri"] = *folder_uri;
    params["workspaceFolders"] = m_workspace_folders;
    params["initializationOptions"] = m_setup.initialization_options;
    params["capabilities"] = std::move(capabilities);
    std::uint64_t id = TRY(send_request("initialize", std::move(params)));

    // One deadline covers the whole handshake; it is not extended by other messages that arrive
    // while the reply is awaited.
    base::Instant deadline = m_setup.clock() + request_timeout;
    std::vector<ClientMessage> queued;
    std::optional<Json> reply;
    while (!reply) {
        auto message = m_setup.inbox.recv_for(turn);
        if (!message) {
            // An empty receive means either that the wait of one turn ran out or that the inbox
            // was closed. The first just goes round again until the deadline.
            if (m_setup.inbox.disconnected() || m_setup.clock() >= deadline)
                return base::fail("Timed out initializing language server");
            continue;
        }
        if (auto* server = std::get_if<message::ServerMessage>(&*message)) {
            // A server numbers its own requests, so one of them may carry the same id as ours.
            // Only a message without a method is a reply.
            if (reply_id(server->message) == id && !server->message.contains("method"))
                reply = std::move(server->message);
            else
                TRY(handle_server_message(server->message));
        } else if (std::holds_alternative<message::Stop>(*message)) {
            // The server is not asked to shut down here, since it has not finished starting.
            // Success is returned, and m_stopped keeps run() from entering the loop.
            m_stopped = true;
            return {};
        } else if (auto* closed = std::get_if<message::ServerClosed>(&*message)) {
            return base::fail(closed->reason);
        } else {
            // Messages from the window must wait: the server may not get other requests before it
            // has answered. They keep their order, so an open still comes before the changes to
            // its text.
            queued.push_back(std::move(*message));
        }
        // Checked after a received message as well, so a server that keeps sending logs but no
        // reply cannot hold the start up for ever.
        if (!reply && m_setup.clock() >= deadline)
            return base::fail("Timed out initializing language server");
    }

    Json result = TRY(take_response_result(*reply));
    // A reply without capabilities is read as an empty object, so the lookups below find nothing
    // and the features stay off.
    Json capabilities_reply = result.is_object() && result.contains("capabilities") ? result["capabilities"] : Json::object();
    const Json* encoding = find_member(capabilities_reply, "positionEncoding");
    // A missing encoding is accepted because UTF-16 is the protocol's default. With another one,
    // columns would be off as soon as a line holds characters outside ASCII.
    if (encoding && encoding->is_string() && encoding->get<std::string>() != "utf-16")
        return base::fail("Unsupported language server position encoding");
    // Decides where diagnostics come from for the whole session: with pulling on, tick() asks for
    // them and publish_diagnostics() ignores what the server pushes.
    m_pull_diagnostics = capabilities_reply.is_object() && capabilities_reply.contains("diagnosticProvider")
        && capabilities_reply["diagnosticProvider"].is_object();
    // A plain true for renameProvider has no prepareProvider member, so preparing stays off and
    // request() answers such questions itself.
    if (const Json* rename = find_member(capabilities_reply, "renameProvider"))
        m_prepare_rename = find_member(*rename, "prepareProvider") && (*rename)["prepareProvider"] == true;
    m_providers = providers_from_capabilities(capabilities_reply);
    if (m_setup.file_operations)
        read_file_operation_interest(capabilities_reply, *m_setup.file_operations);

    TRY(send_notification("initialized", Json::object()));
    // Comes after "initialized", before which a server need not accept documents. The first
    // failure ends the session and leaves the rest unsent.
    for (auto& message : queued)
        TRY(route(std::move(message)));
    return {};
}

// Handles one message per round and then runs tick(), so timers advance both under steady traffic
// and in silence, when the receive gives up after one turn. A closed inbox ends the session
// without an error; a stop goes through shutdown().
base::Result<void> ServerSession::loop()
{
    for (;;) {
        auto message = m_setup.inbox.recv_for(turn);
        if (message) {
            if (std::holds_alternative<message::Stop>(*message))
                return shutdown();
            TRY(route(std::move(*message)));
        } else if (m_setup.inbox.disconnected()) {
            return {};
        }
        TRY(tick());
    }
}

// Does the timed work in a fixed order: send waiting text and pull diagnostics, pass on message
// choices, extend the host's deadlines, then expire requests. Extending must come before expiring,
// or a request whose dialog is still open would be dropped in the same round.
base::Result<void> ServerSession::tick()
{
    base::Instant now = m_setup.clock();
    // The due URIs are copied first, so the map is not being walked while the calls below change
    // its entries and send messages.
    std::vector<std::string> due;
    for (const auto& [uri, document] : m_documents) {
        if (document.pull_deadline && *document.pull_deadline <= now)
            due.push_back(uri);
    }
    for (const auto& uri : due) {
        // The text goes out before the pull, so the server answers for the newest text and the
        // server_version stored with the pull is the one that text got.
        TRY(did_change(uri));
        if (m_documents.at(uri).projection)
            TRY(open_projected_imports());
        auto& document = m_documents.at(uri);
        document.pull_deadline.reset();
        // With a pull in flight no second one is sent. change() clears pull_in_flight, so an edit
        // makes room for a new pull.
        if (m_pull_diagnostics && !document.pull_in_flight) {
            std::uint64_t id = TRY(send_request("textDocument/diagnostic", Json { { "textDocument", { { "uri", uri } } } }));
            document.pull_in_flight = id;
            m_pending.emplace(id, PullDiagnostics { now + request_timeout, uri, document.server_version });
        }
    }

    for (Json& choice : m_host_keep_alive.take_message_choices())
        TRY(send_notification("ostrel/messageChoice", std::move(choice)));

    // Read again because the sends above may have taken time, and deadlines should be judged by
    // the present moment.
    now = m_setup.clock();
    // A host's request does not time out while what it raised is on screen, or while the
    // window is busy for the host.
    if (m_setup.host) {
        bool busy = m_setup.host->busy.load() > 0;
        if (busy || m_host_keep_alive.any()) {
            // Only document requests and import updates are extended; pulls and prepared file
            // edits keep their deadline. The new one counts from now, so after the dialog closes
            // the host still has the full timeout.
            for (auto& [id, pending] : m_pending) {
                if (auto* request = std::get_if<DocumentRequest>(&pending); request && (busy || m_host_keep_alive.raised_for(id)))
                    request->deadline = now + request_timeout;
                else if (auto* update = std::get_if<ImportUpdate>(&pending); update && (busy || m_host_keep_alive.raised_for(id)))
                    update->deadline = now + request_timeout;
            }
        }
    }
    // Ids are collected first and extracted afterwards, because taking entries out during the walk
    // would invalidate the iterator.
    std::vector<std::uint64_t> expired;
    for (const auto& [id, pending] : m_pending) {
        // The lambda is compiled for each type m_pending can hold, so a new type needs a deadline
        // member too.
        bool gone = std::visit(
            [&](const auto& request) {
                if (request.deadline <= now)
                    return true;
                // A document request can also end early: when nobody waits for the reply, or when
                // the projection has moved on. Example: a request made at revision 4 is dropped in
                // the first tick after an edit raises the revision to 5.
                if constexpr (std::is_same_v<std::decay_t<decltype(request)>, DocumentRequest>)
                    return request.reply.abandoned() || (request.revision && *request.revision != m_projection_revision);
                return false;
            },
            pending);
        if (gone)
            expired.push_back(id);
    }
    for (std::uint64_t id : expired) {
        // The entry leaves the map before anything is sent, so a reply that still arrives finds no
        // entry in handle_reply() and is ignored.
        auto node = m_pending.extract(id);
        if (auto* request = std::get_if<DocumentRequest>(&node.mapped())) {
            // A reply for a projection that has changed since could not be mapped back.
            if (request->revision && *request->revision != m_projection_revision && request->deadline > now)
                request->reply.send(Json(nullptr));
            else
                request->reply.send(base::Error("Language server request timed out"));
        } else if (auto* pull = std::get_if<PullDiagnostics>(&node.mapped())) {
            // The id is compared because a later pull may have taken the place of this one, and
            // its mark must stay.
            if (auto document = m_documents.find(pull->uri); document != m_documents.end() && document->second.pull_in_flight == id) {
                document->second.pull_in_flight.reset();
                // A busy server (one that works through every pull in turn) may answer the next one:
                // without it the editor keeps an older text's diagnostics until the next change.
                if (!document->second.pull_deadline)
                    document->second.pull_deadline = now;
            }
        } else if (std::holds_alternative<ImportUpdate>(node.mapped())) {
            log("Import update timed out");
        } else {
            // Letting the entry go lets the waiting operation go on without edits.
            log("Timed out synchronizing before file move");
        }
        (void)send_notification("$/cancelRequest", Json { { "id", id } });
    }
    return {};
}

// Asks the server to shut down, waits a limited time for the answer, then sends exit. Every way
// out returns success, so a server that is slow or already gone does not turn a wanted stop into
// an error.
base::Result<void> ServerSession::shutdown()
{
    // The message is put together by hand because send_request() would add a params member, and
    // shutdown takes none. The id still comes from the shared counter.
    std::uint64_t id = m_next_id++;
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = id;
    request["method"] = "shutdown";
    if (!write_message(std::move(request)))
        return {};
    base::Instant deadline = m_setup.clock() + shutdown_wait;
    for (;;) {
        auto message = m_setup.inbox.recv_for(turn);
        if (message) {
            // Other messages that arrive now are read and dropped, window messages included. As in
            // the handshake, a message with a method is not the reply even if the id matches.
            auto* server = std::get_if<message::ServerMessage>(&*message);
            if (server && reply_id(server->message) == id && !server->message.contains("method"))
                break;
            if (std::holds_alternative<message::ServerClosed>(*message))
                return {};
        } else if (m_setup.inbox.disconnected()) {
            return {};
        }
        // Tested in every round, so neither silence nor a stream of other messages can make the
        // stop last much longer than shutdown_wait. The exit notification is then skipped.
        if (m_setup.clock() >= deadline)
            return {};
    }
    Json exit = Json::object();
    exit["jsonrpc"] = "2.0";
    exit["method"] = "exit";
    (void)write_message(std::move(exit));
    if (!m_setup.child)
        return {};
    // Gives the process up to 20 times 10 ms, so 200 ms, to end by itself, and returns early when
    // it has.
    for (int check = 0; check < 20; ++check) {
        if (m_setup.child->has_exited())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// ---- Routing the window's messages ---------------------------------------------------

bool is_position_mapped_method(std::string_view method)
{
    // request() answers null for a projected document when the method is not listed here.
    // projected_providers() offers the matching seven features, so a method added in one place
    // needs its partner in the other.
    static constexpr std::array<std::string_view, 7> mapped { "textDocument/definition", "textDocument/typeDefinition",
        "textDocument/implementation", "textDocument/references", "textDocument/hover", "textDocument/completion",
        "textDocument/signatureHelp" };
    return std::find(mapped.begin(), mapped.end(), method) != mapped.end();
}

// Copies what the server declared about file operations into a record guarded by a mutex. The did
// and will forms of an operation count together as interest in it, while will_rename stands apart
// because it decides whether the server is asked for edits before a rename.
void read_file_operation_interest(const Json& capabilities, FileOperationInterest& out)
{
    const Json* workspace = find_member(capabilities, "workspace");
    const Json* operations = workspace ? find_member(*workspace, "fileOperations") : nullptr;
    auto declared = [&](const char* did, const char* will) {
        return operations && (is_capability_enabled(*operations, did) || is_capability_enabled(*operations, will));
    };
    // The lock is held over the flags and the filters together, so a reader cannot see new flags
    // beside old registrations.
    std::lock_guard lock(out.mutex);
    out.create = declared("didCreate", "willCreate");
    out.rename = declared("didRename", "willRename");
    out.remove = declared("didDelete", "willDelete");
    out.will_rename = operations && is_capability_enabled(*operations, "willRename");
    out.registrations.clear();
    // Every one of the six names gets an entry, even if the server offers none of them. The map is
    // then not empty, which file_operation_admits() takes as the sign that capabilities were read.
    for (const char* name : { "didCreate", "willCreate", "didRename", "willRename", "didDelete", "willDelete" })
        out.registrations[name] = read_file_operation_registration(operations ? find_member(*operations, name) : nullptr);
}

// Tells whether the server's filters let this entry through for the named operation. It takes the
// mutex itself, so the caller must not hold it.
bool file_operation_admits(FileOperationInterest& interest, std::string_view name, std::string_view uri,
    FileOperationEntryKind kind)
{
    std::lock_guard lock(interest.mutex);
    auto registration = [&](std::string_view which) -> const FileOperationRegistration* {
        auto found = interest.registrations.find(which);
        return found == interest.registrations.end() ? nullptr : &found->second;
    };
    const FileOperationRegistration* chosen = registration(name);
    // A server that declared only the will form still hears of the finished operation, under the
    // filters of that form. Example: "didRename" without its first three letters is "Rename",
    // which gives "willRename".
    if ((!chosen || !chosen->offered) && name.starts_with("did"))
        chosen = registration(std::string("will") + std::string(name.substr(3)));
    // Interest set by hand (no capabilities read) names no filters: every entry.
    if (interest.registrations.empty())
        return true;
    return chosen && registration_admits(*chosen, uri, kind);
}

// Reads one flag, chosen by member pointer, under the mutex. It is false without a file_operations
// record, so callers that test it first may then use m_setup.file_operations without a null check.
bool ServerSession::interested(bool FileOperationInterest::*kind) const
{
    if (!m_setup.file_operations)
        return false;
    std::lock_guard lock(m_setup.file_operations->mutex);
    return (*m_setup.file_operations).*kind;
}

// Picks the branch for the message's type at compile time. An error returned here ends the
// session, so branches return success for things that merely do not apply, such as a key that is
// already closed.
base::Result<void> ServerSession::route(ClientMessage message)
{
    return std::visit(
        [&](auto&& m) -> base::Result<void> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, message::HostConfiguration>) {
                if (!m_setup.host)
                    return {};
                return send_notification("ostrel/configurationChanged", std::move(m.settings));
            } else if constexpr (std::is_same_v<M, message::WorkspaceConfiguration>) {
                // Settings that are equal to the stored ones are not sent again. The stored copy
                // also answers the server's workspace/configuration requests, so it must be
                // replaced before the server is told to ask.
                if (m.settings == m_configuration)
                    return {};
                m_configuration = m.settings;
                TRY(send_notification("workspace/didChangeConfiguration", Json { { "settings", m.settings } }));
                if (m_providers && m_providers->inlay_hints) {
                    // New settings can change which inlay hints are shown, so the generation goes
                    // up and the open editors are given the providers again.
                    ++m_providers->inlay_generation;
                    for (const auto& [key, uri] : m_uri_of_key)
                        emit(event::ProvidersChanged { m_setup.generation, key, *m_providers });
                }
                return {};
            } else if constexpr (std::is_same_v<M, message::FileChanged>) {
                auto uri = base::path_to_file_uri(m.path);
                // In the protocol's file change types 1 means created, 2 changed and 3 deleted;
                // the branches below use the same numbers.
                return send_notification("workspace/didChangeWatchedFiles",
                    Json { { "changes", Json::array({ Json { { "uri", uri ? Json(*uri) : Json(nullptr) }, { "type", 2 } } }) } });
            } else if constexpr (std::is_same_v<M, message::FileRenamed>) {
                Json files = Json::array({ Json { { "oldUri", m.old_uri }, { "newUri", m.new_uri } } });
                // The host's listeners run inside the request; it answers once they are done.
                if (m_setup.host) {
                    // The answer brings no data the window waits for, so an ImportUpdate is
                    // stored: handle_reply() logs a failure and drops a success.
                    std::uint64_t id = TRY(send_request("ostrel/didRenameFiles", Json { { "files", std::move(files) } }));
                    m_pending.emplace(id, ImportUpdate { m_setup.clock() + request_timeout });
                    return {};
                }
                // The protocol has no change type for a rename, so it is told as the old URI
                // deleted and the new one created. This goes out whether or not the server asked
                // for rename notifications.
                TRY(send_notification("workspace/didChangeWatchedFiles",
                    Json { { "changes", Json::array({ Json { { "uri", m.old_uri }, { "type", 3 } }, Json { { "uri", m.new_uri }, { "type", 1 } } }) } }));
                // The entry is at its new place now; its old name is what the filters see.
                if (interested(&FileOperationInterest::rename)
                    && file_operation_admits(*m_setup.file_operations, "didRename", m.old_uri, entry_kind_of(m.new_uri)))
                    return send_notification("workspace/didRenameFiles", Json { { "files", std::move(files) } });
                return {};
            } else if constexpr (std::is_same_v<M, message::FilesCreated> || std::is_same_v<M, message::FilesDeleted>) {
                constexpr bool created = std::is_same_v<M, message::FilesCreated>;
                if (m_setup.host) {
                    std::uint64_t id = TRY(send_request(created ? "ostrel/didCreate" : "ostrel/didDelete", Json { { "files", m.uris } }));
                    m_pending.emplace(id, ImportUpdate { m_setup.clock() + request_timeout });
                    return {};
                }
                Json changes = Json::array();
                Json files = Json::array();
                // The general interest is asked once for the whole batch; the filters are then
                // asked for each entry. When it is false the filters are not touched, and
                // m_setup.file_operations may be null.
                const bool wanted = interested(created ? &FileOperationInterest::create : &FileOperationInterest::remove);
                for (const std::string& uri : m.uris) {
                    changes.push_back(Json { { "uri", uri }, { "type", created ? 1 : 3 } });
                    // A deleted entry cannot say what it was.
                    if (wanted && file_operation_admits(*m_setup.file_operations, created ? "didCreate" : "didDelete", uri,
                                      created ? entry_kind_of(uri) : FileOperationEntryKind::Unknown))
                        files.push_back(Json { { "uri", uri } });
                }
                TRY(send_notification("workspace/didChangeWatchedFiles", Json { { "changes", std::move(changes) } }));
                // The watched-files notification above names all entries, while this one names
                // those the filters admit. If none is left it is not sent.
                if (!files.empty())
                    return send_notification(created ? "workspace/didCreateFiles" : "workspace/didDeleteFiles", Json { { "files", std::move(files) } });
                return {};
            } else if constexpr (std::is_same_v<M, message::Open>) {
                return open(std::move(m));
            } else if constexpr (std::is_same_v<M, message::Change>) {
                return change(std::move(m));
            } else if constexpr (std::is_same_v<M, message::Flush>) {
                return flush(std::move(m));
            } else if constexpr (std::is_same_v<M, message::Save>) {
                auto it = m_uri_of_key.find(m.key);
                if (it == m_uri_of_key.end())
                    return {};
                // The waiting text must reach the server before didSave, or it would work on the
                // text from before the last edits. The deadline set to now makes the next tick
                // pull diagnostics without the usual delay.
                std::string uri = it->second;
                TRY(did_change(uri));
                m_documents.at(uri).pull_deadline = m_setup.clock();
                return send_notification("textDocument/didSave", Json { { "textDocument", { { "uri", uri } } } });
            } else if constexpr (std::is_same_v<M, message::Close>) {
                return close_key(m.key);
            } else if constexpr (std::is_same_v<M, message::RequestForDocument>) {
                return request(std::move(m));
            } else if constexpr (std::is_same_v<M, message::ServerMessage>) {
                return handle_server_message(m.message);
            } else if constexpr (std::is_same_v<M, message::ServerClosed>) {
                // The reason travels as an error through loop() to run(), which hands it to the
                // caller.
                return base::fail(m.reason);
            } else if constexpr (std::is_same_v<M, message::ArchiveChanged>) {
                return send_notification("ostrel/archiveChanged", Json { { "uri", m.uri } });
            } else if constexpr (std::is_same_v<M, message::PrepareFileOperation>) {
                return prepare_file_operation(std::move(m));
            } else if constexpr (std::is_same_v<M, message::RestoreWebviewPanel>) {
                return send_notification("ostrel/restorePanel", std::move(m.params));
            } else if constexpr (std::is_same_v<M, message::UriCallback>) {
                return send_notification("ostrel/uriCallback", std::move(m.params));
            } else if constexpr (std::is_same_v<M, message::ActivateHost>) {
                return send_notification("ostrel/activate", Json(nullptr));
            } else if constexpr (std::is_same_v<M, message::OpenView>) {
                return send_notification("ostrel/openView", Json { { "view", std::move(m.view) } });
            } else {
                // Types without work here are ignored. Stop is one of them: loop() and
                // initialize() act on it before routing.
                return {};
            }
        },
        std::move(message));
}

namespace {

// What the editor may ask of a projected document: the position-mapped features only.
EditorProviders projected_providers(const EditorProviders& all)
{
    // Starts from an empty set and copies what can be mapped through a projection, so a feature
    // added to EditorProviders later stays off here until it is named.
    EditorProviders kept;
    kept.hover = all.hover;
    kept.definition = all.definition;
    kept.completion = all.completion;
    kept.completion_triggers = all.completion_triggers;
    kept.signature_help = all.signature_help;
    kept.signature_triggers = all.signature_triggers;
    kept.signature_retriggers = all.signature_retriggers;
    kept.references = all.references;
    kept.implementation = all.implementation;
    kept.type_definition = all.type_definition;
    return kept;
}

} // namespace

// Ties an editor's key to a server document. The first editor of a URI sends didOpen with the
// whole text; a later one shares the entry and at most leaves a waiting change. A projected
// document is stored with two texts: source is what the editor shows, text is what the server was
// given.
base::Result<void> ServerSession::open(message::Open open)
{
    // A key stands for one document, so opening it again first lets go of the old one. Otherwise
    // the old document would keep the key and stay open on the server.
    if (m_uri_of_key.contains(open.key))
        TRY(close_key(open.key));
    // A projected document is known to the server as its projection, under its own URI.
    std::string server_uri = open.projector ? open.uri + ".tsx" : open.uri;
    auto existing = m_documents.find(server_uri);
    if (existing != m_documents.end()) {
        // A second editor of the same file: the server keeps its one copy, brought to
        // this editor's text by the next change.
        existing->second.keys[open.key] = 1;
        m_uri_of_key[open.key] = server_uri;
        // The editor's text is compared with the source, since for a projected document the
        // server's text is something else. The change stored below carries no logged edit, so
        // did_change() compares the texts.
        const text::Rope& had = existing->second.projection ? existing->second.source : existing->second.text;
        if (!(had == open.text))
            existing->second.pending = PendingChange { open.text, 1, open.key };
        existing->second.pull_deadline = m_setup.clock();
    } else {
        ServerDocument document;
        document.uri = server_uri;
        document.language_id = open.language_id;
        document.text = open.text;
        if (open.projector) {
            // A new projection can change what other projections refer to, so answers still on
            // their way for the old state must no longer be mapped back.
            ++m_projection_revision;
            if (!m_imports)
                m_imports = open.projector->import_documents(m_setup.scope.folder);
            document.projection = TRY(open.projector->project(open.uri, open.text.to_string()));
            document.projector = std::move(open.projector);
            document.source = open.text;
            document.source_uri = open.uri;
            document.language_id = std::string(projected_language_id);
            document.text = text::Rope(document.projection->projected_text());
        }
        // The file was open as another document's import: the editor's text takes its place.
        if (m_imports && m_imports->forget(server_uri))
            TRY(send_notification("textDocument/didClose", Json { { "textDocument", { { "uri", server_uri } } } }));
        // A URI may be opened only once until it is closed, which is why the copy opened as an
        // import is closed just before this.
        TRY(send_notification("textDocument/didOpen", Json { { "textDocument", { { "uri", server_uri }, { "languageId", document.language_id },
            { "version", 1 }, { "text", document.text.to_string() } } } }));
        // Remembers whose text the server holds. did_change() uses a logged edit only if it comes
        // from this same editor.
        document.text_key = open.key;
        document.keys[open.key] = 1;
        document.pull_deadline = m_setup.clock();
        // A language host says itself when its extension is ready for the document.
        document.waiting_ready = m_setup.host != nullptr;
        // Noted before the move below, after which the local document must not be read.
        bool projected = document.projection != nullptr;
        m_documents.emplace(server_uri, std::move(document));
        m_uri_of_key[open.key] = server_uri;
        if (projected)
            TRY(open_projected_imports());
    }
    // The editor is told about providers and readiness after didOpen has gone out, so a request it
    // makes in response concerns a document the server knows.
    const ServerDocument& opened = m_documents.at(server_uri);
    if (m_providers)
        emit(event::ProvidersChanged { m_setup.generation, open.key, opened.projection ? projected_providers(*m_providers) : *m_providers });
    // A document that still waits for its host gets no ready event here; that is left to the
    // host's own announcement through mark_ready.
    if (!opened.waiting_ready)
        emit(event::DocumentReady { m_setup.generation, open.key });
    return {};
}

// Only stores the new text and sets a deadline; nothing of the text is sent yet. It goes out when
// the deadline passes in tick(), or earlier when a request, a save or a flush needs it.
base::Result<void> ServerSession::change(message::Change change)
{
    ServerDocument* document = document_of_key(change.key);
    if (!document)
        return {};
    // The message may point to a shared slot with newer content than its own. Text, version and
    // logged edit are taken and the slot is reset under one lock, so the three belong together.
    // With whole set, the logged edit is left out and the texts will be compared.
    if (change.latest) {
        std::lock_guard lock(change.latest->mutex);
        change.text = change.latest->text;
        change.version = change.latest->version;
        change.change = change.latest->whole ? std::nullopt : change.latest->change;
        change.latest->change.reset();
        change.latest->whole = false;
        change.latest->posted = false;
    }
    // Changes that wait for the same send add up; any without a logged change make the
    // send compare the texts.
    std::optional<text::TextChange> logged;
    // With nothing waiting, the logged edit starts from the last text and can be used as it is.
    // Two edits are joined only if both were logged by the same editor; in other cases logged
    // stays empty.
    if (!document->pending)
        logged = change.change;
    else if (document->pending->key == change.key && document->pending->change && change.change)
        logged = text::compose_changes(*document->pending->change, *change.change);
    document->pending = PendingChange { std::move(change.text), change.version, change.key, logged };
    // Each change pushes the deadline back, so a run of quick keystrokes is sent as one change
    // after a pause of change_delay.
    document->pull_deadline = m_setup.clock() + change_delay;
    // Raised when the edit arrives, not when it is sent, so the next tick already drops projected
    // requests that were asked about the old text.
    if (document->projection)
        ++m_projection_revision;
    // The running pull would answer for the old text. Its entry is erased before the cancel is
    // sent, so a reply that crosses with the cancel is ignored.
    if (document->pull_in_flight) {
        std::uint64_t id = *document->pull_in_flight;
        document->pull_in_flight.reset();
        m_pending.erase(id);
        TRY(send_notification("$/cancelRequest", Json { { "id", id } }));
    }
    return {};
}

// Sends the waiting text of one document, if there is any, and makes it the text the server holds.
// Without a waiting change it does nothing, so it can be called before anything that needs the
// server up to date.
base::Result<void> ServerSession::did_change(const std::string& uri)
{
    auto found = m_documents.find(uri);
    if (found == m_documents.end() || !found->second.pending)
        return {};
    ServerDocument& document = found->second;
    // Taken out before the work starts, so a second call cannot send the same change twice.
    PendingChange pending = std::move(*document.pending);
    document.pending.reset();
    if (document.projection) {
        // The source changed: the server gets the change between the two projections, or
        // the whole new one.
        auto projection = TRY(document.projector->project(document.source_uri, pending.text.to_string()));
        text::Rope projected(projection->projected_text());
        // Compares the two projections, because the editor's logged edit describes the source and
        // its offsets do not fit the projected text. It must run before document.text is replaced
        // below.
        auto change = content_change_between(document.text, projected);
        document.projection = std::move(projection);
        document.source = std::move(pending.text);
        document.text = std::move(projected);
        document.text_key = pending.key;
        // The editor's key may have been closed since the change was stored; then there is no
        // version to update.
        if (auto key = document.keys.find(pending.key); key != document.keys.end())
            key->second = pending.version;
        ++document.server_version;
        Json content = Json::object();
        // In the protocol a content change without a range replaces the whole document, which is
        // what happens when the two projections are equal.
        if (change) {
            content["range"] = to_json(*change->range);
            content["text"] = std::move(change->text);
        } else {
            content["text"] = document.text.to_string();
        }
        return send_notification("textDocument/didChange", Json { { "textDocument", { { "uri", uri }, { "version", document.server_version } } },
            { "contentChanges", Json::array({ std::move(content) }) } });
    }
    // A logged edit fits only the text it was made on. Example: if the server's text came from
    // editor 1 and the change from editor 2, the edit may not apply, so the full texts are
    // compared.
    auto change = pending.change && document.text_key == pending.key ? content_change_of(document.text, pending.text, *pending.change)
                                                                        : content_change_between(document.text, pending.text);
    document.text = std::move(pending.text);
    document.text_key = pending.key;
    // Diagnostics name the editor's version of the text the server now has.
    if (auto key = document.keys.find(pending.key); key != document.keys.end())
        key->second = pending.version;
    // Equal texts send nothing and keep the server's version, though the editor's version was
    // already updated above so that later diagnostics carry the right number.
    if (!change)
        return {};
    // Counts sends, not edits: three keystrokes sent together raise it by one while the editor's
    // own version rises by three. The two numbers must not be compared with each other.
    ++document.server_version;
    Json content = Json::object();
    content["range"] = to_json(*change->range);
    content["text"] = std::move(change->text);
    return send_notification("textDocument/didChange",
        Json { { "textDocument", { { "uri", uri }, { "version", document.server_version } } }, { "contentChanges", Json::array({ std::move(content) }) } });
}

// Sends the waiting text of the given editors and reports the URI, version and text the server
// side now stands at. For a projected document the report names the source file and its text, as
// the asker knows nothing of the projection.
base::Result<void> ServerSession::flush(message::Flush flush)
{
    Json told = Json::array();
    std::set<std::string> seen;
    base::Result<void> sent;
    for (std::uint64_t key : flush.keys) {
        // Closed keys are passed over, and two editors of one file are reported once because
        // insert() fails for a URI already seen.
        auto it = m_uri_of_key.find(key);
        if (it == m_uri_of_key.end() || !seen.insert(it->second).second)
            continue;
        std::string uri = it->second;
        // The first failure stops the walk, but the list so far is still delivered and the failure
        // is returned, which ends the session. With no keys, sent keeps its starting value of
        // success.
        if (sent = did_change(uri); !sent)
            break;
        const ServerDocument& document = m_documents.at(uri);
        told.push_back(Json { { "uri", document.projection ? document.source_uri : uri }, { "version", document.server_version },
            { "text", (document.projection ? document.source : document.text).to_string() } });
    }
    // Whoever waits hears what went, even when a send failed and the session ends.
    if (flush.deliver)
        flush.deliver(std::move(told));
    return sent;
}

// Lets go of one editor's key. The document is closed on the server only when its last key goes;
// until then only a waiting change of the closed editor is dropped.
base::Result<void> ServerSession::close_key(std::uint64_t key)
{
    auto it = m_uri_of_key.find(key);
    if (it == m_uri_of_key.end())
        return {};
    // Copied because the map entry that holds the string is erased on the next line.
    std::string uri = it->second;
    m_uri_of_key.erase(it);
    ServerDocument& document = m_documents.at(uri);
    document.keys.erase(key);
    if (!document.keys.empty()) {
        // Another editor still shows the file: it stays open on the server.
        if (document.pending && document.pending->key == key)
            document.pending.reset();
        return {};
    }
    // Read before the document is erased, since the reference dangles afterwards and the pull
    // still has to be cancelled.
    std::optional<std::uint64_t> pull = document.pull_in_flight;
    if (document.projection)
        ++m_projection_revision;
    m_documents.erase(uri);
    if (pull) {
        m_pending.erase(*pull);
        TRY(send_notification("$/cancelRequest", Json { { "id", *pull } }));
    }
    return send_notification("textDocument/didClose", Json { { "textDocument", { { "uri", uri } } } });
}

// Gives the import set a list of the open documents so that it can bring the imports it holds open
// in line with them. An ordinary document is listed with a null projection. The pointers are
// borrowed from m_documents for the length of the call.
base::Result<void> ServerSession::open_projected_imports()
{
    if (!m_imports)
        return {};
    std::vector<OpenProjection> open;
    open.reserve(m_documents.size());
    for (const auto& [uri, document] : m_documents)
        open.push_back({ uri, document.projection.get() });
    return m_imports->refresh(open, [this](std::string_view method, Json params) { return send_notification(method, std::move(params)); });
}

// Passes an editor's request to the server and stores how to treat the answer. Waiting text is
// sent first, so the position in the request fits the text the server has. A closed key gets no
// explicit answer; its reply channel goes away with the message.
base::Result<void> ServerSession::request(message::RequestForDocument request)
{
    if (request.reply.abandoned())
        return {};
    auto it = m_uri_of_key.find(request.key);
    if (it == m_uri_of_key.end())
        return {};
    std::string uri = it->second;
    TRY(did_change(uri));
    if (m_documents.at(uri).projection) {
        // Imports are brought up to date before the question goes out, since the answer can depend
        // on the files the document imports.
        TRY(open_projected_imports());
        const ServerDocument& document = m_documents.at(uri);
        // Only requests at a position go to the server, at the position's place in the
        // projection; anything else, or a position that maps nowhere, has no answer.
        std::optional<ProtocolPosition> source;
        std::optional<ProtocolPosition> mapped;
        // Parameters without a readable position leave mapped empty too, and the request then ends
        // with a null answer instead of an error.
        if (is_position_mapped_method(request.method) && request.params.is_object() && request.params.contains("position"))
            if (auto position = read_record<ProtocolPosition>(request.params["position"])) {
                source = *position;
                mapped = document.projection->to_projected(*position);
            }
        if (!mapped) {
            request.reply.send(Json(nullptr));
            return {};
        }
        // On an import's specifier the answer is the imported file itself.
        if (request.method == "textDocument/definition")
            if (auto target = document.projection->import_at(*source)) {
                // The projection knows the target itself, so the server is not asked; the reply
                // has the shape of a normal list of locations with a default range.
                Json origin = to_json(ProtocolRange {});
                request.reply.send(Json::array({ Json { { "uri", *target }, { "range", std::move(origin) } } }));
                return {};
            }
        // The caller's parameters speak of the source file. Both the position and the URI have to
        // be replaced, because the server knows only the projected document.
        request.params["position"] = to_json(*mapped);
        request.params["textDocument"] = Json { { "uri", uri } };
        std::uint64_t id = TRY(send_request(request.method, std::move(request.params)));
        // The entry keeps hold of the projection the question was asked with, so the answer is
        // mapped back with the same one. The revision stored next lets tick() and handle_reply()
        // notice that things have changed since.
        DocumentRequest pending { m_setup.clock() + request_timeout, request.key, std::move(request.reply), FollowUp::None, document.text,
            request.method, document.projection, uri };
        pending.revision = m_projection_revision;
        m_pending.emplace(id, std::move(pending));
        return {};
    }
    // Editor methods with their own names are turned into standard ones here, and follow_up tells
    // handle_reply() how to turn the standard answer back into what the editor expects. A language
    // host gets the methods unchanged, so its answers need no follow-up.
    FollowUp follow_up = FollowUp::None;
    std::string method = request.method;
    if (m_setup.host) {
        // A language host takes every request as it is, but answers code actions only for the
        // version it holds: the one the server side has now.
        if ((method == "textDocument/codeAction" || method == "ostrel/semanticTokens") && request.params.is_object())
            request.params["version"] = m_documents.at(uri).server_version;
    } else if (method == "textDocument/prepareRename") {
        // A server that did not offer the prepare step is not asked, and the editor gets null, the
        // same answer as for a server's default behaviour.
        if (!m_prepare_rename) {
            request.reply.send(Json(nullptr));
            return {};
        }
        follow_up = FollowUp::PrepareRename;
    } else if (method == "textDocument/codeAction") {
        follow_up = FollowUp::CodeActions;
    } else if (method == "ostrel/renameSymbol") {
        method = "textDocument/rename";
    } else if (method == "ostrel/selectionRanges" && request.params.is_object() && request.params.contains("position")) {
        // The standard request asks for several positions; ours is the chain of one.
        method = "textDocument/selectionRange";
        // Example: position 3:5 becomes a list holding just 3:5. The server answers with one chain
        // per position, and selection_range_chain() reads the first.
        Json position = request.params["position"];
        request.params.erase("position");
        request.params["positions"] = Json::array({ std::move(position) });
        follow_up = FollowUp::SelectionRanges;
    } else if (method == "ostrel/documentSymbols") {
        // Our rows come from the standard symbols, nested or flat.
        method = "textDocument/documentSymbol";
        follow_up = FollowUp::DocumentSymbols;
    } else if (method == "ostrel/workspaceSymbols") {
        method = "workspace/symbol";
        follow_up = FollowUp::WorkspaceSymbols;
    }
    std::uint64_t id = TRY(send_request(method, std::move(request.params)));
    // The text as it was sent is kept with the entry. A range in the answer refers to that text,
    // which the user may have edited by the time the answer comes.
    DocumentRequest pending { m_setup.clock() + request_timeout, request.key, std::move(request.reply), follow_up, m_documents.at(uri).text };
    // Nested symbols in the standard answer carry no URI, so the rows need it from here.
    if (follow_up == FollowUp::DocumentSymbols)
        pending.server_uri = uri;
    // Marks requests during which the host may refer back to the document; command_document
    // accepts only ids with this mark, and handle_reply() translates the version in their answers.
    pending.command = m_setup.host && (method == "ostrel/executeCommand" || method == "ostrel/performCodeAction");
    m_pending.emplace(id, std::move(pending));
    return {};
}

// Asks for edits before files are moved, such as updated imports. Returning early destroys the
// message together with its deliver callback, and nothing is delivered for this server.
base::Result<void> ServerSession::prepare_file_operation(message::PrepareFileOperation prepare)
{
    std::string method = prepare.method;
    if (!m_setup.host) {
        // A server proposes edits only through the standard question, and only when it asked.
        if (method != "ostrel/prepareRename" || !interested(&FileOperationInterest::will_rename))
            return {};
        method = "workspace/willRenameFiles";
        // Only the entries its filters name; with none left it is not asked (and the waiting
        // side stops waiting for it when this question's reply channel goes).
        Json named = Json::array();
        // The entry has not moved yet, so its kind is looked up under the old URI; the didRename
        // case in route() looks at the new one for the same reason.
        for (Json& file : prepare.files)
            if (file.is_object() && file.value("oldUri", Json()).is_string()) {
                std::string old_uri = file["oldUri"].get<std::string>();
                if (file_operation_admits(*m_setup.file_operations, "willRename", old_uri, entry_kind_of(old_uri)))
                    named.push_back(std::move(file));
            }
        if (named.empty())
            return {};
        prepare.files = std::move(named);
    }
    // The answer is computed against what the user sees: every waiting change goes first.
    std::vector<std::string> uris;
    // The URIs are copied out before did_change() runs, as in tick(), so the map is not walked
    // while its entries are updated.
    for (const auto& [uri, document] : m_documents)
        uris.push_back(uri);
    for (const auto& uri : uris)
        TRY(did_change(uri));
    std::uint64_t id = TRY(send_request(method, Json { { "files", std::move(prepare.files) } }));
    m_pending.emplace(id, PrepareFileEdits { m_setup.clock() + request_timeout, std::move(prepare.deliver), std::move(prepare.check) });
    return {};
}

// Turns the answer into a list of edits and delivers it. Failures are logged and go no further, so
// a file operation is not held back by a bad answer and the session goes on.
void ServerSession::finish_prepared_edits(PrepareFileEdits& pending, base::Result<Json> outcome)
{
    // The lambda is called on the spot. It gives TRY and the early returns a scope of their own,
    // so their errors land in items and can be logged.
    auto items = [&]() -> base::Result<Json> {
        Json result = TRY(std::move(outcome));
        if (m_setup.host) {
            if (!result.is_array())
                return base::fail("Expected a list of file edits");
            return result;
        }
        // Null and an empty object both mean that the server has no edits, so neither is handed to
        // the check.
        if (result.is_null() || (result.is_object() && result.empty()))
            return Json::array();
        if (!pending.check)
            return base::fail("Expected a text-only workspace edit");
        // A standard server's workspace edit must pass the check that came with the question;
        // without one it is refused, since nothing could tell whether it holds more than text
        // edits.
        return pending.check(result);
    }();
    if (!items) {
        log(fmt::format("Could not prepare import updates: {}", escape_log_text(items.error().chain())));
        return;
    }
    // An empty list is not delivered: the entry is simply dropped, which is also what happens
    // after a failure.
    if (items->is_array() && !items->empty() && pending.deliver)
        pending.deliver(std::move(*items));
}

// ---- What the server sends -------------------------------------------------------------

base::Result<void> ServerSession::handle_server_message(const Json& message)
{
    if (!message.is_object())
        return {};
    // The method decides the kind of message. With one it is a request or a notification; without
    // one it is a reply, which needs an id this session could have given out. Messages that fit
    // neither are ignored.
    const Json* method = find_member(message, "method");
    if (!method || !method->is_string()) {
        auto id = reply_id(message);
        if (!id)
            return {};
        return handle_reply(*id, message);
    }
    return handle_request(method->get<std::string>(), message);
}

namespace {

// The ranges of the first position's `SelectionRange`, innermost first, through its
// parents (at most 256; a cycle cannot make more); none from a null answer.
base::Result<Json> selection_range_chain(const Json& result)
{
    // Walks outward from the innermost range. Example: a word with the parent of its line, and
    // that with the parent of its block, gives three ranges in that order.
    Json chain = Json::array();
    if (result.is_null())
        return chain;
    if (!result.is_array())
        return base::fail("invalid type: expected a sequence of selection ranges");
    if (result.empty())
        return chain;
    // One position was sent, so only the first entry has meaning.
    const Json* at = &result.front();
    while (at && at->is_object() && chain.size() < 256) {
        auto range = at->find("range");
        if (range == at->end())
            return base::fail("missing field `range`");
        // Reading the range serves as a check of its form; the JSON value itself is what goes into
        // the chain.
        TRY(read_record<ProtocolRange>(*range));
        chain.push_back(*range);
        auto parent = at->find("parent");
        at = parent != at->end() && parent->is_object() ? &*parent : nullptr;
    }
    return chain;
}

// Keeps the actions the editor can show: those with an edit, a command or both, and not
// disabled. The list is read as code-action literals; one unreadable entry fails it all.
base::Result<Json> kept_code_actions(const Json& result)
{
    Json kept = Json::array();
    if (result.is_null())
        return kept;
    // The typed list decides what to keep, while the kept entries are copied from the original
    // JSON, so members the type does not know survive. Example: if the second of three actions is
    // disabled, result[0] and result[2] remain.
    auto actions = TRY(read_record<std::vector<CodeAction>>(result));
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (!actions[i].disabled && (actions[i].edit || actions[i].command))
            kept.push_back(result[i]);
    return kept;
}

} // namespace

// Completes the request that has this id. Extracting the entry makes the reply count once; an id
// that is unknown, timed out or cancelled has no entry and is ignored. The stored type then
// decides who gets the result.
base::Result<void> ServerSession::handle_reply(std::uint64_t id, const Json& message)
{
    auto node = m_pending.extract(id);
    if (node.empty())
        return {};
    auto outcome = take_response_result(message);
    if (auto* request = std::get_if<DocumentRequest>(&node.mapped())) {
        if (!outcome) {
            request->reply.send(outcome.error());
            return {};
        }
        Json result = std::move(*outcome);
        if (request->projection) {
            // Positions in the answer belong to the projection that was asked about, and after a
            // change they can no longer be placed in the present source.
            if (request->revision && *request->revision != m_projection_revision) {
                request->reply.send(base::Error("Projection changed during request"));
                return {};
            }
            if (!m_documents.contains(request->server_uri)) {
                request->reply.send(base::Error("Projection closed"));
                return {};
            }
            if (!result.is_null()) {
                // An answer may point into other projected files, so their views are looked up by
                // URI, open documents first and then imports. Null means the file is no projection
                // as far as the session knows.
                ProjectedViewLookup others = [this](std::string_view uri) -> const ProjectedView* {
                    if (auto open = m_documents.find(std::string(uri)); open != m_documents.end())
                        return open->second.projection.get();
                    return m_imports ? m_imports->find(uri) : nullptr;
                };
                result = request->projection->remap_reply(request->method, std::move(result), request->server_uri, others);
            }
        }
        // The host names the command's document version in its own count, which runs behind
        // the editor's once several of its changes went as one: the window compares the editor's.
        // A version the host had before the last change it was sent matches no text the editor has.
        if (request->command && result.is_object())
            if (auto found = result.find("documentVersion"); found != result.end() && found->is_number_integer())
                if (auto open = m_uri_of_key.find(request->key); open != m_uri_of_key.end()) {
                    const ServerDocument& document = m_documents.at(open->second);
                    // Example: the server side is at version 7 and the editor at 12. An answer
                    // naming 7 becomes 12, and one naming 6 becomes -1.
                    auto sent = document.keys.find(request->key);
                    bool current = sent != document.keys.end() && found->get<std::int64_t>() == std::int64_t(document.server_version);
                    *found = current ? sent->second : -1;
                }
        // Each case sends exactly one reply, either the reshaped result or the error found while
        // reading it.
        switch (request->follow_up) {
        case FollowUp::None:
            request->reply.send(std::move(result));
            break;
        case FollowUp::SelectionRanges: {
            auto chain = selection_range_chain(result);
            if (chain)
                request->reply.send(std::move(*chain));
            else
                request->reply.send(chain.error());
            break;
        }
        case FollowUp::DocumentSymbols:
        case FollowUp::WorkspaceSymbols: {
            auto rows = request->follow_up == FollowUp::DocumentSymbols ? document_symbol_rows(result, request->server_uri)
                                                                        : workspace_symbol_rows(result);
            if (rows)
                request->reply.send(std::move(*rows));
            else
                request->reply.send(rows.error());
            break;
        }
        case FollowUp::CodeActions: {
            auto kept = kept_code_actions(result);
            if (kept)
                request->reply.send(std::move(*kept));
            else
                request->reply.send(kept.error());
            break;
        }
        case FollowUp::PrepareRename: {
            if (result.is_null()) {
                request->reply.send(base::Error("This symbol cannot be renamed"));
                break;
            }
            // The answer has one of three forms: default behaviour, a range with a placeholder, or
            // a bare range. The editor gets the text to start the rename with, or null if it
            // should work out the name itself.
            auto answer = read_record<PrepareRenameResponse>(result);
            if (!answer) {
                request->reply.send(answer.error());
                break;
            }
            if (const auto* fallback = std::get_if<DefaultBehavior>(&*answer)) {
                if (fallback->default_behavior)
                    request->reply.send(Json(nullptr));
                else
                    request->reply.send(base::Error("This symbol cannot be renamed"));
                break;
            }
            if (const auto* named = std::get_if<RangeWithPlaceholder>(&*answer)) {
                request->reply.send(Json(named->placeholder));
                break;
            }
            const auto* range = &std::get<ProtocolRange>(*answer);
            // Exact means that a position outside the text gives no offset instead of the nearest
            // one; a moved range would offer the wrong name.
            auto exact = [&](ProtocolPosition p) {
                return RopeExt::position_to_offset(request->text, text::Position { text::rows(p.line), text::utf16(p.character) }, text::PositionRule::Exact);
            };
            auto start = exact(range->start);
            auto end = exact(range->end);
            if (!start)
                request->reply.send(base::Error("Invalid rename start"));
            else if (!end)
                request->reply.send(base::Error("Invalid rename end"));
            else if (*start > *end)
                request->reply.send(base::Error("Invalid rename range"));
            else
                request->reply.send(Json(request->text.to_string({ *start, *end })));
            break;
        }
        }
        return {};
    }
    if (auto* prepared = std::get_if<PrepareFileEdits>(&node.mapped())) {
        finish_prepared_edits(*prepared, std::move(outcome));
        return {};
    }
    if (std::holds_alternative<ImportUpdate>(node.mapped())) {
        if (!outcome)
            log(fmt::format("Import update failed: {}", escape_log_text(outcome.error().chain())));
        return {};
    }
    // The other types have returned by now, so this must be a pull. A new type in m_pending
    // without a branch above would make std::get throw here.
    auto& pull = std::get<PullDiagnostics>(node.mapped());
    auto document = m_documents.find(pull.uri);
    if (document == m_documents.end())
        return {};
    // The document may have been closed and opened again, or a newer pull may be running, so the
    // mark is cleared only if it names this pull.
    if (document->second.pull_in_flight == id)
        document->second.pull_in_flight.reset();
    if (!outcome) {
        log(fmt::format("Could not pull diagnostics: {}", escape_log_text(outcome.error().chain())));
        return {};
    }
    // Example: a pull sent at version 3 is dropped when the document is at 4, since its ranges
    // belong to the older text.
    if (document->second.server_version != pull.server_version || !outcome->is_object())
        return {};
    // The protocol also has an unchanged report, which carries no items. The diagnostics shown so
    // far then stay.
    if (outcome->value("kind", Json()) != "full")
        return {};
    auto items = read_record<std::vector<Diagnostic>>((*outcome)["items"]);
    if (!items) {
        log(fmt::format("Dropped unreadable pulled diagnostics: {}", escape_log_text(items.error().message())));
        return {};
    }
    deliver_diagnostics(document->second, std::move(*items));
    return {};
}

// Answers the server's requests and takes in its notifications. Branches that do not return reach
// the error at the end; for a notification that error is not sent, because it has no id.
base::Result<void> ServerSession::handle_request(const std::string& method, const Json& message)
{
    if (method == "ostrel/archiveFile") {
        const Json* id = find_member(message, "id");
        if (!id || id->is_null())
            return {};
        if (!m_setup.tree_files)
            return send_error(message, -32000, "No virtual workspace");
        // The callback also gets the writer. An empty answer, or one with no field set, sends
        // nothing from here. Ending the session is looked at first and wins over an error or a
        // result.
        auto answer = m_setup.tree_files(message, m_setup.writer);
        if (!answer)
            return {};
        if (answer->end_session)
            return base::fail(*answer->end_session);
        if (answer->error)
            return send_error(message, -32000, *answer->error);
        if (answer->result)
            return send_response(message, *answer->result);
        return {};
    }
    if (m_setup.host && method.starts_with("ostrel/")) {
        // An empty value means that the method was not one of the host's, and the search goes on
        // with the branches below.
        if (auto handled = handle_host_method(method, message, m_host_target))
            return *handled;
    }
    // A missing params member becomes null. find_member() accepts that, so the branches below need
    // no check of their own.
    const Json params = message.contains("params") ? message["params"] : Json(nullptr);
    if (method == "window/logMessage") {
        const Json* text = find_member(params, "message");
        // Type 1 is an error in the protocol and goes to the file log, the rest to memory. Calling
        // value() on params is allowed here because a found message proves that it is an object.
        if (text && text->is_string())
            log(escape_log_text(text->get<std::string>()), params.value("type", Json()) == 1 ? LogLevel::File : LogLevel::Memory);
        return {};
    }
    if (method == "workspace/configuration") {
        const Json* items = find_member(params, "items");
        return send_response(message, configuration_reply(items ? *items : Json(nullptr), m_configuration));
    }
    if (method == "client/registerCapability") {
        const Json* registrations = find_member(params, "registrations");
        // A registration is accepted only if every entry is for configuration changes. Example: a
        // list that also names watched files is refused as a whole and falls through to the error
        // at the end.
        bool only_configuration = registrations && registrations->is_array() && !registrations->empty()
            && std::all_of(registrations->begin(), registrations->end(),
                [](const Json& r) { return string_member(r, "method") == "workspace/didChangeConfiguration"; });
        if (only_configuration)
            return send_response(message, nullptr);
    } else if (method == "workspace/workspaceFolders") {
        return send_response(message, m_workspace_folders);
    } else if (method == "workspace/inlayHint/refresh" || method == "workspace/semanticTokens/refresh") {
        bool inlay = method == "workspace/inlayHint/refresh";
        // Without the feature the editors are not told anything, but the server still gets its
        // answer. Otherwise the matching generation goes up and the open keys receive the new
        // providers.
        if (m_providers && (inlay ? m_providers->inlay_hints : m_providers->semantic_tokens != SemanticTokensMode::None)) {
            ++(inlay ? m_providers->inlay_generation : m_providers->semantic_generation);
            for (const auto& [key, uri] : m_uri_of_key)
                emit(event::ProvidersChanged { m_setup.generation, key, *m_providers });
        }
        return send_response(message, nullptr);
    } else if (method == "workspace/diagnostic/refresh") {
        // The pulls are put off by change_delay, so several refreshes in a row lead to one pull
        // for each document.
        for (auto& [uri, document] : m_documents)
            document.pull_deadline = m_setup.clock() + change_delay;
        return send_response(message, nullptr);
    } else if (method == "textDocument/publishDiagnostics") {
        publish_diagnostics(params);
        return {};
    }
    // The code -32601 is JSON-RPC's "method not found".
    return send_error(message, -32601, fmt::format("Ostrel does not support {}", method));
}

void ServerSession::publish_diagnostics(const Json& params)
{
    // A server that offers pulling may push as well. Two sources for one document would overwrite
    // each other, so only pulled results count.
    if (m_pull_diagnostics)
        return;
    // One bad notification costs its own diagnostics, not the whole connection.
    auto read = read_record<PublishDiagnosticsParams>(params);
    if (!read) {
        log(fmt::format("Dropped unreadable diagnostics: {}", escape_log_text(read.error().message())), LogLevel::File);
        return;
    }
    // The server may write a URI in another form than the one used as the key in m_documents, so
    // it is normalized before the lookup.
    std::string uri = base::normalize_file_uri(read->uri);
    auto document = m_documents.find(uri);
    if (document == m_documents.end())
        return;
    // Diagnostics without a version are taken as current. With one, they must fit the last text
    // sent, or their ranges would point at the wrong places.
    if (read->version && *read->version != document->second.server_version)
        return;
    deliver_diagnostics(document->second, std::move(read->diagnostics));
}

// The common end for pushed and pulled diagnostics. It moves them onto the text the editor shows,
// limits them to it, sorts them and sends one event for each editor of the document.
void ServerSession::deliver_diagnostics(ServerDocument& document, std::vector<Diagnostic> diagnostics)
{
    // Those of a projection are shown on the source text.
    if (document.projection)
        diagnostics = document.projection->remap_diagnostics(std::move(diagnostics));
    // Has to match the text the ranges now refer to: after the remapping above that is the source,
    // not the projection.
    const text::Rope& text = document.projection ? document.source : document.text;
    std::uint32_t last_line = std::uint32_t(RopeExt::lines_len(text).value - 1);
    auto clamp = [&](ProtocolPosition& p) {
        p.line = std::min(p.line, last_line);
        auto width = RopeExt::offset_to_utf16(text, RopeExt::line_end_offset(text, text::rows(p.line)))
            - RopeExt::offset_to_utf16(text, RopeExt::line_start_offset(text, text::rows(p.line)));
        p.character = std::uint32_t(std::min<std::uint64_t>(p.character, width.value));
    };
    for (auto& diagnostic : diagnostics) {
        clamp(diagnostic.range.start);
        clamp(diagnostic.range.end);
    }
    // The sort is stable, so diagnostics that start at the same place stay in the server's order.
    std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) { return a.range.start < b.range.start; });
    std::vector<DeliveredDiagnostic> delivered;
    delivered.reserve(diagnostics.size());
    auto point = [&](ProtocolPosition p) { return RopeExt::position_to_char_point(text, text::Position { text::rows(p.line), text::utf16(p.character) }); };
    for (auto& diagnostic : diagnostics) {
        // Both points are worked out before the diagnostic is moved into the list on the line that
        // follows them, and after the limiting above, so they lie inside the text.
        auto start = point(diagnostic.range.start);
        auto end = point(diagnostic.range.end);
        delivered.push_back(DeliveredDiagnostic { std::move(diagnostic), start, end });
    }
    // The editors share one list, but each event carries that editor's own version, by which it
    // can tell whether its text has changed since.
    for (const auto& [key, version] : document.keys)
        emit(event::Diagnostics { m_setup.generation, key, version, delivered });
}

} // namespace app::language
