/*
 * Turns JSON replies about language commands into typed results, and builds the parameters of such
 * a command. The readers keep "nothing to do" apart from failure: a null reply gives an empty
 * optional, and a reply of the wrong shape gives an error. Typed decoding works on a
 * base::json::Node made from the reply, while the raw Json is still consulted for parts that are
 * passed on or read leniently. The functions share no state and can be called in any order.
 */
#include "app/language/command_results.hpp"

#include <limits>

#include <fmt/format.h>

#include "app/language/feature_records.hpp"
#include "base/json_record.hpp"

namespace app::language {

namespace {

// A missing or unusable version gives no version rather than failing the whole reply. The unsigned
// test must come first, because is_number_integer is also true for unsigned values and a large one
// would change on conversion. So 7 and -1 are returned, while 7.0 and 9223372036854775808 give
// none.
std::optional<std::int64_t> document_version_of(const Json& reply)
{
    auto found = reply.find("documentVersion");
    if (found == reply.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

base::Result<std::optional<LanguageCommandAnswer>> read_language_command_reply(const Json& reply)
{
    if (reply.is_null())
        return std::optional<LanguageCommandAnswer> {};
    std::optional<std::int64_t> version = reply.is_object() ? document_version_of(reply) : std::nullopt;
    base::json::Node node = base::json::to_node(reply);
    if (!node.is_object())
        return base::fail(base::json::invalid_type(node, "internally tagged enum LanguageCommandResult"));
    const base::json::Node* tag = nullptr;
    // The loop has no early exit, so if the node holds "type" more than once, the last one decides
    // the variant.
    for (const auto& member : node.members)
        if (member.key == "type")
            tag = &member.value;
    if (!tag)
        return base::fail("missing field `type`");
    std::string type;
    TRY(base::json::decode(*tag, type));
    if (type == "goToLocation") {
        auto reader = TRY(base::json::RecordReader::open(node, "GoToLocation", 2));
        GoToLocation go;
        TRY(reader.field(1, "location", go.location));
        return std::optional<LanguageCommandAnswer> { LanguageCommandAnswer { std::move(go), version } };
    }
    if (type == "status") {
        auto reader = TRY(base::json::RecordReader::open(node, "Status", 2));
        StatusResult status;
        TRY(reader.field(1, "message", status.message));
        return std::optional<LanguageCommandAnswer> { LanguageCommandAnswer { std::move(status), version } };
    }
    return base::fail(fmt::format("unknown variant `{}`, expected `goToLocation` or `status`", type));
}

Json execute_command_params(std::string_view command, std::string_view uri, const ProtocolPosition& anchor,
    const ProtocolPosition& active, Json arguments)
{
    auto position = [](const ProtocolPosition& p) { return Json { { "line", p.line }, { "character", p.character } }; };
    return Json { { "textDocument", { { "uri", uri } } }, { "anchor", position(anchor) }, { "active", position(active) },
        { "command", command }, { "arguments", std::move(arguments) } };
}

bool kind_in_section(std::string_view kind, std::string_view section)
{
    // The dot keeps a longer word from passing as a child: "source.fixAll.ts" lies under
    // "source.fixAll", but "source.fixAllNow" does not. The size test makes the index valid.
    return kind == section || (kind.size() > section.size() && kind.starts_with(section) && kind[section.size()] == '.');
}

base::Result<std::optional<ChosenSourceAction>> choose_source_action(const Json& reply, std::string_view kind,
    bool host_performs)
{
    base::json::Node node = base::json::to_node(reply);
    if (node.is_null())
        return std::optional<ChosenSourceAction> {};
    if (node.kind != base::json::Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "a sequence"));
    // The node and the reply describe the same list, so index i must mean the same item in both.
    // Items are decoded in order until one fits; a decoding error before that fails the whole
    // call, and items after the chosen one are never decoded.
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        // A bare command in the list is no source action of a kind.
        const base::json::Node& item = node.items[i];
        // A string "command" marks a bare command; within a code action that member is an object,
        // so such an item goes on to be decoded.
        if (auto command = reply[i].find("command"); reply[i].is_object() && command != reply[i].end() && command->is_string())
            continue;
        CodeAction action;
        TRY(decode(item, action));
        if (!action.kind || !kind_in_section(*action.kind, kind))
            continue;
        const Json& raw = reply[i];
        auto edit = raw.find("edit");
        // The first fitting action settles the outcome, even if a later one has an edit. Without
        // an edit it needs both host_performs and non-null data; with an edit, host_action stays
        // empty whatever host_performs says.
        if (edit == raw.end() || edit->is_null()) {
            if (auto data = raw.find("data"); host_performs && data != raw.end() && !data->is_null())
                return std::optional<ChosenSourceAction> { ChosenSourceAction { action.title, Json(), *data } };
            return base::fail(std::string(missing_workspace_edits));
        }
        return std::optional<ChosenSourceAction> { ChosenSourceAction { action.title, *edit, std::nullopt } };
    }
    return std::optional<ChosenSourceAction> {};
}

std::string project_status_text(std::uint64_t connection, const Json& reply, std::size_t open_documents,
    const std::filesystem::path& root)
{
    std::string config;
    if (reply.is_object())
        if (auto found = reply.find("configFilePath"); found != reply.end() && found->is_string())
            config = found->get<std::string>();
    // An absent path, a path that is not a string and an empty string all end up here.
    if (config.empty())
        config = "Inferred project";
    return fmt::format("Bundled TypeScript #{} \u00b7 {} \u00b7 {} open \u00b7 {}", connection, config, open_documents, root.string());
}

} // namespace app::language
