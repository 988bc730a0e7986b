/*
 * Reads the JSON payloads of extension hosts into plain records, one `decode` overload for each
 * record type. `read_window_event_kind` gives an event's kind as a number, and `read_host_record`
 * in the header converts a buffered value to a node and calls the overload for its type. Each
 * overload opens a reader on the node, then reads the members in turn; the first failure returns
 * at once through `TRY` and can leave `out` partly filled. A caller should therefore pass a fresh
 * record and use it only on success. `ResourceEditOptions` is the one record here that is opened
 * through `RecordReader` and so also has an array form.
 */
#include "app/hosts/host_events.hpp"

#include <array>

#include <fmt/format.h>

#include "base/json_record.hpp"

namespace app::hosts {

namespace {

using base::json::Node;
using base::json::ObjectReader;

// Goes through a vector, so order and repeats in the input do not matter: `["b","a","b"]` ends as
// the set a, b. `out` is replaced only once the whole array has been read.
base::Result<void> decode_set(const Node& node, std::set<std::string>& out)
{
    std::vector<std::string> items;
    TRY(base::json::decode(node, items));
    out = std::set<std::string>(items.begin(), items.end());
    return {};
}

// An absent key is an error only when `required` is true; otherwise `out` keeps what it held. The
// error carries the position of the whole record, as there is no member to point at.
base::Result<void> set_field(const ObjectReader& record, std::string_view key, std::set<std::string>& out, bool required)
{
    const Node* member = TRY(record.find(key));
    if (!member) {
        if (required)
            return base::fail(base::json::error_at(record.node().at, fmt::format("missing field `{}`", key)));
        return {};
    }
    return decode_set(*member, out);
}

} // namespace

base::Result<void> decode(const Node& node, TransferRegistration& out)
{
    auto record = TRY(ObjectReader::open(node, "Registration"));
    TRY(record.required("uri", out.uri));
    TRY(record.required("modes", out.modes));
    return {};
}

base::Result<void> decode(const Node& node, TransferOffer& out)
{
    auto record = TRY(ObjectReader::open(node, "Offer"));
    TRY(record.required("title", out.title));
    TRY(record.field("kind", out.kind));
    TRY(record.required("yields", out.yields));
    return {};
}

base::Result<void> decode(const Node& node, TransferOffers& out)
{
    auto record = TRY(ObjectReader::open(node, "TransferOffers"));
    TRY(record.required("id", out.id));
    // Each element is a `TransferOffer`, the record read by the overload above.
    TRY(record.required("offers", out.offers));
    return {};
}

base::Result<void> decode(const Node& node, CommentRule& out)
{
    auto record = TRY(ObjectReader::open(node, "CommentRule"));
    TRY(record.required("handle", out.handle));
    TRY(record.required("language", out.language));
    // Kept as a generic value, so the shape of the configuration is not checked here. An absent
    // key leaves the optional empty, which the header gives a meaning of its own.
    if (const Node* comments = TRY(record.find("comments")))
        out.comments = base::json::to_value(*comments);
    return {};
}

base::Result<void> decode(const Node& node, FileDecorations& out)
{
    auto record = TRY(ObjectReader::open(node, "FileDecorations"));
    TRY(record.required("handle", out.handle));
    TRY(record.required("generation", out.generation));
    // Read as plain text: this reader does not compare it with the names listed in the header.
    TRY(record.required("action", out.action));
    TRY(record.field("roots", out.roots));
    TRY(record.field("items", out.items));
    return {};
}

base::Result<void> decode(const Node& node, Folds& out)
{
    auto record = TRY(ObjectReader::open(node, "Folds"));
    TRY(record.required("uri", out.uri));
    TRY(record.field("revision", out.revision));
    const Node* ranges = TRY(record.find("ranges"));
    if (!ranges)
        return base::fail(base::json::error_at(node.at, "missing field `ranges`"));
    if (ranges->kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(*ranges, "a sequence"));
    // Each range is an array of two numbers: `[[3,9],[12,20]]` gives the pairs 3, 9 and 12, 20.
    // The length is checked before the items are indexed.
    for (const auto& pair : ranges->items) {
        TRY(base::json::expect_tuple(pair, 2));
        std::pair<std::uint64_t, std::uint64_t> range;
        TRY(base::json::decode(pair.items[0], range.first));
        TRY(base::json::decode(pair.items[1], range.second));
        // Appends without clearing first, so a record that already holds ranges would keep them in
        // front of the new ones.
        out.ranges.push_back(range);
    }
    return {};
}

base::Result<void> decode(const Node& node, Catalog& out)
{
    auto record = TRY(ObjectReader::open(node, "Catalog"));
    // Only this set may be missing, and it then stays empty in a fresh record; the two below fail
    // the message when absent.
    TRY(set_field(record, "extensions", out.extensions, false));
    TRY(set_field(record, "commands", out.commands, true));
    TRY(set_field(record, "documents", out.documents, true));
    TRY(record.field("root", out.root));
    TRY(record.required("language", out.language));
    TRY(record.required("trusted", out.trusted));
    return {};
}

base::Result<void> decode(const Node& node, MessageRequest& out)
{
    // The order must match `MessageSeverity`, because the position found is cast straight to the
    // enum: "warning" is at 1 and becomes `Warning`.
    static constexpr std::array<std::string_view, 3> severities { "info", "warning", "error" };
    auto record = TRY(ObjectReader::open(node, "MessageRequest"));
    TRY(record.required("id", out.id));
    TRY(record.field("command", out.command));
    TRY(record.field("activating", out.activating));
    const Node* severity = TRY(record.find("severity"));
    if (!severity)
        return base::fail(base::json::error_at(node.at, "missing field `severity`"));
    out.severity = MessageSeverity(TRY(base::json::decode_external_unit(*severity, severities)));
    TRY(record.required("extension", out.extension));
    TRY(record.required("message", out.message));
    TRY(record.field("detail", out.detail));
    TRY(record.required("actions", out.actions));
    return {};
}

base::Result<void> decode(const Node& node, ProgressBegin& out)
{
    auto record = TRY(ObjectReader::open(node, "Begin"));
    TRY(record.required("id", out.id));
    TRY(record.required("title", out.title));
    TRY(record.required("notification", out.notification));
    TRY(record.required("cancellable", out.cancellable));
    TRY(record.field("command", out.command));
    // Required here, while `MessageRequest` accepts a message without it.
    TRY(record.required("activating", out.activating));
    return {};
}

base::Result<void> decode(const Node& node, SettingUpdate& out)
{
    auto record = TRY(ObjectReader::open(node, "Update"));
    TRY(record.required("key", out.key));
    TRY(record.field("language", out.language));
    TRY(record.field("remove", out.remove));
    // A missing value leaves the default null, so the record does not tell it apart from a null
    // that was sent.
    if (const Node* value = TRY(record.find("value")))
        out.value = base::json::to_value(*value);
    return {};
}

// No member is required, so an empty object gives an icon with nothing set.
base::Result<void> decode(const Node& node, ButtonIcon& out)
{
    auto record = TRY(ObjectReader::open(node, "Icon"));
    TRY(record.field("name", out.name));
    TRY(record.field("light", out.light));
    TRY(record.field("dark", out.dark));
    return {};
}

base::Result<void> decode(const Node& node, QuickInputButton& out)
{
    auto record = TRY(ObjectReader::open(node, "Button"));
    TRY(record.required("id", out.id));
    TRY(record.required("label", out.label));
    TRY(record.required("back", out.back));
    TRY(record.field("icon", out.icon));
    TRY(record.field("toggled", out.toggled));
    // Read at 64 bits first so that the range can be checked before narrowing: 255 is kept and 256
    // is refused, where the cast alone would turn 256 into 0.
    std::optional<std::uint64_t> location;
    TRY(record.field("location", location));
    if (location) {
        if (*location > 255)
            return base::fail(base::json::error_at(node.at, fmt::format("invalid value: integer `{}`, expected u8", *location)));
        out.location = static_cast<std::uint8_t>(*location);
    }
    return {};
}

base::Result<void> decode(const Node& node, ResourceEditOptions& out)
{
    // Also as an array: any prefix of the four flags.
    auto record = TRY(base::json::RecordReader::open(node, "ResourceEditOptions", 4));
    // The number in each call is the flag's place in the array form: `[true,false]` sets
    // `overwrite` to true and `ignoreIfExists` to false, and gives nothing for the other two.
    constexpr auto may = base::json::Presence::MayBeAbsent;
    TRY(record.field(0, "overwrite", out.overwrite, may));
    TRY(record.field(1, "ignoreIfExists", out.ignore_if_exists, may));
    TRY(record.field(2, "ignoreIfNotExists", out.ignore_if_not_exists, may));
    TRY(record.field(3, "recursive", out.recursive, may));
    return {};
}

base::Result<std::size_t> read_window_event_kind(const base::json::Value& event)
{
    // The position is the result, so the order is part of the contract with callers:
    // "transferProviders" gives 0, "timeline" 5 and "status" 20. Moving a name or inserting one
    // before others changes the numbers after it.
    static constexpr std::array<std::string_view, 21> kinds { "transferProviders", "transferOffers", "transferResult", "review",
        "reviewSent", "timeline", "commentRule", "fileDecorations", "webview", "custom", "secret", "terminal", "diagnostics", "folds",
        "decorations", "document", "catalog", "route", "result", "output", "status" };
    Node node = base::json::to_node(event);
    auto record = TRY(ObjectReader::open(node, "Event"));
    const Node* kind = TRY(record.find("kind"));
    if (!kind)
        return base::fail(base::json::error_at(node.at, "missing field `kind`"));
    return base::json::decode_variant(*kind, kinds);
}

} // namespace app::hosts
