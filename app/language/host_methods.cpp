/*
 * Turns the messages of a language host into window events, shared-state updates and answers. The
 * dispatcher compares the method name, reads the params through lenient lookups or strict record
 * decoders, and then emits an event, writes the shared state under its lock or responds at once.
 * Prompts, progress tasks and messages are also recorded in the keep-alive object, which the
 * queries here scan for what a request raised and poll for the user's choices. Malformed input is
 * handled per method: some ignore it, some answer with a refusal, and some return an error, which
 * ends the session.
 */
#include "app/language/host_methods.hpp"

#include <algorithm>

#include "app/hosts/configuration_update.hpp"
#include "app/language/edit_records.hpp"
#include "app/language/records.hpp"
#include "base/json_record.hpp"

namespace app::language {

namespace {

using base::json::Node;
using base::json::Presence;

// Reads into `out` when the member holds a value; absent and null leave it as it is.
template <typename T>
auto optional_into(T& out)
{
    // The returned function holds a reference to `out`, so it must run while the record being
    // filled is alive. Decoding into a temporary optional first is what lets null keep the default
    // already in `out`.
    return [&out](const Node& node) -> base::Result<void> {
        std::optional<T> value;
        TRY(base::json::decode(node, value));
        if (value)
            out = std::move(*value);
        return {};
    };
}

template <typename T>
auto discard()
{
    return [](const Node& node) -> base::Result<void> {
        T value {};
        return base::json::decode(node, value);
    };
}

// A type of its own, so that reading a host's provider set selects the decode below.
struct HostProviders {
    EditorProviders providers;
};

// The numbers are the members' places in the array form, 0 to 29 for the 30 given to `open`, so
// changing one changes what a host's array means. Members without `may` have to be present: a set
// lacking "inlayHints" fails, while one lacking "hover" keeps its default.
base::Result<void> decode(const Node& node, HostProviders& out)
{
    auto reader = TRY(base::json::RecordReader::open(node, "EditorProviders", 30));
    EditorProviders& p = out.providers;
    constexpr auto may = Presence::MayBeAbsent;
    TRY(reader.field_with(0, "hover", optional_into(p.hover), may));
    TRY(reader.field_with(1, "definition", optional_into(p.definition), may));
    TRY(reader.field(2, "inlineCompletion", p.inline_completion, may));
    TRY(reader.field_with(3, "completion", optional_into(p.completion), may));
    TRY(reader.field_with(4, "supportedCodeAction", optional_into(p.supported_code_action), may));
    // Null keeps the default mode. Any string but the two known ones fails the whole record, so
    // the host's other providers are not taken over either.
    TRY(reader.field_with(5, "semanticTokens", [&](const Node& member) -> base::Result<void> {
        std::optional<std::string> mode;
        TRY(base::json::decode(member, mode));
        if (!mode)
            return {};
        if (*mode == "range")
            p.semantic_tokens = SemanticTokensMode::Range;
        else if (*mode == "full")
            p.semantic_tokens = SemanticTokensMode::Full;
        else
            return base::fail(fmt::format("unknown variant `{}`, expected `range` or `full`", *mode));
        return {};
    }, may));
    TRY(reader.field(6, "semanticGeneration", p.semantic_generation, may));
    TRY(reader.field(7, "inlayHints", p.inlay_hints));
    TRY(reader.field(8, "inlayGeneration", p.inlay_generation));
    TRY(reader.field(9, "signatureHelp", p.signature_help));
    TRY(reader.field(10, "signatureTriggers", p.signature_triggers));
    TRY(reader.field(11, "signatureRetriggers", p.signature_retriggers));
    TRY(reader.field(12, "selectionRanges", p.selection_ranges, may));
    TRY(reader.field(13, "documentSymbols", p.document_symbols));
    TRY(reader.field(14, "workspaceSymbols", p.workspace_symbols));
    TRY(reader.field(15, "references", p.references));
    TRY(reader.field(16, "implementation", p.implementation));
    TRY(reader.field(17, "declaration", p.declaration, may));
    TRY(reader.field(18, "typeDefinition", p.type_definition));
    TRY(reader.field(19, "rename", p.rename));
    TRY(reader.field(20, "documentColors", p.document_colors, may));
    TRY(reader.field(21, "callHierarchy", p.call_hierarchy, may));
    TRY(reader.field(22, "typeHierarchy", p.type_hierarchy, may));
    // Kept as plain JSON without looking inside; just the outer kind is checked here, so an array
    // or a string is refused.
    TRY(reader.field_with(23, "languageConfiguration", [&](const Node& member) -> base::Result<void> {
        if (member.kind != Node::Kind::Null && member.kind != Node::Kind::Object)
            return base::fail(base::json::invalid_type(member, "an object or null"));
        p.language_configuration = base::json::to_value(member);
        return {};
    }, may));
    TRY(reader.field(24, "onTypeTriggers", p.on_type_triggers, may));
    TRY(reader.field(25, "linkedEditing", p.linked_editing, may));
    TRY(reader.field(26, "editingGeneration", p.editing_generation, may));
    TRY(reader.field(27, "formatting", p.formatting));
    TRY(reader.field(28, "rangeFormatting", p.range_formatting));
    TRY(reader.field(29, "willSave", p.will_save, may));
    return {};
}

// The pointer leads into `value` and is good only while that object lives unchanged. A member that
// is present but null still gives a pointer, so callers that treat null as absent must test for
// it.
const Json* member_of(const Json& value, const char* name)
{
    if (!value.is_object())
        return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

// A member of another type reads the same as a missing one; a caller that needs to tell them apart
// has to use `member_of`.
std::optional<std::string> string_of(const Json& value, const char* name)
{
    const Json* member = member_of(value, name);
    if (!member || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

} // namespace

// `command` is optional, and an empty optional equals no number, so something raised outside a
// request never matches an id, not even 0.
bool HostKeepAlive::raised_for(std::uint64_t id) const
{
    if (visible_prompt && visible_prompt->second.command == id)
        return true;
    if (std::any_of(messages.begin(), messages.end(), [&](const auto& entry) { return entry.second.raised.command == id; }))
        return true;
    return std::any_of(progress.begin(), progress.end(), [&](const auto& entry) { return entry.second.command == id; });
}

bool HostKeepAlive::activating() const
{
    if (visible_prompt && visible_prompt->second.activating)
        return true;
    if (std::any_of(messages.begin(), messages.end(), [](const auto& entry) { return entry.second.raised.activating; }))
        return true;
    return std::any_of(progress.begin(), progress.end(), [](const auto& entry) { return entry.second.activating; });
}

// Polls without waiting. A message stays listed while its channel is empty and still connected;
// otherwise it is reported and removed, so each one is reported once.
std::vector<Json> HostKeepAlive::take_message_choices()
{
    std::vector<Json> choices;
    for (auto it = messages.begin(); it != messages.end();) {
        auto choice = it->second.choice.try_recv();
        if (!choice && !it->second.choice.disconnected()) {
            ++it;
            continue;
        }
        Json params = Json::object();
        params["id"] = it->first;
        // Two optionals are nested here: the outer one says whether anything arrived, the inner
        // one whether the user chose. Message 7 answered with 1 gives {"id": 7, "choice": 1}; an
        // empty choice and a dropped sender both give {"id": 7, "choice": null}.
        params["choice"] = choice && *choice ? Json(**choice) : Json(nullptr);
        choices.push_back(std::move(params));
        // `erase` returns the next entry, so the loop advances here and must not step again.
        it = messages.erase(it);
    }
    return choices;
}

namespace {

// A value of 5 is accepted whether stored as signed or unsigned; -1, 5.0 and "5" all give none.
// The sign test must come before the conversion, which would turn -1 into a huge id.
std::optional<std::uint64_t> unsigned_of(const Json& value, const char* name)
{
    const Json* member = member_of(value, name);
    // Parsed text gives unsigned numbers; values built in the program may hold signed ones.
    if (!member || !member->is_number_integer() || (!member->is_number_unsigned() && member->get<std::int64_t>() < 0))
        return std::nullopt;
    return member->get<std::uint64_t>();
}

// Lenient on purpose of the lookups: a missing or unreadable "command" gives none, and anything
// but a true boolean counts as not activating.
HostKeepAlive::Raised raised_of(const Json& params)
{
    const Json* activating = member_of(params, "activating");
    return { unsigned_of(params, "command"), activating && activating->is_boolean() && activating->get<bool>() };
}

} // namespace

// Places 0 to 8 of the array form, as with the provider set. "source" is required because the
// dispatcher finds the owning editor by it, not by the document's own "uri".
base::Result<void> decode(const Node& node, VirtualDocument& out)
{
    auto reader = TRY(base::json::RecordReader::open(node, "VirtualDocument", 9));
    constexpr auto may = Presence::MayBeAbsent;
    TRY(reader.field(0, "uri", out.uri));
    TRY(reader.field(1, "name", out.name));
    TRY(reader.field(2, "text", out.text));
    TRY(reader.field_with(3, "column", optional_into(out.column), may));
    TRY(reader.field_with(4, "preview", optional_into(out.preview), may));
    TRY(reader.field(5, "preserveFocus", out.preserve_focus));
    TRY(reader.field(6, "selection", out.selection, may));
    TRY(reader.field_with(7, "view", optional_into(out.view), may));
    TRY(reader.field(8, "source", out.source));
    return {};
}

// The decoded entries are dropped: this only proves that the list is readable, and the event later
// carries the original JSON. The first unreadable entry fails the whole list, while an empty array
// passes.
base::Result<void> check_workspace_changes(const Json& files)
{
    const Node node = base::json::to_node(files);
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "a sequence"));
    for (const Node& entry : node.items) {
        std::variant<hosts::ResourceEdit, WorkspaceTextEdit> change;
        TRY(decode_untagged(entry, change, "WorkspaceChange"));
    }
    return {};
}

base::Result<EditorProviders> read_host_editor_providers(const Json& params)
{
    // Works on a copy because the message belongs to the caller. The object test matters:
    // nlohmann's `erase` by key throws on an array, which is the other form a set may have.
    Json rest = params;
    // The document's URI travels with the set but is not part of it.
    if (rest.is_object())
        rest.erase("uri");
    return TRY(read_record<HostProviders>(rest)).providers;
}

// There are three outcomes: none leaves the method to the session as unknown, an error ends the
// session, and success means the message was dealt with, which includes being ignored.
std::optional<base::Result<void>> handle_host_method(const std::string& method, const Json& message, HostMethodTarget& target)
{
    // Missing params become null, in which the lookups find no members, so the branches below need
    // no separate test for them.
    const Json params = message.contains("params") ? message["params"] : Json(nullptr);
    if (method == "ostrel/updateConfiguration") {
        // Answered once the file is written (or refused), so the extension's promise settles
        // with what is on disk.
        const Json* kept = target.workspace_fallback ? &*target.workspace_fallback : nullptr;
        return target.respond(message, hosts::write_workspace_update(params, target.workspace_folder, kept, target.excluded_workspace_keys));
    }
    if (method == "ostrel/editorProviders") {
        auto uri = string_of(params, "uri");
        // A missing URI and a URI without an open document both end up as an empty list, and the
        // set is dropped without being decoded.
        auto keys = uri ? target.keys_of_uri(*uri) : std::vector<std::uint64_t> {};
        if (keys.empty())
            return base::Result<void> {};
        auto providers = read_host_editor_providers(params);
        // An unreadable set costs the host its providers, not its session: it is logged and
        // counted as handled.
        if (!providers) {
            target.log(fmt::format("Ignored unreadable editor providers: {}", escape_log_text(providers.error().message())));
            return base::Result<void> {};
        }
        // One document may have several editor keys, so each gets an event with its own copy of
        // the set.
        for (auto key : keys)
            target.emit(event::ProvidersChanged { target.generation, key, *providers });
        return base::Result<void> {};
    }
    if (method == "ostrel/documentReady") {
        auto uri = string_of(params, "uri");
        if (!uri || !target.mark_ready(*uri))
            return base::Result<void> {};
        target.log("Language client ready");
        for (auto key : target.keys_of_uri(*uri))
            target.emit(event::DocumentReady { target.generation, key });
        return base::Result<void> {};
    }
    // Both ways out return an error, so this message ends the session even when it carries no text
    // at all.
    if (method == "ostrel/activationFailed") {
        std::string text = string_of(params, "message").value_or("Extension activation failed");
        // The stack is the cause: the outermost message stays the extension's own.
        if (auto stack = string_of(params, "stack"); stack && !stack->empty())
            return base::Result<void>(base::fail(base::Error(*stack).context(text)));
        return base::Result<void>(base::fail(text));
    }
    // A task is tracked in three places: `progress` for the request timeouts, `progress_reports`
    // for its channel, and the shared titles for the window. "begin" fills them and "end" must
    // clear them all, or a finished task would still count as running. Other kinds pass without
    // effect.
    if (method == "ostrel/progress" && target.keep_alive) {
        auto kind = string_of(params, "kind");
        auto id = unsigned_of(params, "id");
        if (!kind || !id)
            return base::Result<void>(base::fail("Unreadable progress request"));
        auto& reports = target.keep_alive->progress_reports;
        if (*kind == "begin") {
            target.keep_alive->progress[*id] = raised_of(params);
            // The sender stays here and the receiver leaves with the event. Beginning an id again
            // replaces its sender, which closes the earlier channel.
            auto [sender, receiver] = base::channel<event::ProgressReport>();
            reports.insert_or_assign(*id, std::move(sender));
            const Json* notification = member_of(params, "notification");
            const Json* cancellable = member_of(params, "cancellable");
            event::Progress begun { target.generation, *id, string_of(params, "title").value_or(""),
                notification && notification->is_boolean() && notification->get<bool>(),
                std::make_shared<base::Receiver<event::ProgressReport>>(std::move(receiver)), {} };
            // Cancelling is offered only for a cancellable notification with a writer to send on.
            // The callback keeps its own copies of the outlet and the id because it runs after
            // this call has returned.
            if (begun.notification && cancellable && cancellable->is_boolean() && cancellable->get<bool>() && target.outlet)
                begun.cancel = [outlet = target.outlet, task = *id] { (void)outlet->send(host_notification("ostrel/cancelProgress", Json { { "id", task } })); };
            target.emit(std::move(begun));
        } else if (*kind == "report") {
            // A report for an id that has not begun, or has already ended, finds no channel and is
            // dropped.
            if (auto found = reports.find(*id); found != reports.end()) {
                event::ProgressReport report { string_of(params, "message"), std::nullopt };
                if (const Json* percent = member_of(params, "percent"); percent && percent->is_number())
                    report.percent = percent->get<double>();
                found->second.send(std::move(report));
            }
        } else if (*kind == "end") {
            target.keep_alive->progress.erase(*id);
            reports.erase(*id);
        }
        if (target.shared && (*kind == "begin" || *kind == "end")) {
            std::lock_guard lock(target.shared->mutex);
            if (*kind == "begin")
                target.shared->progress[*id] = string_of(params, "title").value_or("");
            else
                target.shared->progress.erase(*id);
        }
        return base::Result<void> {};
    }
    if (method == "ostrel/prompt" && target.keep_alive) {
        auto request = hosts::read_host_record<hosts::QuickInputRequest>(params);
        if (!request)
            return base::Result<void>(base::fail(request.error().context("Unreadable prompt message")));
        auto& visible = target.keep_alive->visible_prompt;
        // Showing a prompt replaces whichever one was recorded. If 4 is visible and 5 is shown, a
        // late hide of 4 is ignored and 5 stays recorded.
        if (request->op == hosts::PromptOp::Show) {
            visible = std::pair { request->id, HostKeepAlive::Raised { request->command, request->activating } };
        } else {
            // Updates and hides of a prompt that is not the one on screen are stale.
            if (!visible || visible->first != request->id)
                return base::Result<void> {};
            if (request->op == hosts::PromptOp::Hide)
                visible.reset();
        }
        std::weak_ptr<HostMessageSink> sink;
        if (target.shared) {
            // The lock covers just the copying of the sink and is released before the event goes
            // out. The weak pointer does not keep the sink alive once the host has stopped.
            std::lock_guard lock(target.shared->mutex);
            sink = target.shared->sinks.prompt;
        }
        target.emit(event::Prompt { target.generation, std::move(*request), std::move(sink) });
        return base::Result<void> {};
    }
    if (method == "ostrel/window") {
        // Only the kind is checked here; the event passes the params on whole.
        if (auto kind = hosts::read_window_event_kind(params); !kind)
            return base::Result<void>(base::fail(kind.error().context("Unreadable window event")));
        target.emit(event::HostWindow { target.generation, params });
        return base::Result<void> {};
    }
    if (method == "ostrel/showMessage" && target.keep_alive) {
        auto request = hosts::read_host_record<hosts::MessageRequest>(params);
        if (!request)
            return base::Result<void>(base::fail(request.error().context("Unreadable message request")));
        // The reverse of progress: here the receiver stays, for `take_message_choices` to poll,
        // and the sender goes to the window.
        auto [sender, receiver] = base::channel<std::optional<std::uint32_t>>();
        // This has to come before the event, which moves `*request` away together with the id and
        // the flags read here.
        target.keep_alive->messages.insert_or_assign(request->id,
            HostKeepAlive::OpenMessage { HostKeepAlive::Raised { request->command, request->activating }, std::move(receiver) });
        target.emit(event::ShowMessage { target.generation, std::move(*request), target.log_channel, std::move(sender) });
        return base::Result<void> {};
    }
    if (method == "ostrel/filesystem") {
        std::weak_ptr<HostMessageSink> sink;
        if (target.shared) {
            std::lock_guard lock(target.shared->mutex);
            sink = target.shared->sinks.filesystem;
        }
        target.emit(event::FileSystemMessage { params, std::move(sink) });
        return base::Result<void> {};
    }
    if (method == "ostrel/workspaceEdit") {
        // Rename participants may edit while their import update runs; anything else only
        // during a command, on the document and version it runs for.
        auto rename = unsigned_of(params, "rename");
        // An id whose import update is no longer running is cleared, so the edit then has to pass
        // the command check like any other.
        if (rename && !(target.import_update_pending && target.import_update_pending(*rename)))
            rename.reset();
        // A valid rename skips the command check, which is why its event carries key 0 and version
        // 0.
        auto matched = rename || !target.command_document ? std::nullopt : target.command_document(params);
        const Json* files = member_of(params, "files");
        // Any failed condition answers with an error object and emits nothing, so an edit is never
        // passed on in part. `files` is tested before it is dereferenced.
        if ((!rename && !matched) || !files || !check_workspace_changes(*files) || !target.outlet)
            return target.respond(message, Json { { "error", "The command or source document changed" } });
        const Json* id = member_of(message, "id");
        // A request is not answered here: its id and the writer travel with the event for the
        // later answer. A missing or null id leaves the writer empty.
        event::HostAnswer answer { id && !id->is_null() ? target.outlet : nullptr, id ? *id : Json(nullptr) };
        event::WorkspaceEdit edit { target.generation, *files, rename, matched ? matched->key : 0, matched ? matched->version : 0,
            std::move(answer) };
        target.emit(std::move(edit));
        return base::Result<void> {};
    }
    if (method == "ostrel/editorEdit") {
        auto matched = target.command_document ? target.command_document(params) : std::nullopt;
        const Json* listed = member_of(params, "edits");
        // A missing list becomes a failed result, so the one test below covers both a missing and
        // an unreadable list.
        auto edits = listed ? read_record<std::vector<Edit>>(*listed) : base::Result<std::vector<Edit>>(base::fail("missing field `edits`"));
        if (!matched || !edits || !target.outlet)
            return target.respond(message, false);
        const Json* id = member_of(message, "id");
        // A notification is applied without an answer.
        event::HostAnswer answer { id && !id->is_null() ? target.outlet : nullptr, id ? *id : Json(nullptr) };
        target.emit(event::EditorEdit { target.generation, matched->key, matched->version, std::move(*edits), std::move(answer) });
        return base::Result<void> {};
    }
    if (method == "ostrel/showVirtualDocument") {
        auto document = read_record<VirtualDocument>(params);
        // An unreadable document leaves the keys empty, so the refusal below also guards every
        // later use of `document`.
        std::vector<std::uint64_t> keys = document ? target.keys_of_uri(document->source) : std::vector<std::uint64_t> {};
        if (keys.empty() || !target.outlet)
            return target.respond(message, nullptr);
        const Json* id = member_of(message, "id");
        event::HostAnswer answer { target.outlet, id ? *id : Json(nullptr) };
        // Must be made before the next statement moves the document, since it reads `view` from
        // it.
        auto handle = std::make_shared<VirtualDocumentHandle>(target.outlet, document->view);
        target.emit(event::ShowVirtualDocument { target.generation, std::move(answer), std::move(*document), keys.front(), std::move(handle) });
        return base::Result<void> {};
    }
    if (method == "ostrel/virtualDocumentChanged") {
        auto view = unsigned_of(params, "view");
        const Json* text = member_of(params, "text");
        // An empty text is a valid change; a missing view or a text that is not a string drops the
        // message.
        if (view && text && text->is_string())
            target.emit(event::VirtualDocumentChanged { target.generation, *view, text->get<std::string>() });
        return base::Result<void> {};
    }
    if (method == "ostrel/setContext") {
        auto key = string_of(params, "key");
        if (!key)
            return base::Result<void> {};
        // A null or missing value removes the key, so the shared context never stores a null from
        // here.
        const Json* value = member_of(params, "value");
        {
            // The inner block releases the lock before the event is emitted. `std::mutex` cannot
            // be locked twice by one thread, so a receiver that reads the context straight away
            // would otherwise block.
            std::lock_guard lock(target.shared->mutex);
            if (value && !value->is_null())
                target.shared->context[*key] = *value;
            else
                target.shared->context.erase(*key);
        }
        target.emit(event::SharedStateChanged { target.generation });
        return base::Result<void> {};
    }
    if (method == "ostrel/commandsChanged") {
        const Json* commands = member_of(params, "commands");
        // One entry that is not a string rejects the whole list, and the previous commands stay in
        // force.
        if (!commands || !commands->is_array()
            || !std::all_of(commands->begin(), commands->end(), [](const Json& c) { return c.is_string(); }))
            return base::Result<void> {};
        // Built before locking, so the lock is held for a single move. The list replaces the old
        // one rather than adding to it, and duplicates collapse.
        std::set<std::string> set;
        for (const auto& command : *commands)
            set.insert(command.get<std::string>());
        {
            std::lock_guard lock(target.shared->mutex);
            target.shared->commands = std::move(set);
        }
        target.emit(event::SharedStateChanged { target.generation });
        return base::Result<void> {};
    }
    if (method == "ostrel/renameListener") {
        // A flag that is missing or not a boolean reads as false, so every message sets all three:
        // {"active": true} turns the rename listener on and the other two off.
        auto flag = [&](const char* name) {
            const Json* value = member_of(params, name);
            return value && value->is_boolean() && value->get<bool>();
        };
        std::lock_guard lock(target.shared->mutex);
        target.shared->rename_listeners = flag("active");
        target.shared->create_listeners = flag("create");
        target.shared->delete_listeners = flag("delete");
        return base::Result<void> {};
    }
    // Also reached by progress, prompt and message requests when the target has no keep-alive
    // object.
    return std::nullopt;
}

} // namespace app::language
