/*
 * Connects open editors to language servers and extension hosts. sync_language_documents drives
 * it: it closes the documents of editors that went, calls attach for editors not yet considered
 * and passes on the current texts. attach opens the document and installs the providers, which
 * turn the editor's questions into protocol requests and await the replies in coroutines. Events
 * return through the app-event channel to handle_language_event, which matches them by connection
 * generation and editor id. The shared state lives in ostrel.language; detach_language_document
 * clears the considered mark there, so that the next sync attaches the editor again.
 */
#include "app/window/editor/hover.hpp"
#include "app/window/editor/quick_actions.hpp"
#include "app/window/editor/signature_help.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/language/hooks.hpp"
#include "app/window/language/definition_trust.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/editor/linked_editing.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/editor/comments.hpp"
#include "app/window/editor/document_trust.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/language/command_results.hpp"
#include "app/language/completions.hpp"
#include "app/language/extension_match.hpp"
#include "app/language/feature_records.hpp"
#include "app/language/host_launch.hpp"
#include "app/language/results.hpp"
#include "app/operations/opening.hpp"
#include "app/settings/model.hpp"
#include "app/settings/project_settings.hpp"
#include "app/state/log_store.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/host_diagnostics.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/language/language_host_events.hpp"
#include "app/window/language/language_host_filesystems.hpp"
#include "app/window/language/language_reattach.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/editor/on_type_formatting.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/editor/textmate.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-base/input/completions.hpp"
#include "ui-base/input/definitions.hpp"
#include "ui-base/input/hover.hpp"

namespace app::window {

namespace fs = std::filesystem;
namespace cm = ui_base::input::completions;
namespace hv = ui_base::input::hover;
namespace df = ui_base::input::definitions;
using editor::EditorDocument;
using editor::EditorState;
using language::SyncedDocument;
using namespace std::chrono_literals;

// How often a provider's task looks at its reply slot; the slot never blocks.
constexpr auto reply_poll = 10ms;

namespace {

// Code points from 0x80 up count as identifier characters without a further test, so a typed é can
// open completions as a typed e does. isalnum is reached just for ASCII, which keeps its argument
// in the range it is defined for.
bool is_identifier_char(char32_t c) { return c == U'_' || c == U'$' || c >= 0x80 || (c < 0x80 && std::isalnum(static_cast<int>(c))); }

// Completions and inline suggestions from the editor's first service. The document is held weakly:
// a provider that outlives it answers with an error, an empty list or nullopt instead of keeping
// it open. Items that can be resolved carry their JSON in data, which is how resolve_completion
// finds its way back to the server.
class ServerCompletions final : public cm::CompletionProvider {
public:
    explicit ServerCompletions(std::weak_ptr<SyncedDocument> document)
        : m_document(std::move(document))
    {
    }

    // Gives a ready task when there is nothing to wait for: a gone document is an error, while
    // having no request to make is an empty list. Otherwise the requests go to answer(), along
    // with the text and offset they were made for.
    gui::Task<cm::CompletionList> completions_at(const ::text::Rope& text, ::text::ByteCount offset, const cm::CompletionTrigger& trigger,
        gui::App&) override
    {
        auto document = m_document.lock();
        if (!document)
            return gui::Task<cm::CompletionList>::ready(cm::CompletionList(base::fail("Editor is closed")));
        language::Json params = language::text_document_position_params(*document, text, offset);
        // The protocol's triggerKind 2 goes out with the typed text when that text ends in one of
        // the server's triggers. Anything else, typed letters included, is sent as 1: with "." as
        // a trigger, typing "." sends 2 and typing "a" sends 1.
        bool by_character = trigger.kind == cm::TriggerKind::Typed && trigger.text && is_trigger_character(*document, *trigger.text);
        params["context"] = by_character ? language::Json { { "triggerKind", 2 }, { "triggerCharacter", *trigger.text } }
                                         : language::Json { { "triggerKind", 1 } };
        auto requests = language::completion_request({ document }, text, params);
        if (requests.empty())
            return gui::Task<cm::CompletionList>::ready(cm::CompletionList(std::vector<cm::CompletionItem> {}));
        return answer(std::move(requests), text, offset);
    }

    // Typed text opens the list when it ends in a server trigger or when its last character can be
    // part of an identifier. With "." as the one trigger, "foo." and "ab" open it, and "a " does
    // not.
    bool is_completion_trigger(::text::ByteCount, std::string_view inserted, gui::App&) override
    {
        auto document = m_document.lock();
        if (!document || inserted.empty())
            return false;
        if (is_trigger_character(*document, inserted))
            return true;
        // floor_boundary steps back from the last byte to the start of its character, so that a
        // multi-byte character is decoded whole: for "é", two bytes long, index 1 goes back to 0.
        // The test for empty text above keeps size() - 1 from wrapping around.
        std::size_t last = base::utf8::floor_boundary(inserted, inserted.size() - 1);
        auto decoded = base::utf8::decode(inserted, last);
        return decoded && is_identifier_char(decoded->code_point);
    }

private:
    // Compares with the end of the text, since an insertion can be longer than the trigger. Empty
    // triggers are skipped because ends_with holds for an empty string whatever the text is.
    // Before the features are known nothing matches.
    static bool is_trigger_character(const SyncedDocument& document, std::string_view text)
    {
        if (!document.features)
            return false;
        for (const std::string& trigger : document.features->completion_triggers)
            if (!trigger.empty() && text.ends_with(trigger))
                return true;
        return false;
    }

    // The parameters are taken by value because the coroutine goes on after its caller's
    // references may have ended. The replies are awaited one after another, in the order of the
    // requests, and failed ones are kept too, so that the conversion judges them together.
    static gui::Task<cm::CompletionList> answer(std::vector<language::CompletionRequest> requests, ::text::Rope text, ::text::ByteCount offset)
    {
        std::vector<language::CompletionOutcome> outcomes;
        for (auto& request : requests) {
            auto waiting = await_gate(std::move(request.gate));
            auto result = co_await waiting;
            outcomes.push_back({ std::move(result), request.connection, static_cast<std::uint32_t>(request.version) });
        }
        auto list = language::convert_completion_response(outcomes, text, offset);
        if (!list)
            co_return base::fail(list.error().message());
        std::vector<cm::CompletionItem> items;
        items.reserve(list->size());
        for (const auto& converted : *list)
            items.push_back(editor_item(converted));
        co_return items;
    }

public:
    // An item that carries its connection's resolve data goes back to that connection while
    // the document still has the text it was listed for.
    std::optional<gui::Task<base::Result<cm::CompletionItem>>> resolve_completion(const ::text::Rope& text, const cm::CompletionItem& item,
        gui::App&) override
    {
        auto document = m_document.lock();
        if (!document || !item.data || !document->features || !document->features->completion_resolve)
            return std::nullopt;
        // Parsing without exceptions turns a broken data string into a discarded value, which
        // becomes nullopt here, instead of a throw in the middle of the editor's call.
        auto held = language::Json::parse(*item.data, nullptr, false);
        auto data = held.is_discarded() ? std::nullopt : language::completion_resolve_data(held);
        // The generation tells one connection from the next. Resolve data means something just to
        // the connection that issued it, so an item listed before a server was replaced is not
        // sent to the new one.
        if (!data || data->session != document->connection().generation())
            return std::nullopt;
        // The text is synced before the versions are compared, so that version() stands for what
        // the editor shows now. An item listed at revision 5 is refused when the version has
        // become 6, because its edits hold offsets of the older text.
        document->sync_text(text);
        if (data->revision != static_cast<std::uint32_t>(document->version()))
            return std::nullopt;
        auto gate = language::document_request(document, text, "completionItem/resolve", data->original);
        if (!gate)
            return std::nullopt;
        // Rebuilds the converted form from what the editor holds, with the edits already in byte
        // offsets. The reply is merged into it, so the listed item is the starting point rather
        // than the reply alone.
        language::ConvertedCompletion converted;
        converted.item = std::move(held);
        if (item.text_edit)
            converted.edit = { item.text_edit->range, item.text_edit->new_text };
        for (const auto& edit : item.additional_edits)
            converted.additional_edits.push_back({ edit.range, edit.new_text });
        return resolve(std::move(*gate), std::move(converted), text);
    }

    // A gone document, a server without the feature and a request that cannot be made give an
    // empty list, not an error, as a suggestion nobody asked for by name should not raise a
    // message. The trigger goes out as the enum's number, so the values of cm::InlineTriggerKind
    // have to stay those of the protocol.
    gui::Task<cm::InlineCompletionList> inline_completions(const ::text::Rope& text, ::text::ByteCount offset, cm::InlineTriggerKind trigger,
        gui::App&) override
    {
        auto document = m_document.lock();
        if (!document || !document->features || !document->features->inline_completion)
            return gui::Task<cm::InlineCompletionList>::ready(cm::InlineCompletionList(std::vector<cm::InlineCompletionItem> {}));
        language::Json params = language::text_document_position_params(*document, text, offset);
        params["context"] = { { "triggerKind", static_cast<int>(trigger) } };
        auto gate = language::document_request(document, text, "textDocument/inlineCompletion", std::move(params));
        if (!gate)
            return gui::Task<cm::InlineCompletionList>::ready(cm::InlineCompletionList(std::vector<cm::InlineCompletionItem> {}));
        return inline_answer(std::move(*gate), document->connection().generation(), text);
    }

    // The accepted suggestion's command names its connection; the host runs the command
    // it keeps under the suggestion's id. Whatever it answers is of no use here.
    void accept_inline_completion(const std::string& command, gui::App&) override
    {
        auto document = m_document.lock();
        auto parsed = language::Json::parse(command, nullptr, false);
        if (!document || parsed.is_discarded())
            return;
        auto read = language::read_record<language::Command>(parsed);
        auto acceptance = read ? language::inline_acceptance(*read) : std::nullopt;
        // The id is one the issuing connection keeps, so a suggestion from an earlier generation
        // is dropped here rather than run as whatever the present host holds under the same
        // number.
        if (!acceptance || acceptance->session != document->connection().generation())
            return;
        (void)language::send_document_request(*document, "ostrel/acceptInline", language::Json { { "id", acceptance->id } });
    }

private:
    // Builds the editor's item from the protocol's JSON, both for the list and for a resolved
    // item. The label is read without a test, so the item passed in must have one that is a
    // string. The details, the snippet format and the deprecated flag are taken when present with
    // the expected type and are otherwise left at their defaults.
    static cm::CompletionItem editor_item(const language::ConvertedCompletion& converted)
    {
        const language::Json& item = converted.item;
        cm::CompletionItem out;
        out.label = item["label"].get<std::string>();
        if (auto detail = item.find("detail"); detail != item.end() && detail->is_string())
            out.detail = detail->get<std::string>();
        if (auto details = item.find("labelDetails"); details != item.end() && details->is_object()) {
            if (auto detail = details->find("detail"); detail != details->end() && detail->is_string())
                out.label_detail = detail->get<std::string>();
            if (auto description = details->find("description"); description != details->end() && description->is_string())
                out.label_description = description->get<std::string>();
        }
        if (auto documentation = item.find("documentation"); documentation != item.end())
            if (std::string doc = language::markup_text(*documentation); !doc.empty())
                out.documentation = std::move(doc);
        out.text_edit = cm::TextEdit { converted.edit.range, converted.edit.new_text };
        for (const auto& edit : converted.additional_edits)
            out.additional_edits.push_back({ edit.range, edit.new_text });
        auto format = item.find("insertTextFormat");
        // The protocol writes 2 for a snippet and 1 for plain text. A missing or non-integer
        // format counts as plain, so that a "$" in such an item is inserted as it stands.
        out.snippet = format != item.end() && format->is_number_integer() && format->get<int>() == 2;
        auto deprecated = item.find("deprecated");
        out.deprecated = deprecated != item.end() && deprecated->is_boolean() && deprecated->get<bool>();
        // The whole item is kept, not just its resolve data, because resolve_completion starts the
        // merge from it. Without resolve data the field stays unset, and resolve_completion then
        // returns nullopt before it touches the document.
        if (language::completion_resolve_data(item))
            out.data = item.dump();
        return out;
    }

    // Merges the reply into the held item and builds the result with editor_item, so a resolved
    // item has the same form as a listed one and can carry resolve data again. The text is the one
    // the request was made for, which the edits are converted against.
    static gui::Task<base::Result<cm::CompletionItem>> resolve(language::RequestGate gate, language::ConvertedCompletion held, ::text::Rope text)
    {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        auto merged = language::convert_completion_item(reply, std::move(held), text);
        if (!merged)
            co_return base::fail(merged.error().message());
        co_return editor_item(*merged);
    }

    // Wraps the one reply in a list because the converter takes the outcomes of several
    // connections. The session goes in with it, so that the suggestion's command can name the
    // connection that accept_inline_completion checks.
    static gui::Task<cm::InlineCompletionList> inline_answer(language::RequestGate gate, std::uint64_t session, ::text::Rope text)
    {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        std::vector<language::InlineCompletionOutcome> outcomes;
        outcomes.push_back({ session, std::move(reply) });
        std::vector<cm::InlineCompletionItem> items;
        for (auto& suggestion : language::convert_inline_completion(outcomes, text)) {
            cm::InlineCompletionItem item;
            item.insert_text = std::move(suggestion.insert_text);
            item.filter_text = std::move(suggestion.filter_text);
            if (suggestion.range) {
                auto at = [&](::text::CharPoint p) { return ::text::RopeExt::char_point_to_offset(text, p.row, p.column); };
                // An end that lies before the start is raised to the start, so the range is empty
                // at worst and not reversed: a start of 12 and an end of 9 give 12 to 12.
                item.range = ::text::ByteRange { at(suggestion.range->first), std::max(at(suggestion.range->first), at(suggestion.range->second)) };
            }
            item.snippet = suggestion.insert_text_format == 2;
            if (suggestion.command)
                item.command = language::to_json(*suggestion.command).dump();
            items.push_back(std::move(item));
        }
        co_return items;
    }

    std::weak_ptr<SyncedDocument> m_document;
};

// Hover from the editor's first service. Failure and silence are kept apart: a request or reply
// that fails is an error, while a closed document, a server without hover and a reply with nothing
// to say give an empty optional.
class ServerHover final : public hv::HoverProvider {
public:
    explicit ServerHover(std::weak_ptr<SyncedDocument> document)
        : m_document(std::move(document))
    {
    }

    gui::Task<hv::HoverAnswer> hover(const ::text::Rope& text, ::text::ByteCount offset, gui::App&) override
    {
        auto document = m_document.lock();
        // While the features are still unknown the request is made all the same; it is held back
        // just when they are known to lack hover. Inline completions go the other way and wait
        // until the feature is reported.
        if (!document || (document->features && !document->features->hover))
            return gui::Task<hv::HoverAnswer>::ready(hv::HoverAnswer(std::optional<hv::Hover> {}));
        auto gate = language::document_request(document, text, "textDocument/hover",
            language::text_document_position_params(*document, text, offset));
        if (!gate)
            return gui::Task<hv::HoverAnswer>::ready(hv::HoverAnswer(base::fail(gate.error().message())));
        return answer(std::move(*gate), text);
    }

private:
    static gui::Task<hv::HoverAnswer> answer(language::RequestGate gate, ::text::Rope text)
    {
        auto waiting = await_gate(std::move(gate));
        auto result = co_await waiting;
        if (!result)
            co_return base::fail(result.error().message());
        // The result holds an optional, so there are two tests: the first for a reply that cannot
        // be read, the second for a valid reply without a hover.
        auto hover = language::read_hover_response(*result, text);
        if (!hover)
            co_return base::fail(hover.error().message());
        if (!*hover)
            co_return std::optional<hv::Hover> {};
        co_return std::optional<hv::Hover>(hv::Hover { { hv::MarkedString { (*hover)->text } }, (*hover)->range });
    }

    std::weak_ptr<SyncedDocument> m_document;
};

// The byte offsets of a protocol range in `in`, clamped.
::text::ByteRange byte_range(const ::text::Rope& in, const language::ProtocolRange& range)
{
    // Protocol columns count UTF-16 units while the rope counts bytes, so both ends are converted
    // through the text: on the line "é=1", character 1 is byte 2. Positions outside the text are
    // clamped, with the end of the text as the last resort, and an end before the start gives an
    // empty range.
    auto at = [&](language::ProtocolPosition p) {
        return ::text::RopeExt::position_to_offset(in, ::text::Position { ::text::RowCount(p.line), ::text::utf16(p.character) },
            ::text::PositionRule::Clamp)
            .value_or(in.len());
    };
    return ::text::ByteRange { at(range.start), std::max(at(range.start), at(range.end)) };
}

// The text of another file a definition leads to, for its byte offsets; empty when unreadable.
// The server names the file: only a regular file of a size an editor opens is read (never a
// device or a pipe that would not end).
constexpr std::uintmax_t max_target_bytes = std::uintmax_t(64) << 20;
::text::Rope read_target_text(const std::string& uri)
{
    auto path = base::file_uri_to_path(uri);
    std::error_code error;
    // The order matters: file_size is asked just for a regular file, and error is read last
    // because either call can set it. A file of exactly 64 MiB is read, one byte more is not. The
    // empty text returned instead clamps a definition's range to offset 0, so the link still leads
    // to the start of its file.
    if (!path || !fs::is_regular_file(*path, error) || fs::file_size(*path, error) > max_target_bytes || error)
        return {};
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ::text::Rope(bytes.str());
}

using TreeReader = std::function<::text::Rope(const std::string& uri)>;

// Finds definitions and converts their protocol ranges into byte ranges, for which the text of
// each target file is needed. With a tree reader, other files are read through it instead of from
// the disk, for documents that come from an archive or a remote tree.
class ServerDefinitions final : public df::DefinitionProvider {
public:
    ServerDefinitions(std::weak_ptr<SyncedDocument> document, TreeReader tree_reader)
        : m_document(std::move(document))
        , m_tree_reader(std::move(tree_reader))
    {
    }

    // The app is passed on as a plain pointer and used after the first awaits, so it has to
    // outlive the task. The text is the rope as it was asked about, and ranges in this document
    // are converted against it even if the editor changes meanwhile.
    gui::Task<df::Definitions> definitions(const ::text::Rope& text, ::text::ByteCount offset, gui::App& app) override
    {
        auto document = m_document.lock();
        if (!document)
            return gui::Task<df::Definitions>::ready(df::Definitions(base::fail("Editor is closed")));
        auto gates = language::definition_request({ document }, text, offset);
        if (gates.empty())
            return gui::Task<df::Definitions>::ready(df::Definitions(std::vector<df::LocationLink> {}));
        return answer(std::move(gates), text, document->uri(), &app, m_tree_reader);
    }

private:
    static gui::Task<df::Definitions> answer(std::vector<language::RequestGate> gates, ::text::Rope text, std::string uri, gui::App* app,
        TreeReader tree_reader)
    {
        // All the replies are gathered before the merge, failed ones included, so that
        // merge_definition_results decides when a failure counts for the whole answer.
        std::vector<base::Result<language::Json>> outcomes;
        for (auto& gate : gates) {
            auto waiting = await_gate(std::move(gate));
            outcomes.push_back(co_await waiting);
        }
        auto links = language::merge_definition_results(outcomes);
        if (!links)
            co_return base::fail(links.error().message());
        // Other files are read off the UI thread, once each, for their byte offsets.
        std::vector<std::string> others;
        // Targets in the asking document are left out of the reading: they use the rope in memory,
        // which holds unsaved changes that the file does not. The linear search keeps each other
        // file once, so ten links into one file cost one read.
        for (const auto& link : *links)
            if (link.target_uri != uri && std::find(others.begin(), others.end(), link.target_uri) == others.end())
                others.push_back(link.target_uri);
        // The closure has its own copies of the list and the reader, as it runs on another thread
        // while this coroutine is suspended. Its map comes back whole, so the two sides share
        // nothing while the files are read.
        auto reading = app->background_spawn([others, tree_reader] {
            std::map<std::string, ::text::Rope> texts;
            for (const auto& other : others)
                texts.emplace(other, tree_reader ? tree_reader(other) : read_target_text(other));
            return texts;
        });
        auto texts = co_await reading;
        std::vector<df::LocationLink> out;
        for (const auto& link : *links) {
            // Each other target was put into texts by the reading above, so the lookup finds it.
            // The target's range is converted in the target's text, and the origin's range below
            // in the asking document's text; mixing them up would give offsets of the wrong file.
            const ::text::Rope& target = link.target_uri == uri ? text : texts[link.target_uri];
            df::LocationLink converted { link.target_uri, byte_range(target, link.target_selection_range) };
            if (link.origin_selection_range)
                converted.origin_range = byte_range(text, *link.origin_selection_range);
            out.push_back(std::move(converted));
        }
        co_return out;
    }

    std::weak_ptr<SyncedDocument> m_document;
    TreeReader m_tree_reader;
};

inline constexpr std::string_view document_changed_text = "The document changed. Open Code Actions again.";

// Code actions: quick fixes asked for the editor's range with the diagnostics that overlap
// it, the newest answer kept for its range; performing one applies its edits to this document (only while the text is the one they were made for)
// and then sends its command with "workspace/executeCommand".
class ServerCodeActions final : public cm::CodeActionProvider {
public:
    // The id is worked out here once, from the generation at this moment, and kept as a string, so
    // id() still answers after the document has gone.
    ServerCodeActions(const std::shared_ptr<SyncedDocument>& document, gui::WeakEntity<EditorState> editor, gui::WeakEntity<Ostrel> window_object)
        : m_document(document)
        , m_editor(std::move(editor))
        , m_window_object(std::move(window_object))
        , m_id(code_action_provider_id(document->connection().generation()))
    {
    }

    // Named by its connection: an action listed by an earlier connection of the editor finds
    // no provider to perform it once another connection serves the editor.
    std::string id() const override { return m_id; }

    gui::Task<cm::CodeActionList> code_actions(const ::text::Rope& text, ::text::ByteRange range, gui::App&) override
    {
        auto document = m_document.lock();
        if (!document)
            return gui::Task<cm::CodeActionList>::ready(cm::CodeActionList(std::vector<cm::CodeAction> {}));
        auto request = language::code_action_request(document, text, range.start, range.end);
        if (!request)
            return gui::Task<cm::CodeActionList>::ready(cm::CodeActionList(base::fail(request.error().message())));
        // A ready result is an answer already held, which is converted without asking the server.
        // Otherwise the gate is set and its ticket travels along, to be checked against the reply.
        // The version is read after the request was prepared, so it is the one the offsets belong
        // to.
        if (request->ready)
            return gui::Task<cm::CodeActionList>::ready(converted_actions(*request->ready, text, document->uri(), document->version()));
        return answer(std::move(*request->gate), std::move(request->ticket), text, document->uri(), document->version());
    }

    // Works in a fixed order: sync the text and compare versions, apply the listed edits, then
    // send the host's own action or the command. A step that fails ends the whole, so a command
    // does not run after edits that were not applied. An action with neither edits nor a command
    // succeeds without a request.
    gui::Task<base::Result<void>> perform_code_action(const cm::CodeAction& action, gui::App& app) override
    {
        auto document = m_document.lock();
        auto editor = m_editor.upgrade();
        if (!document || !editor || !action.data)
            return gui::Task<base::Result<void>>::ready(base::Result<void>(base::fail("Editor closed")));
        auto data = language::Json::parse(*action.data, nullptr, false);
        // The edits hold offsets of the text they were made for.
        document->sync_text(editor->read(app).document());
        // The version was stored by converted_actions. Actions listed at version 4 are refused at
        // version 5, since an insertion before an edit would have shifted its offsets. The refusal
        // is shown in the window as well as returned.
        if (data.is_discarded() || data.value("version", -1) != document->version()) {
            report(app, std::string(document_changed_text));
            return gui::Task<base::Result<void>>::ready(base::Result<void>(base::fail(std::string(document_changed_text))));
        }
        if (!action.edit.empty()) {
            std::vector<ui_base::input::state::Edit> edits;
            for (const auto& edit : action.edit)
                edits.push_back({ edit.range, edit.new_text });
            // The edits need a gui window, which is found through the window object. The flag
            // carries out of the closure whether one was there; without it a missing window would
            // look like success and the command would be sent for edits that never happened.
            bool applied = false;
            if (auto strong = m_window_object.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                    gui::Window* window = self.editors.window ? app.window(*self.editors.window) : nullptr;
                    if (!window)
                        return;
                    editor->update(app, [&](EditorState& s, gui::Context<EditorState>& c) { s.apply_edits(edits, *window, c); });
                    applied = true;
                });
            if (!applied)
                return gui::Task<base::Result<void>>::ready(base::Result<void>(base::fail("Editor closed")));
        }
        const language::Json& command = data["command"];
        std::optional<base::Result<language::PendingReply>> sent;
        // The host's branch comes first, so an action that carries both its own data and a command
        // is sent once, as the host's action. The data member "action" is present just when the
        // server gave the action data of its own.
        if (document->connection().host_state && data.contains("action")) {
            // A language host performs its own action (its edits and command) in the editor
            // it names, with the editor's selection.
            const auto& selection = editor->read(app).selections().primary();
            ::text::Rope text = editor->read(app).text();
            language::Json params { { "textDocument", { { "uri", document->uri() } } },
                { "anchor", protocol_point(text, selection.start) }, { "active", protocol_point(text, selection.end) },
                { "action", data["action"] } };
            sent = language::send_document_request(*document, "ostrel/performCodeAction", std::move(params));
        } else if (command.is_object() && command.contains("command")) {
            language::Json params { { "command", command["command"] } };
            if (command.contains("arguments"))
                params["arguments"] = command["arguments"];
            sent = language::send_document_request(*document, "workspace/executeCommand", std::move(params));
        }
        if (!sent)
            return gui::Task<base::Result<void>>::ready(base::Result<void> {});
        if (!*sent)
            return gui::Task<base::Result<void>>::ready(base::Result<void>(base::fail(sent->error().message())));
        // The request goes out only while its reply is awaited; the server applies its own
        // edits, so only an error of its answer says something here.
        return finished(std::move(**sent));
    }

    static language::Json protocol_point(const ::text::Rope& text, ::text::ByteCount offset)
    {
        ::text::Position p = ::text::RopeExt::offset_to_position(text, offset);
        return language::Json { { "line", p.row.value }, { "character", p.column.value } };
    }

    // take() does not block, so the slot is looked at every 10 ms until it holds an outcome. The
    // coroutine owns the reply for that time, which keeps the request awaited. A successful answer
    // has its value dropped; an error is passed on with its message.
    static gui::Task<base::Result<void>> finished(language::PendingReply reply)
    {
        for (;;) {
            if (auto outcome = reply.take()) {
                if (auto* error = std::get_if<base::Error>(&*outcome))
                    co_return base::fail(error->message());
                co_return base::Result<void> {};
            }
            co_await gui::timer(reply_poll);
        }
    }

    // Asks the document for an answer it already holds and sends nothing, so it can be called just
    // to decide what to show. With the document gone there are no actions.
    bool holds_actions(::text::ByteRange range) const override
    {
        auto document = m_document.lock();
        return document && document->cached_code_actions_for(range.start, range.end);
    }

private:
    // The message is shown after the current call has ended, through a weak handle and with its
    // own copy of the text. If the window has closed by then the message is dropped.
    void report(gui::App& app, std::string text) const
    {
        app.defer([weak = m_window_object, text = std::move(text)](gui::App& a) {
            if (auto strong = weak.upgrade())
                strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    self.show_error_string(text);
                    c.notify();
                });
        });
    }

    // The uri and version are those of the moment of asking. If the text changes while the reply
    // is awaited, the actions still get the older version, and perform_code_action then refuses
    // them instead of applying shifted edits.
    static gui::Task<cm::CodeActionList> answer(language::RequestGate gate, language::CodeActionTicket ticket, ::text::Rope text,
        std::string uri, std::int32_t version)
    {
        auto waiting = await_gate(std::move(gate));
        auto result = language::check_code_action_reply(ticket, co_await waiting);
        if (!result)
            co_return base::fail(result.error().message());
        co_return converted_actions(*result, text, uri, version);
    }

    // The kept actions for the editor: the edits of this document in its bytes, the command
    // and the version they were made at in the data.
    static cm::CodeActionList converted_actions(const language::Json& result, const ::text::Rope& text, const std::string& uri,
        std::int32_t version)
    {
        auto read = language::read_record<std::vector<language::CodeAction>>(result);
        if (!read)
            return base::fail(read.error().message());
        std::vector<cm::CodeAction> actions;
        for (const auto& item : *read) {
            cm::CodeAction action;
            action.title = item.title;
            action.kind = item.kind;
            action.preferred = item.is_preferred.value_or(false);
            if (item.edit) {
                // Edits of other files are not applied here: such an action is left out rather
                // than applied in part.
                auto edits = language::edits_of_document(*item.edit, uri);
                // The whole action is skipped before anything is added to the list, its command
                // included, since the command may rely on edits that were not made.
                if (edits.other_changes)
                    continue;
                for (const auto& edit : edits.edits)
                    action.edit.push_back({ byte_range(text, edit.range), edit.new_text });
            }
            if (item.command)
                action.command = item.command->command;
            // This string is all that perform_code_action gets back from the editor: the version
            // to compare, the command to send and, when the server gave the action data, that data
            // under "action". A new need of the performing side has to be added here as well.
            language::Json data { { "version", version }, { "command", language::to_json(item.command) } };
            if (item.data)
                data["action"] = *item.data;
            action.data = data.dump();
            actions.push_back(std::move(action));
        }
        return actions;
    }

    std::weak_ptr<SyncedDocument> m_document;
    gui::WeakEntity<EditorState> m_editor;
    gui::WeakEntity<Ostrel> m_window_object;
    std::string m_id;
};

// Goes by the prefix of the id, not by a full id, so that providers of an earlier connection are
// recognised too, while code action providers with other ids stay in the editor's list.
bool is_server_code_actions(const std::shared_ptr<cm::CodeActionProvider>& provider)
{
    return provider->id().starts_with(code_action_provider_prefix);
}

// ---- Which server serves a language ------------------------------------------------------

// The window's registry, made with the first server: events go through the app-event
// channel (which wakes the frame), log lines to the profile's log under the server's channel.
language::LanguageServerRegistry& registry_of(Ostrel& ostrel)
{
    // Makes the registry on the first call and returns the same one afterwards, so connections and
    // their generations are numbered in one place for the whole window. Neither sink holds the
    // window object: log lines go through the captured store and events through a channel sender.
    if (!ostrel.language.registry) {
        auto store = ostrel.workspace.borrow()->log_channel().store;
        language::LogSink log = [store](const std::string& channel, const std::string& line, language::LogLevel level) {
            auto handle = state::open_log_channel(store, "ostrel", channel);
            // The channel is opened by name for each line. Just lines of level File go to
            // log_channel_line; those of the other levels go to log_memory_line.
            if (level == language::LogLevel::File)
                state::log_channel_line(handle, line);
            else
                state::log_memory_line(handle, line);
        };
        language::EventSink events = [sender = ostrel.app_event_sender()](language::LanguageEvent event) {
            // This comes before the rest because a result that is taken here is finished with: it
            // must not reach the window's channel a second time as an ordinary event.
            if (take_language_host_filesystem_result(event))
                return;
            // A message that asks the user to choose waits in the window's prompt queue.
            if (auto* message = std::get_if<language::event::ShowMessage>(&event); message && !message->request.actions.empty()) {
                sender.send(AppEvent { AppEventKind::PromptQueued, std::move(*message) });
                return;
            }
            sender.send(AppEvent { AppEventKind::LanguageEvent, std::move(event) });
        };
        ostrel.language.registry = std::make_unique<language::LanguageServerRegistry>(std::move(log), std::move(events));
    }
    return *ostrel.language.registry;
}

// A definition in another member of the served archive opens that member.
bool open_tree_target(gui::WeakEntity<Ostrel> window_object, const df::LocationTarget& target, const fs::path& own, gui::App& app)
{
    // Returns true when the opening of another member has been put in motion. A target outside the
    // tree, or in the document's own member, returns false, and the location handler hands that
    // answer on to the editor.
    auto strong = window_object.upgrade();
    if (!strong)
        return false;
    auto member = tree_location_of_uri(strong->read(app), target.uri);
    if (!member || fs::path(member->to_display_string()) == own)
        return false;
    // The closure takes copies, as it runs after this call and its target have ended, and it looks
    // up the window object again because the window can close in between.
    app.defer([window_object, member = *member, offset = target.range.start](gui::App& a) {
        auto strong = window_object.upgrade();
        if (!strong)
            return;
        strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
            gui::Window* window = self.editors.window ? a.window(*self.editors.window) : nullptr;
            if (!window)
                return;
            // Set before the member is opened, because sync_language_documents looks for an editor
            // with this path and moves its caret there. The path has to be written the same way as
            // the one the opened document gets.
            self.language.reveal = WindowLanguage::Reveal { fs::path(member.to_display_string()), offset };
            open_archive_member_editor(self, self.panes.layout.active_pane, member, *window, cx);
        });
    });
    return true;
}

// Points the editor's features at one synced document, in a single update of its view. What the
// closures need is copied into them, since they stay with the editor after this call.
// clear_providers takes back what is set here, so a provider added to one belongs in the other
// too.
void install_providers(EditorDocument& document, const std::shared_ptr<SyncedDocument>& synced, gui::WeakEntity<Ostrel> window_object,
    gui::App& app, TreeReader tree_reader = {})
{
    fs::path own = document.path;
    bool in_tree = static_cast<bool>(tree_reader);
    document.view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
        auto& mode = s.mode_data();
        mode.completion_provider = std::make_shared<ServerCompletions>(synced);
        mode.hover_provider = std::make_shared<ServerHover>(synced);
        // The pointer's hover is the window's (every server of the editor, its diagnostics);
        // the editor keeps the keyboard's.
        mode.pointer_hover_elsewhere = true;
        mode.definition_provider = std::make_shared<ServerDefinitions>(synced, tree_reader);
        // The earlier server's actions are removed before the new ones are added, so attaching
        // again leaves one such provider, and the removal also holds for a member, which gets none
        // in return.
        std::erase_if(mode.code_action_providers, is_server_code_actions);
        // Code actions edit and run commands on files of the disk: a document of an archive or
        // of a remote tree gets none.
        if (!document.member)
            mode.code_action_providers.push_back(std::make_shared<ServerCodeActions>(synced, c.weak_entity(), window_object));
        // A target in another file opens it in an editor of the active pane: a local file, or
        // a member of the archive the document's server serves.
        mode.location_handler = [window_object, own, in_tree, editor = document.id](const df::LocationTarget& target, gui::Modifiers, gui::Window&, gui::App& a) {
            // For a tree the answer of open_tree_target is final, even when it is false: going on
            // would look for the target's uri on the local disk.
            if (in_tree)
                return open_tree_target(window_object, target, own, a);
            auto path = base::file_uri_to_path(target.uri);
            if (!path)
                return false;
            auto offset = target.range.start;
            // A definition in the same file is a jump the navigation ring remembers.
            if (*path == own) {
                // The jump goes by the editor's id, not by a reference to the document, which may
                // have closed before the deferred call runs. It gets both ends of the range, where
                // the other branch passes just the start.
                a.defer([window_object, editor, range = target.range](gui::App& app) {
                    if (auto strong = window_object.upgrade())
                        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
                            jump_within_editor(self, editor, range.start, range.end, cx);
                        });
                });
                return true;
            }
            a.defer([window_object, editor, path = *path, offset](gui::App& app) {
                auto strong = window_object.upgrade();
                if (!strong)
                    return;
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) {
                    gui::Window* window = self.editors.window ? app.window(*self.editors.window) : nullptr;
                    if (!window)
                        return;
                    trust_definition_workspace(self, editor, path, *window);
                    // The reveal waits in the window's state until a sync finds a document with
                    // this path, which also covers a file that was open already. It is set before
                    // the opening, so that no sync sees the new editor without it.
                    self.language.reveal = WindowLanguage::Reveal { path, offset };
                    open_editor_file(self, self.panes.layout.active_pane, path, false, *window, cx);
                });
            });
            return true;
        };
        c.notify();
    });
}

// Takes back what install_providers set and drops the language settings as well; code action
// providers of other origin stay. The empty list at the end removes the diagnostics of every
// server, so a caller whose editor still has other extensions must call show_diagnostics
// afterwards, as the handling of a failed server does.
void clear_providers(EditorDocument& document, gui::App& app)
{
    document.view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
        auto& mode = s.mode_data();
        mode.completion_provider.reset();
        mode.hover_provider.reset();
        mode.pointer_hover_elsewhere = false;
        mode.definition_provider.reset();
        std::erase_if(mode.code_action_providers, is_server_code_actions);
        mode.location_handler = {};
        // A hover of the server that left would stay on screen with nothing behind it.
        mode.hover.reset();
        s.set_language_settings(nullptr);
        c.notify();
    });
    present_diagnostics(document, {}, app);
}

// Gathers the diagnostics of all the editor's servers each time, not just those of the one that
// reported, because presenting one list alone would take the others off the screen.
void show_diagnostics(Ostrel& ostrel, EditorDocument& document, gui::App& app)
{
    present_diagnostics(document, editor_server_documents(ostrel, document.id), app);
}

// Closes the documents of the extensions beside the editor's first service.
void close_additional_documents(Ostrel& ostrel, std::uint64_t id)
{
    // Having no entry is the ordinary case and does nothing. The documents are closed before the
    // entry goes, because erasing it gives up the handles held here and close() could no longer be
    // called through them.
    auto found = ostrel.language.additional.find(id);
    if (found == ostrel.language.additional.end())
        return;
    for (const auto& synced : found->second)
        synced->close();
    ostrel.language.additional.erase(found);
}

// What the editors show of their servers goes to the file OSTREL_TEST_INSPECT names, so that
// a run of the real window (any build) reads it instead of guessing from timing.
void write_inspection(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    // An unset or empty variable ends the call before any state is gathered, so ordinary runs pay
    // for one lookup. sync_language_documents calls this last, which means the file describes the
    // state after that pass.
    const char* file = std::getenv("OSTREL_TEST_INSPECT");
    if (!file || !*file)
        return;
    language::Json editors = language::Json::array();
    for (const auto& [id, document] : ostrel.editors.documents) {
        const EditorState& state = document.view.read(app);
        language::Json entry { { "path", document.path.string() }, { "language", document.language } };
        // The first service is written by itself with its ready flag, and the list "servers" below
        // names it again together with the extensions beside it. An editor without a service has
        // no "server" member and an empty list.
        if (auto found = ostrel.language.documents.find(id); found != ostrel.language.documents.end()) {
            entry["server"] = found->second->connection().label();
            entry["ready"] = found->second->ready;
        }
        language::Json servers = language::Json::array();
        for (const auto& synced : editor_server_documents(ostrel, id))
            servers.push_back(synced->connection().label());
        entry["servers"] = std::move(servers);
        language::Json diagnostics = language::Json::array();
        for (const auto& diagnostic : state.mode_data().diagnostics.all())
            diagnostics.push_back({ { "message", diagnostic.message }, { "severity", diagnostic.severity },
                { "start", diagnostic.range.start.value }, { "end", diagnostic.range.end.value } });
        entry["diagnostics"] = std::move(diagnostics);
        entry["semantic_tokens"] = state.mode_data().semantic_tokens.entries().size();
        language::Json inlays = language::Json::array();
        for (const auto& inlay : state.display_map().inlays().all())
            inlays.push_back(inlay.label);
        entry["inlays"] = std::move(inlays);
        entry["row_markers"] = state.mode_data().decorations.gutter_markers.size();
        // The ranges extensions and the program coloured, and a count that rises with each change.
        std::size_t highlighted = 0;
        for (const auto* layer : state.mode_data().decorations.highlight_layers())
            highlighted += layer->size();
        entry["highlights"] = { { "ranges", highlighted }, { "version", state.mode_data().decorations.highlights.version } };
        const auto& completion = state.mode_data().completion;
        language::Json completions = language::Json::array();
        if (completion.open)
            for (const auto& item : completion.items)
                completions.push_back(item.label);
        entry["completions"] = std::move(completions);
        if (const auto* choices = state.snippet_choices()) {
            entry["snippet_choices"] = *choices;
            entry["snippet_choice"] = state.tab_stops()->choice;
        }
        const auto& actions = state.mode_data().code_actions;
        language::Json titles = language::Json::array();
        if (actions.open)
            for (const auto& item : actions.items)
                titles.push_back(item.action.title);
        entry["code_actions"] = std::move(titles);
        entry["code_action_bulb"] = ostrel.quick_actions.editor == id && ostrel.quick_actions.has_actions;
        entry["caret"] = state.cursor_offset().value;
        // Where the caret was drawn (window pixels), for pointing at the text.
        if (auto rect = state.bounds_for_range(state.cursor_offset(), state.cursor_offset()))
            entry["caret_rect"] = { rect->origin.x.value, rect->origin.y.value, rect->size.height.value };
        auto selected = state.selections().primary().range();
        entry["selection"] = { selected.start.value, selected.end.value };
        if (const auto& hover = state.mode_data().hover) {
            entry["hover"] = hover->text;
            language::Json problems = language::Json::array();
            for (const auto& problem : hover->problems)
                problems.push_back(problem.message);
            entry["hover_problems"] = std::move(problems);
        }
        // The problem F8 or the pointer brought up.
        if (const auto& problem = state.mode_data().diagnostic_popover)
            entry["problem_popover"] = problem->message;
        // The window's popup for the pointer, with its texts and diagnostics.
        if (ostrel.hover.is_visible() && ostrel.hover.target->editor_id == id) {
            language::Json texts = language::Json::array();
            for (const auto& text : ostrel.hover.content->texts)
                texts.push_back(text.text);
            for (const auto& diagnostic : ostrel.hover.content->diagnostics)
                texts.push_back(diagnostic.message);
            entry["pointer_hover"] = std::move(texts);
        }
        if (ostrel.signature.hint && ostrel.signature.key && ostrel.signature.key->document == id) {
            entry["signature"] = ostrel.signature.hint->label;
            // The highlight is a pair of offsets into the label, first and end, while substr wants
            // a length: 4 and 9 give the five characters from 4 on.
            if (auto h = ostrel.signature.hint->highlight)
                entry["signature_parameter"] = ostrel.signature.hint->label.substr(h->first, h->second - h->first);
        }
        if (auto refusal = ostrel.language.services.refusals.find(id); refusal != ostrel.language.services.refusals.end())
            entry["refusal"] = refusal->second;
        entry["status"] = editor::editor_status_text({ document.saving, document.read_only, !editor::has_unsaved_changes(document, app),
            editor_language_status(ostrel, id), document.disk_error });
        entry["text"] = ::text::rope_to_string(state.text());
        // The find bar's query while it is open, so that keys typed into it can be told from the text's.
        if (auto panel = app.get_or_default<ui_components::input::InputOverlayRegistry>().find(document.view); panel && panel->read(app).is_open())
            entry["find"] = ::text::rope_to_string(panel->read(app).query_field().read(app).text());
        if (auto textmate = textmate_inspection(document, app))
            entry["textmate"] = std::move(*textmate);
        editors.push_back(std::move(entry));
    }
    // Whether a modal (the palette, a prompt) is open, so that keys wait for it.
    language::Json inspected { { "editors", std::move(editors) }, { "modal", ostrel.modal.surface.state.has_value() },
        { "status_message", ostrel.notices.status_text() } };
    // Which dialog it is, by its title.
    if (ostrel.modal.surface.state)
        inspected["dialog"] = dialogs::modal_title(*ostrel.modal.surface.state);
    // The file of the active pane's editor tab, and whether a notice stands over the window.
    if (auto active = active_editor(ostrel))
        if (const EditorDocument* document = ostrel.editors.documents.find(*active))
            inspected["active_editor"] = document->path.string();
    inspected["notice"] = !ostrel.notices.empty();
    if (const auto& shown = ostrel.language.host_messages.shown)
        inspected["host_message"] = shown->message.request.message;
    // The question waiting in the notification list, and whether the user moved the keys there.
    if (const PromptCard* card = waiting_prompt_card(window))
        inspected["prompt_notification"] = card->text;
    inspected["notifications_focused"] = notifications_hold_keys(window, window.app());
    inspected["notifications"] = notifications_in_list(window, window.app());
    inspected["progress_notifications"] = room_hooks<LanguageHooks>().progress_notification_titles(window, window.app());
    // A running operation and the conflict question it waits on, so that a test answers the
    // question it sees and closes the window only once the operation ended.
    inspected["operation"] = ostrel.operation.has_value();
    if (const auto* conflict = ostrel.modal.surface.state ? std::get_if<dialogs::ConflictModal>(&*ostrel.modal.surface.state) : nullptr)
        inspected["conflict"] = conflict->source;
    // The active folder's names, sizes and marks, so that keys wait for the listing they act on.
    if (const auto* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane)) {
        language::Json names = language::Json::array();
        language::Json sizes = language::Json::array();
        // Names and sizes are filled in the same step, so one index means the same entry in both
        // lists.
        for (const auto& entry : *view->entries) {
            names.push_back(entry.name);
            sizes.push_back(entry.size);
        }
        inspected["listed"] = std::move(names);
        inspected["sizes"] = std::move(sizes);
        inspected["marked"] = view->marked;
    }
    // The active tab's listing (Processes and other provider listings): its row count and
    // whether it shows the process tree, so that keys wait for the rows they act on.
    if (const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab())
        if (const panels::ListingState* listing = tab->listing_rows())
            inspected["listing"] = { { "processes", listing->is_processes() }, { "rows", listing->visible.size() },
                                     { "tree", listing->tree } };
    inspected["status_items"] = room_hooks<LanguageHooks>().inspect_status_items(ostrel);
    // A save of an extension's editor ends when its host says the document is clean, after
    // the file was written: a test closes the window only then.
    inspected["custom_editors"] = room_hooks<LanguageHooks>().inspect_custom_editors(ostrel);
    // The notices on screen or waiting, each "{title}: {text}", so that a test reads a refusal.
    language::Json notices = language::Json::array();
    for (const auto& notice : ostrel.notices.queue())
        notices.push_back(notice.title + ": " + notice.text);
    inspected["notices"] = std::move(notices);
    inspect_language_host_window(ostrel, inspected, app);
    room_hooks<LanguageHooks>().inspect_extension_pane(ostrel, inspected);
    inspect_symbol_lists(ostrel, inspected);
    inspect_editor_transfers(ostrel, inspected);
    std::string text = inspected.dump();
    // The text is compared with the last one written, so an unchanged window costs no write, and a
    // reader waiting for a change sees one just when something differs.
    if (text == ostrel.language.inspected)
        return;
    // Remembered after a write that succeeded; a failed one is tried again on the next call even
    // if nothing has changed since. The file is replaced in one step, so a reader does not find
    // half a document, and the mode gives access to its owner alone.
    if (base::write_file_atomic(file, text, 0600))
        ostrel.language.inspected = std::move(text);
}

// The other installed extensions that serve a local document opened on its first service,
// each in its own language host, for the document's real path and its trust there.
void attach_additional_extensions(Ostrel& ostrel, const EditorDocument& document, const std::string& first_server,
    bool projected, const EditorState& state)
{
    const std::vector<hosts::HostExtension>* installed = room_hooks<LanguageHooks>().installed_extensions(ostrel);
    if (!installed || installed->empty())
        return;
    std::error_code ec;
    // The choice of extensions goes by the canonical path, with links resolved, while the uri sent
    // to the servers keeps the path as it was opened. Through a link /a to /b, a file /a/x is
    // judged as /b/x and announced as /a/x. A path that cannot be resolved gets no additional
    // extensions.
    fs::path real = fs::canonical(document.path, ec);
    auto uri = base::path_to_file_uri(document.path);
    if (ec || !uri)
        return;
    std::vector<language::LanguageExtension> extensions;
    for (const auto& extension : *installed)
        extensions.push_back(language::language_extension_of(extension));
    language::LanguageDocument question;
    // Collects what the match goes by: a language chosen for this editor, if there is one, apart
    // from the language its path suggests. Keeping the two apart lets the match tell a choice from
    // a guess.
    question.path = real;
    if (auto set = ostrel.language.language_overrides.find(document.id); set != ostrel.language.language_overrides.end())
        question.explicit_language = set->second;
    question.path_language = language::language_id_for_path(document.path, operations::editor_language_for_path(document.path));
    question.typescript = language::typescript_language_id(document.language).has_value();
    const auto& settings = ostrel.settings.settings;
    language::ExtensionChoiceContext context { settings.vscode.enabled, settings.trusted_folders, ostrel.language.root_markers,
        settings::default_home_folder() };
    // The first service is listed as attached from the start, so that its own extension is not
    // opened a second time beside it.
    std::vector<std::string> attached { first_server };
    auto& registry = registry_of(ostrel);
    for (const auto& found : language::additional_language_extensions(question, extensions, context, attached, projected)) {
        const std::string& identity = extensions[found.index].identity;
        // An extension that has no launch or whose document cannot be opened is passed over, and
        // the others still get their turn. Nothing is reported here, as the editor already has its
        // first service.
        auto launch = extension_host_launch(ostrel, identity, found.root);
        if (!launch)
            continue;
        auto connection = registry.start_server(identity, found.root, launch);
        auto synced = SyncedDocument::open(document.id, *uri, state.text(), found.match.language_id, connection, language::steady_clock());
        if (!synced)
            continue;
        (*synced)->sync_text(state.document());
        ostrel.language.additional[document.id].push_back(*synced);
    }
}

// Finds a service for the editor, opens its document there and installs the providers. A refusal,
// no service and a failed opening all return early, and the editor stays marked as considered, so
// the next sync does not repeat the attempt. The document is stored before the providers and the
// trigger watch are set up, and the additional extensions come last.
void attach(Ostrel& ostrel, EditorDocument& document, gui::Context<Ostrel>& cx)
{
    const EditorState& state = document.view.read(cx.app());
    mark_untrusted_folder(ostrel, document);
    auto outcome = choose_document_service(ostrel, document);
    // A refusal that no longer holds (its folder was trusted since) leaves the status line.
    auto& refusals = ostrel.language.services.refusals;
    // The status line is cleared just when it still shows this editor's old refusal, because it
    // belongs to the whole window and may carry a newer message by now. This has to happen before
    // the erase below, which takes away the text compared with.
    if (auto old = refusals.find(document.id); old != refusals.end() && ostrel.notices.status_text() == old->second)
        ostrel.notices.set_status_text("");
    refusals.erase(document.id);
    ostrel.language.services.unopened.erase(document.id);
    if (auto* refusal = std::get_if<ServiceRefusal>(&outcome)) {
        ostrel.language.services.refusals[document.id] = refusal->status;
        ostrel.notices.set_status_text(refusal->status);
        return;
    }
    auto* service = std::get_if<DocumentService>(&outcome);
    if (!service)
        return;
    // The file bridge of a remote tree answers with the editor's text from the start.
    if (auto& remote = service->remote_document) {
        // The text goes in before the server starts, so its first read of this file through the
        // bridge gets what the editor shows and not the stored file.
        if (const auto* file = remote->location.as_provider(); file && remote->texts)
            remote->texts->set(file->path, state.text().to_string());
        ostrel.language.services.remote_documents.insert_or_assign(document.id, *remote);
    }
    auto& registry = registry_of(ostrel);
    auto connection = service->tree_root ? registry.start_tree_server(*service->tree_root, service->server_id, service->scope, service->launch)
                                         : registry.start_server(service->server_id, service->scope, service->launch);
    auto synced = SyncedDocument::open(document.id, service->uri, state.text(), service->language_id, connection,
        language::steady_clock(), service->projector);
    if (!synced) {
        // A server that cannot start (no runtime to run it on) can end before the text
        // reaches it; its end, still to be handled, names why.
        ostrel.language.services.unopened[document.id] = connection->generation();
        // The editor gets no providers and no entry in documents. The generation noted above is
        // how the Failed event finds this editor later and puts the connection's own reason in its
        // place.
        ostrel.notices.set_status_text(connection->label() + ": " + synced.error().message());
        return;
    }
    // From here on the editor's edit log says what changed.
    (*synced)->sync_text(state.document());
    // Just the code editor's mode carries indentation settings; in other modes the document keeps
    // its own values. They are read once here, when the document is attached.
    if (auto setting = std::get_if<ui_base::input::mode::CodeEditorSetting>(&state.mode())) {
        (*synced)->tab_size = static_cast<std::uint32_t>(setting->tab_size);
        (*synced)->hard_tabs = setting->hard_tabs;
    }
    ostrel.language.documents[document.id] = *synced;
    install_providers(document, *synced, cx.weak_entity(), cx.app(), service->tree_reader);
    ostrel.language.typed_triggers.insert_or_assign(document.id, watch_typed_triggers(ostrel, document, cx));
    // A member of an archive or remote tree has no local file whose canonical path the extensions
    // could be matched with. Whether the first service works through a projector is passed on, as
    // the choice depends on it.
    if (!document.member)
        attach_additional_extensions(ostrel, document, service->server_id, service->projector != nullptr, state);
}

} // namespace

// The first service leads and the extensions follow in the order they were attached; an editor
// without any gives an empty list. The handles are shared, so a caller may change the maps while
// it walks the result.
language::SyncedDocuments editor_server_documents(const Ostrel& ostrel, std::uint64_t id)
{
    language::SyncedDocuments served;
    if (auto found = ostrel.language.documents.find(id); found != ostrel.language.documents.end())
        served.push_back(found->second);
    if (auto found = ostrel.language.additional.find(id); found != ostrel.language.additional.end())
        served.insert(served.end(), found->second.begin(), found->second.end());
    return served;
}

// With a workspace root the scope is that folder and names no file; without one it is the file's
// own folder together with the file. For /w/src/a.ts a root at /w gives /w alone, and no root
// gives /w/src with /w/src/a.ts. Restriction is asked last, because it has to be judged for the
// folder that was settled on.
language::WorkspaceScope editor_workspace_scope(const Ostrel& ostrel, const EditorDocument& document)
{
    fs::path folder = document.path.parent_path();
    language::WorkspaceScope scope { folder, document.path };
    if (auto root = language::find_workspace_root(ostrel.language.root_markers, document.language, folder))
        scope = { *root, std::nullopt };
    scope.trusted = !ostrel.is_restricted(panels::PanelLocation::local(scope.folder));
    return scope;
}

std::optional<language::ServerKey> editor_service_key(Ostrel& ostrel, const EditorDocument& document)
{
    // Only a question: a trust prompt it would put forward is not kept.
    language::TrustPrompts trust = ostrel.language.services.trust;
    // The choice can change the trust prompts, so they are copied before it and put back after it.
    // Without that, asking for a key would leave a question for the user behind.
    auto outcome = choose_document_service(ostrel, document);
    ostrel.language.services.trust = std::move(trust);
    auto* service = std::get_if<DocumentService>(&outcome);
    // A refusal and the lack of any service are both nullopt here; a caller that needs the reason
    // finds it in the refusals that attach records.
    if (!service)
        return std::nullopt;
    return language::ServerKey { service->server_id, service->scope };
}

// A language set for this editor wins over the one its path suggests. editor_set_language relies
// on this when it changes the override first and then asks here.
std::string editor_detected_language(const Ostrel& ostrel, const EditorDocument& document)
{
    auto found = ostrel.language.language_overrides.find(document.id);
    return found != ostrel.language.language_overrides.end()
        ? found->second
        : detected_language_for_path(ostrel, document.path);
}

// Starts an extension's host for a folder without any editor. A null result means that no launch
// could be made; failures after that come later, as events of the connection. The scope is made
// the current one for this identity before the start.
std::shared_ptr<language::LanguageConnection> start_extension_language_host(Ostrel& ostrel, std::string_view identity,
    const fs::path& folder, bool trusted)
{
    language::WorkspaceScope scope { folder, std::nullopt, trusted };
    auto launch = extension_host_launch(ostrel, identity, scope);
    if (!launch)
        return nullptr;
    auto& registry = registry_of(ostrel);
    registry.set_current_scope(std::string(identity), scope);
    return registry.start_server(std::string(identity), scope, launch);
}

// One pass that brings the servers in line with the open editors. Gone editors are cleaned up
// first, then idle servers are pruned, new editors attached and texts synced, and a waiting reveal
// comes last because it may concern an editor attached in this same pass. The result is true just
// when a reveal moved a caret.
bool sync_language_documents(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    bool changed = false;
    auto& language = ostrel.language;
    // Editors that went close their documents (the last tab of a document removes it).
    bool closed = false;
    // erase returns the following entry, so the iterator is advanced by hand just for entries that
    // stay. The document is closed before its entry goes, and what else is kept under the id goes
    // in the same step.
    for (auto it = language.documents.begin(); it != language.documents.end();) {
        if (!ostrel.editors.documents.find(it->first)) {
            it->second->close();
            forget_remote_tree_document(ostrel, it->first);
            language.typed_triggers.erase(it->first);
            close_additional_documents(ostrel, it->first);
            it = language.documents.erase(it);
            closed = true;
        } else {
            ++it;
        }
    }
    // A pass of its own is needed because an editor can have extensions here without an entry in
    // documents: when its first service fails, that entry is removed and the extensions stay.
    for (auto it = language.additional.begin(); it != language.additional.end();) {
        if (ostrel.editors.documents.find(it->first)) {
            ++it;
            continue;
        }
        for (const auto& synced : it->second)
            synced->close();
        it = language.additional.erase(it);
    }
    if (closed)
        forget_closed_diagnostics(ostrel);
    // The marks, overrides and notes of editors that went are dropped as well. They are kept by
    // id, and without this they would pile up for as long as the window is open.
    for (auto it = language.considered.begin(); it != language.considered.end();)
        it = ostrel.editors.documents.find(*it) ? std::next(it) : language.considered.erase(it);
    std::erase_if(language.language_overrides, [&](const auto& entry) { return !ostrel.editors.documents.find(entry.first); });
    std::erase_if(language.services.refusals, [&](const auto& refusal) { return !ostrel.editors.documents.find(refusal.first); });
    std::erase_if(language.services.unopened, [&](const auto& unopened) { return !ostrel.editors.documents.find(unopened.first); });
    // Servers left without documents stop once idle long enough.
    if (language.registry)
        language.registry->prune_idle();
    prune_tree_services(ostrel);
    notify_changed_archives(ostrel, std::chrono::steady_clock::now());
    for (auto& [id, document] : ostrel.editors.documents) {
        // insert reports true the first time an id is seen, so an editor gets one attempt whatever
        // comes of it. To have one tried again, its id has to leave this set, which
        // detach_language_document sees to.
        if (language.considered.insert(id).second)
            attach(ostrel, document, cx);
        // Runs after attach, so a document opened in this pass is covered too. Each server of the
        // editor is handed the same text, as requests to any of them rely on the versions being
        // current.
        if (auto found = language.documents.find(id); found != language.documents.end())
            found->second->sync_text(document.view.read(cx.app()).document());
        if (auto found = language.additional.find(id); found != language.additional.end())
            for (const auto& synced : found->second)
                synced->sync_text(document.view.read(cx.app()).document());
    }
    if (language.reveal)
        for (auto& [id, document] : ostrel.editors.documents)
            if (document.path == language.reveal->path) {
                // Both values are copied before the reset, which destroys the reveal they come
                // from. The reset happens before the caret moves, so one reveal is carried out
                // once. While no open document has the path, the reveal stays for a later pass.
                auto offset = language.reveal->offset;
                auto position = language.reveal->position;
                language.reveal.reset();
                document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
                    // A position in lines and characters needs the loaded text to become an
                    // offset, which is why it waits until here. It wins over the plain offset,
                    // which stays as the fallback if the conversion fails.
                    if (position)
                        offset = ::text::RopeExt::position_to_offset(s.text(), *position, ::text::PositionRule::Clamp).value_or(offset);
                    s.move_to(offset, false, c);
                    s.focus(window, c);
                });
                changed = true;
                break;
            }
    write_inspection(ostrel, window, cx.app());
    return changed;
}

void handle_language_event(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* event = std::any_cast<language::LanguageEvent>(&payload);
    // Payloads of another type end here, and so do events that belong to the extension hosts,
    // which handle_host_language_event takes. The rest is moved out of the payload below, so the
    // event is used up by one call.
    if (!event || handle_host_language_event(ostrel, *event, window, cx) || !ostrel.editors.app)
        return;
    gui::App& app = *ostrel.editors.app;
    auto& documents = ostrel.language.documents;
    // The document of an editor on the connection of this generation.
    auto document_of = [&](std::uint64_t generation, std::uint64_t key) -> std::shared_ptr<SyncedDocument> {
        // Looks through the first service and the extensions alike. Null means that the editor or
        // that connection has gone, so a late report of a replaced server changes nothing for its
        // successor.
        for (const auto& synced : editor_server_documents(ostrel, key))
            if (synced->connection().generation() == generation)
                return synced;
        return nullptr;
    };
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, language::event::ProvidersChanged>) {
                if (auto synced = document_of(e.generation, e.key)) {
                    // Worked out before the features are replaced, because it compares the old
                    // with the new. It is true for the first report and when the language
                    // configuration differs; a change of other features alone leaves the brackets
                    // and the linked editing as they are.
                    bool configured = !synced->features || synced->features->language_configuration != e.providers.language_configuration;
                    synced->features = e.providers;
                    if (configured) {
                        apply_language_configuration(ostrel, e.key, app);
                        forget_linked_editing(ostrel, e.key);
                    }
                }
            } else if constexpr (std::is_same_v<E, language::event::DocumentReady>) {
                if (auto synced = document_of(e.generation, e.key))
                    synced->ready = true;
            } else if constexpr (std::is_same_v<E, language::event::Diagnostics>) {
                auto synced = document_of(e.generation, e.key);
                EditorDocument* document = ostrel.editors.documents.find(e.key);
                if (!synced || !document)
                    return;
                // Stored before the showing, which reads the diagnostics back from all the
                // editor's documents. The sharing comes last and so works from the new state as
                // well.
                synced->set_diagnostics(std::move(e.diagnostics));
                show_diagnostics(ostrel, *document, app);
                share_editor_diagnostics(ostrel, e.key, app);
            } else if constexpr (std::is_same_v<E, language::event::EditorEdit>) {
                apply_host_editor_edit(ostrel, e, window, app);
            } else if constexpr (std::is_same_v<E, language::event::Failed>) {
                // The server is gone: its editors lose its features until they are opened again.
                // One that could not start at all (no runtime to run it on) says so in its
                // editors' status lines: every file opened would otherwise raise a dialog.
                std::vector<std::uint64_t> left;
                // One connection can serve many editors, so all entries are searched for its
                // generation. The ids are gathered because clear_providers also hides the
                // diagnostics of the other extensions, which can be shown again just after the
                // lists below have been cleaned.
                for (auto it = documents.begin(); it != documents.end();) {
                    if (it->second->connection().generation() != e.generation) {
                        ++it;
                        continue;
                    }
                    if (EditorDocument* document = ostrel.editors.documents.find(it->first))
                        clear_providers(*document, app);
                    // A server that never started leaves its reason with each of its editors,
                    // where it stays readable as the refusal. One that had started gets a single
                    // message for the window further down.
                    if (!e.started)
                        ostrel.language.services.refusals[it->first] = e.message;
                    it->second->close();
                    left.push_back(it->first);
                    it = documents.erase(it);
                }
                // An extension beside the first service that ended takes its diagnostics along.
                for (auto it = ostrel.language.additional.begin(); it != ostrel.language.additional.end();) {
                    auto& served = it->second;
                    std::size_t before = served.size();
                    std::erase_if(served, [&](const auto& synced) {
                        if (synced->connection().generation() != e.generation)
                            return false;
                        synced->close();
                        return true;
                    });
                    // The size before and after tells whether this editor lost an extension, so
                    // the others are not drawn again.
                    if (served.size() != before)
                        if (EditorDocument* document = ostrel.editors.documents.find(it->first))
                            show_diagnostics(ostrel, *document, app);
                    // An emptied list is removed with its entry, so that contains() in the next
                    // loop means an extension is still serving the editor.
                    it = served.empty() ? ostrel.language.additional.erase(it) : std::next(it);
                }
                // The extensions beside a service that ended still show theirs.
                for (std::uint64_t id : left)
                    if (EditorDocument* document = ostrel.editors.documents.find(id); document && ostrel.language.additional.contains(id))
                        show_diagnostics(ostrel, *document, app);
                std::erase_if(ostrel.language.services.unopened, [&](const auto& unopened) {
                    if (unopened.second != e.generation)
                        return false;
                    // These editors never got into documents, so the first loop could not reach
                    // them. An entry is dropped in either case, since its connection will not
                    // report again.
                    if (!e.started && ostrel.editors.documents.find(unopened.first))
                        ostrel.language.services.refusals[unopened.first] = e.message;
                    return true;
                });
                // The clean-up is complete before the test for a retired host, so a host that was
                // ended on purpose still leaves its editors; just the message is held back.
                forget_closed_diagnostics(ostrel);
                // A host retired on purpose ends as asked: its log has the line, the window
                // shows nothing.
                if (ostrel.language.retired.erase(e.generation) > 0)
                    return;
                if (e.started)
                    ostrel.show_error_string(e.message);
                else
                    ostrel.notices.set_status_text(e.message);
            }
        },
        *event);
}

void describe_language_capabilities(const Ostrel& ostrel, std::uint64_t id, commands::CommandStateSnapshot& snapshot)
{
    describe_language_command_capabilities(ostrel, id, snapshot);
    auto found = ostrel.language.documents.find(id);
    if (found == ostrel.language.documents.end() || !found->second->features)
        return;
    // The numbers are the snapshot's fixed slots and have to agree with the code that reads them.
    // They are set from the editor's first service alone; without one, or before its features are
    // known, they keep what the call above left there.
    snapshot.language_capability[28] = found->second->features->signature_help;
    snapshot.language_capability[29] = found->second->features->inlay_hints;
    snapshot.language_capability[30] = found->second->features->document_symbols;
    snapshot.language_capability[31] = found->second->features->workspace_symbols;
    snapshot.language_capability[35] = found->second->features->references;
    snapshot.language_capability[36] = found->second->features->implementation;
    snapshot.language_capability[37] = found->second->features->declaration;
    snapshot.language_capability[38] = found->second->features->type_definition;
    snapshot.language_capability[39] = found->second->features->rename;
    snapshot.language_capability[44] = found->second->features->formatting;
    snapshot.language_capability[45] = found->second->features->range_formatting;
}

inline constexpr std::string_view formatting_applied = "Formatting applied";
inline constexpr std::string_view formatting_unchanged = "Formatter returned no changes";
inline constexpr std::string_view formatting_stale = "The document changed. Run the formatter again.";

// The editor's formatting step: the edits go in only while the editor still has the text
// they were computed for.
void apply_formatting(Ostrel& ostrel, std::uint64_t id, const ::text::Rope& asked,
    const base::Result<std::optional<language::ResolvedEdits>>& result, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document)
        return;
    // An error is shown as one, while a result without edits is a normal end that just sets the
    // status line. Both are dealt with before the text is compared, as neither would change it.
    if (!result) {
        ostrel.show_error_string(result.error().message());
        return;
    }
    if (!*result) {
        ostrel.notices.set_status_text(std::string(formatting_unchanged));
        return;
    }
    // The offsets belong to the rope that was sent. Any edit since then makes another snapshot,
    // and applying the edits to it would put them in the wrong places, so the user is asked to run
    // the formatter again.
    if (!document->view.read(cx.app()).text().is_same_snapshot(asked)) {
        ostrel.show_error_string(std::string(formatting_stale));
        return;
    }
    // All edits go in with one apply_edits call, because each holds offsets of the unchanged text;
    // applied singly, the first would shift those after it.
    std::vector<ui_base::input::state::Edit> edits;
    for (const auto& edit : (*result)->edits)
        edits.push_back({ edit.range, edit.new_text });
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) { s.apply_edits(std::move(edits), window, c); });
    ostrel.notices.set_status_text(std::string(formatting_applied));
}

// Asks the first service of the active editor to format the document or its selection. No editor,
// a read-only or saving one, no service and a missing feature all return silently; a request that
// cannot be made is shown as an error.
void format_active_editor(Ostrel& ostrel, bool selection, gui::Context<Ostrel>& cx)
{
    auto id = active_editor(ostrel);
    auto found = id ? ostrel.language.documents.find(*id) : ostrel.language.documents.end();
    EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    if (!document || document->read_only || document->saving || found == ostrel.language.documents.end())
        return;
    std::shared_ptr<SyncedDocument> synced = found->second;
    if (!synced->features || !(selection ? synced->features->range_formatting : synced->features->formatting))
        return;
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    std::optional<::text::ByteRange> range;
    if (selection) {
        const auto& primary = state.selections().primary();
        // A selection made backwards has its start after its end, so the two are put in order: 20
        // and 8 become 8 to 20. An empty selection stops here and does not turn into formatting
        // the whole document.
        range = ::text::ByteRange { std::min(primary.start, primary.end), std::max(primary.start, primary.end) };
        if (range->start == range->end)
            return;
    }
    // An unset range asks for the whole document. The request and the later comparison use the
    // same rope, which is how apply_formatting can tell whether the editor has moved on.
    auto [method, params] = language::formatting_request(*synced, text, range);
    auto gate = language::document_request(synced, text, method, std::move(params));
    if (!gate) {
        ostrel.show_error_string(gate.error().message());
        return;
    }
    // The task keeps the editor's id and not the document, which may close during the wait;
    // apply_formatting looks it up again. The lambda is mutable because the gate is moved out of
    // it, and the task is detached so that it runs on after this function returns.
    cx.spawn([gate = std::move(*gate), text, editor = *id](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        auto result = language::check_formatting_edits(reply, text);
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            apply_formatting(self, editor, text, result, window, c);
            c.notify();
        });
    }).detach();
}

// Both commands lead to format_active_editor and differ in its flag. Each takes its window from
// the host at the time it runs, so nothing of a window is kept in the table.
void fill_language_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    entries.set("format-document", [](H& h) {
        HostWindow host = host_window(h);
        format_active_editor(host.ostrel, false, host.cx);
    });
    entries.set("format-selection", [](H& h) {
        HostWindow host = host_window(h);
        format_active_editor(host.ostrel, true, host.cx);
    });
}

// Stores a folder's settings and then tells those that depend on them: the connections serving the
// folder, the semantic colours, the TypeScript servers, the editors whose scope moved and the
// command hosts. The storing comes first because the later steps read the layer back from
// folder_settings.
void apply_folder_configuration(Ostrel& ostrel, const fs::path& folder, const language::Json& settings)
{
    // "/w/" and "/w" are one folder.
    fs::path key = folder.lexically_normal();
    // After normalising, "/w/" still ends in a slash and so has no filename; its parent path is
    // "/w". The root has no filename either, and the last test keeps it as it is.
    if (!key.has_filename() && key.has_parent_path() && key != key.root_path())
        key = key.parent_path();
    auto [layer, added] = ostrel.language.folder_settings.try_emplace(key, settings);
    // try_emplace leaves an existing layer alone, so added tells a first report from a repeated
    // one. Settings equal to those held end the call, which saves the servers a message and the
    // editors a new attachment; a first report goes on even when it is empty.
    if (!added) {
        if (layer->second == settings)
            return;
        layer->second = settings;
    }
    language::Json merged = settings::merge_configuration_objects(std::nullopt, settings);
    if (ostrel.language.registry)
        for (const auto& connection : language::connections_serving_folder(*ostrel.language.registry, key))
            (void)connection->send(language::message::HostConfiguration { merged });
    // The colours were computed under the old settings, so they are dropped rather than left on
    // screen until the next change of the text.
    if (ostrel.editors.app)
        clear_semantic_highlights(ostrel, *ostrel.editors.app);
    if (ostrel.language.registry) {
        // The TypeScript servers read the user's values with their folder's over them.
        const language::Json& user = ostrel.settings.settings.vscode.configuration;
        const auto& layers = ostrel.language.folder_settings;
        language::push_typescript_configuration(*ostrel.language.registry, [&](const fs::path& served) {
            std::map<std::string, language::Json> effective;
            for (const auto& [name, value] : user.items())
                effective[name] = value;
            // The folder's values go in after the user's and replace them name by name: a=1 and
            // b=2 with a folder's b=3 give a=1 and b=3. A value that is itself an object is
            // replaced whole, not merged. A folder without a layer gets the user's values alone.
            if (auto found = layers.find(served.lexically_normal()); found != layers.end() && found->second.is_object())
                for (const auto& [name, value] : found->second.items())
                    effective[name] = value;
            return language::typescript_configuration_tree(effective);
        });
        // Editors whose serving scope the change moved get fresh sessions.
        if (ostrel.editors.app)
            reattach_changed_scopes(ostrel, *ostrel.editors.app);
    }
    room_hooks<LanguageHooks>().tell_command_hosts_folder_configuration(ostrel, key, merged);
}

// Cuts an editor off from all its servers and clears its considered mark, so that the next sync
// chooses a service afresh. Each step copes with nothing being there, so it can be called for an
// editor that was refused or never attached. A language override is kept, as the fresh choice
// depends on it.
void detach_language_document(Ostrel& ostrel, std::uint64_t id, gui::App& app)
{
    close_additional_documents(ostrel, id);
    if (auto found = ostrel.language.documents.find(id); found != ostrel.language.documents.end()) {
        found->second->close();
        ostrel.language.documents.erase(found);
        forget_closed_diagnostics(ostrel);
    }
    if (EditorDocument* document = ostrel.editors.documents.find(id))
        clear_providers(*document, app);
    forget_remote_tree_document(ostrel, id);
    ostrel.language.considered.erase(id);
    ostrel.language.typed_triggers.erase(id);
}

// Sets the editor's language, or with nullopt gives it back to detection by path. The override is
// changed first, because editor_detected_language reads it, and the highlighting, the syntax and
// the service all follow from the language found there.
void editor_set_language(Ostrel& ostrel, std::uint64_t id, std::optional<std::string> language, gui::App& app)
{
    EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document)
        return;
    if (language)
        ostrel.language.language_overrides[id] = *language;
    else
        ostrel.language.language_overrides.erase(id);
    document->language = editor_detected_language(ostrel, *document);
    // The built-in syntax support follows the language too, not only a grammar's colours.
    std::optional<std::string> syntax;
    // "text" stands for no syntax, so the optional stays unset for it and the comparison below
    // sees a plain editor as unchanged.
    if (document->language != "text")
        syntax = document->language;
    // A document can be shown in a second view with a state of its own. Both have to be told, or
    // the two halves would be coloured by different languages.
    for (auto* view : { &document->view, document->secondary ? &*document->secondary : nullptr })
        if (view)
            view->update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
                // A re-attach names the same language again: the parsed text stays.
                const auto* setting = std::get_if<ui_base::input::mode::CodeEditorSetting>(&s.mode());
                if (setting && setting->language != syntax)
                    s.set_language(syntax, c);
            });
    choose_editor_highlighting(ostrel, *document, language, app);
    // No new service is attached here. With the considered mark gone, the next
    // sync_language_documents does that, and it finds the new language already in place.
    detach_language_document(ostrel, id, app);
    // The old language's brackets, pairs and indentation rules go with its server document:
    // the new language's defaults hold until its server reports a configuration.
    apply_language_configuration(ostrel, id, app);
}

void reset_language_servers(Ostrel& ostrel, gui::App& app)
{
    // The ids are copied first because detach_language_document erases from the very map this loop
    // would be walking.
    std::vector<std::uint64_t> attached;
    for (const auto& [id, synced] : ostrel.language.documents)
        attached.push_back(id);
    // Detaching comes before the stop, so the documents are closed while their connections still
    // run. The editors lose their marks here and get new servers with the next sync.
    for (std::uint64_t id : attached)
        detach_language_document(ostrel, id, app);
    // The registry stays: its numbering goes on, so a late event of a stopped server never
    // passes for one of the new servers.
    if (ostrel.language.registry)
        ostrel.language.registry->stop_all(std::chrono::seconds(2));
}

// Ends the servers without preparing a new start: unlike reset_language_servers it leaves the
// providers and the considered marks alone, so the editors are not attached again on its account.
// The documents are closed and released before stop_all is given its two seconds.
void stop_language_servers(Ostrel& ostrel)
{
    for (auto& [id, document] : ostrel.language.documents)
        document->close();
    ostrel.language.documents.clear();
    for (auto& [id, served] : ostrel.language.additional)
        for (const auto& document : served)
            document->close();
    ostrel.language.additional.clear();
    if (ostrel.language.registry)
        ostrel.language.registry->stop_all(std::chrono::seconds(2));
}

} // namespace app::window
