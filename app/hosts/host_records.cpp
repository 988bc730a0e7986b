/*
 * Reads host records that may arrive as an object or as an array of members, so each read names
 * both a key and an array position. Members that need more than a plain decode go through
 * `field_with` and a small closure that checks a URI, a number's width, a pair or a null. Records
 * nest: a quick input request holds a state, which holds rows, buttons and a validation, each with
 * its own `decode`. The first failure ends the read and may leave `out` partly filled, so callers
 * should start from a fresh record and drop it on error.
 */
#include "app/hosts/host_records.hpp"

#include <array>

#include <fmt/format.h>

#include "app/hosts/uri_syntax.hpp"
#include "base/json_record.hpp"

namespace app::hosts {

namespace {

using base::json::Node;
using base::json::Presence;
using base::json::RecordReader;
// Marks a member the host may leave out; in a fresh record the default from the header then
// stands.
constexpr auto may = Presence::MayBeAbsent;

// The closure keeps a reference to `out`, so the string must outlive the read it is passed to. The
// text is decoded into `out` before it is checked, which means that a refused URI is still in
// there after the error.
auto uri_into(std::string& out)
{
    return [&out](const Node& node) -> base::Result<void> {
        TRY(base::json::decode(node, out));
        if (!is_uri(out))
            return base::fail(base::json::error_at(node.at, fmt::format("invalid URI `{}`", out)));
        return {};
    };
}

// A null leaves `out` as it was. Other input goes through a local string, so unlike with
// `uri_into` a refused URI never reaches `out`.
auto optional_uri_into(std::optional<std::string>& out)
{
    return [&out](const Node& node) -> base::Result<void> {
        if (node.is_null())
            return {};
        std::string text;
        TRY(uri_into(text)(node));
        out = std::move(text);
        return {};
    };
}

// The kind by name or by its number in declaration order.
base::Result<ResourceEditKind> read_kind(const Node& node)
{
    // The order must match `ResourceEditKind`, as the position is cast to it: "delete" and 2 both
    // give `Delete`.
    static constexpr std::array<std::string_view, 3> names { "create", "rename", "delete" };
    return ResourceEditKind(TRY(base::json::decode_tag(node, names)));
}

} // namespace

// Works in two steps: finds the kind, then reads the remaining members with the layout of that
// kind. The array `["rename", uri, newUri, options]` loses its first item, after which `uri` is at
// 0, `newUri` at 1 and `options` at 2, the same numbers the object form is read with.
base::Result<void> decode(const Node& node, ResourceEdit& out)
{
    if (node.kind != Node::Kind::Object && node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "internally tagged enum ResourceEdit"));
    const Node* tag = nullptr;
    if (node.kind == Node::Kind::Array) {
        // Must come before the first item is taken as the tag.
        if (node.items.empty())
            return base::fail(base::json::error_at(node.at, "missing field `kind`"));
        tag = &node.items[0];
    } else {
        auto object = TRY(base::json::ObjectReader::open(node, "ResourceEdit"));
        tag = TRY(object.find("kind"));
        if (!tag)
            return base::fail(base::json::error_at(node.at, "missing field `kind`"));
    }
    out.kind = TRY(read_kind(*tag));
    // The array form carries the kind first, then the kind's members.
    Node rest = node;
    // Erased from the copy only: `node` is const and `tag` points into it. An object needs no such
    // step, since its members are found by key and `kind` can stay.
    if (rest.kind == Node::Kind::Array)
        rest.items.erase(rest.items.begin());
    // `read_kind` yields a position among three names, so these three cases cover its results. A
    // new kind needs a name, an enum value and a case here.
    switch (out.kind) {
    case ResourceEditKind::Create: {
        auto reader = TRY(RecordReader::open(rest, "Create", 3));
        TRY(reader.field_with(0, "uri", uri_into(out.uri)));
        TRY(reader.field(1, "options", out.options));
        TRY(reader.field(2, "contents", out.contents, may));
        break;
    }
    case ResourceEditKind::Rename: {
        auto reader = TRY(RecordReader::open(rest, "Rename", 3));
        TRY(reader.field_with(0, "uri", uri_into(out.uri)));
        // `uri_into` needs a string to write to and `new_uri` is an optional, hence the local. It
        // also keeps `out.new_uri` empty when the URI is refused.
        std::string new_uri;
        TRY(reader.field_with(1, "newUri", uri_into(new_uri)));
        out.new_uri = std::move(new_uri);
        TRY(reader.field(2, "options", out.options));
        break;
    }
    case ResourceEditKind::Delete: {
        auto reader = TRY(RecordReader::open(rest, "Delete", 2));
        TRY(reader.field_with(0, "uri", uri_into(out.uri)));
        TRY(reader.field(1, "options", out.options));
        break;
    }
    }
    return {};
}

base::Result<void> decode(const Node& node, Validation& out)
{
    auto reader = TRY(RecordReader::open(node, "Validation", 2));
    // Read wide and checked before narrowing: 300 is refused, where the cast alone would store 44.
    std::uint64_t severity = 0;
    TRY(reader.field(0, "severity", severity));
    if (severity > 255)
        return base::fail(base::json::error_at(node.at, fmt::format("invalid value: integer `{}`, expected u8", severity)));
    out.severity = std::uint8_t(severity);
    TRY(reader.field(1, "message", out.message));
    return {};
}

base::Result<void> decode(const Node& node, QuickPickRow& out)
{
    // The count is the full length of the array form and the numbers are places in it. Inserting a
    // member in the middle would shift the later ones and make arrays from hosts land in the wrong
    // fields, so both sides have to change together.
    auto reader = TRY(RecordReader::open(node, "Row", 10));
    TRY(reader.field(0, "resource", out.resource, may));
    TRY(reader.field(1, "id", out.id));
    TRY(reader.field(2, "label", out.label));
    TRY(reader.field(3, "icon", out.icon, may));
    TRY(reader.field(4, "description", out.description, may));
    TRY(reader.field(5, "detail", out.detail, may));
    TRY(reader.field(6, "alwaysShow", out.always_show, may));
    TRY(reader.field(7, "separator", out.separator));
    TRY(reader.field(8, "buttons", out.buttons));
    TRY(reader.field(9, "context", out.context, may));
    return {};
}

// Not a record but a bare name, without an array form. The order of the names must match
// `PromptOp`: "hide" is at 2 and becomes `Hide`.
base::Result<void> decode(const Node& node, PromptOp& out)
{
    static constexpr std::array<std::string_view, 3> names { "show", "update", "hide" };
    out = PromptOp(TRY(base::json::decode_external_unit(node, names)));
    return {};
}

namespace {

// Takes a null as no number and leaves `out` alone. The value is read at 64 bits so that one too
// large is seen: 4294967295 is kept, while 4294967296 is refused instead of wrapping to 0.
auto u32_into(std::optional<std::uint32_t>& out)
{
    return [&out](const Node& node) -> base::Result<void> {
        std::optional<std::uint64_t> value;
        TRY(base::json::decode(node, value));
        if (value && *value > 0xffffffffu)
            return base::fail(base::json::error_at(node.at, fmt::format("invalid value: integer `{}`, expected u32", *value)));
        if (value)
            out = std::uint32_t(*value);
        return {};
    };
}

// Takes null or an array of exactly two numbers, so `[2,5]` gives the pair 2, 5. `out` is set only
// after both numbers have been read.
auto selection_into(std::optional<std::pair<std::uint64_t, std::uint64_t>>& out)
{
    return [&out](const Node& node) -> base::Result<void> {
        if (node.is_null())
            return {};
        if (node.kind != Node::Kind::Array)
            return base::fail(base::json::invalid_type(node, "an array of length 2"));
        // Arrays that are too short and too long are told apart only for the wording of the error;
        // both checks must pass before the items are indexed.
        if (node.items.size() < 2)
            return base::fail(base::json::invalid_length(node, node.items.size(), "an array of length 2"));
        if (node.items.size() > 2)
            return base::fail(base::json::invalid_length(node, node.items.size(), "fewer elements in array"));
        std::pair<std::uint64_t, std::uint64_t> value;
        TRY(base::json::decode(node.items[0], value.first));
        TRY(base::json::decode(node.items[1], value.second));
        out = value;
        return {};
    };
}

} // namespace

base::Result<void> decode(const Node& node, QuickInputState& out)
{
    auto reader = TRY(RecordReader::open(node, "State", 22));
    TRY(reader.field(0, "kind", out.kind));
    TRY(reader.field(1, "title", out.title, may));
    TRY(reader.field(2, "prompt", out.prompt, may));
    TRY(reader.field(3, "placeholder", out.placeholder, may));
    // The two step numbers and the selection use closures because a plain `field` would not apply
    // their range and length checks.
    TRY(reader.field_with(4, "step", u32_into(out.step), may));
    TRY(reader.field_with(5, "totalSteps", u32_into(out.total_steps), may));
    TRY(reader.field(6, "value", out.value));
    TRY(reader.field_with(7, "valueSelection", selection_into(out.value_selection), may));
    TRY(reader.field(8, "enabled", out.enabled));
    TRY(reader.field(9, "busy", out.busy));
    TRY(reader.field(10, "ignoreFocusOut", out.ignore_focus_out));
    TRY(reader.field(11, "password", out.password, may));
    TRY(reader.field(12, "canSelectMany", out.can_select_many, may));
    TRY(reader.field(13, "matchOnDetail", out.match_on_detail, may));
    TRY(reader.field(14, "matchOnDescription", out.match_on_description, may));
    TRY(reader.field(15, "keepScrollPosition", out.keep_scroll_position, may));
    TRY(reader.field(16, "active", out.active));
    TRY(reader.field(17, "selected", out.selected));
    TRY(reader.field(18, "buttons", out.buttons));
    TRY(reader.field(19, "validation", out.validation, may));
    // An absent list stays empty as an optional, which differs from an empty list: the first says
    // nothing about the entries, the second says there are none.
    TRY(reader.field(20, "rows", out.rows, may));
    TRY(reader.field(21, "view", out.view, may));
    return {};
}

base::Result<void> decode(const Node& node, QuickInputRequest& out)
{
    auto reader = TRY(RecordReader::open(node, "Request", 6));
    TRY(reader.field(0, "id", out.id));
    TRY(reader.field(1, "op", out.op));
    TRY(reader.field(2, "command", out.command, may));
    // The target is a plain bool, so null is caught here and leaves it false, the same as an
    // absent member. `fields` below treats null likewise and stays an empty list.
    TRY(reader.field_with(3, "activating", [&](const Node& member) -> base::Result<void> {
        return member.is_null() ? base::Result<void> {} : base::json::decode(member, out.activating);
    }, may));
    TRY(reader.field_with(4, "fields", [&](const Node& member) -> base::Result<void> {
        return member.is_null() ? base::Result<void> {} : base::json::decode(member, out.fields);
    }, may));
    // Whether a state is present is not compared with `op` here; code that uses the record has to
    // test the optional.
    TRY(reader.field(5, "state", out.state, may));
    return {};
}

base::Result<void> decode(const Node& node, TimelineItem& out)
{
    auto reader = TRY(RecordReader::open(node, "TimelineItem", 8));
    TRY(reader.field(0, "key", out.key));
    TRY(reader.field(1, "label", out.label));
    // Absent means no time; a null there is not a time either, and is refused.
    TRY(reader.field_with(2, "timestamp", [&](const Node& member) -> base::Result<void> {
        // Decoded as a plain integer and not through the optional, which would let a null pass as
        // no time. It is signed, so negative times fit.
        std::int64_t value = 0;
        TRY(base::json::decode(member, value));
        out.timestamp = value;
        return {};
    }, may));
    TRY(reader.field(3, "description", out.description, may));
    TRY(reader.field(4, "tooltip", out.tooltip, may));
    TRY(reader.field(5, "icon", out.icon, may));
    TRY(reader.field(6, "context", out.context, may));
    TRY(reader.field(7, "action", out.action));
    return {};
}

base::Result<void> decode(const Node& node, TimelineEvent& out)
{
    auto reader = TRY(RecordReader::open(node, "Timeline", 9));
    // With each member optional, an empty object is a valid event: `view` and `handle` are then 0,
    // the same as if the host had sent 0.
    TRY(reader.field(0, "view", out.view, may));
    TRY(reader.field(1, "handle", out.handle, may));
    TRY(reader.field(2, "remove", out.remove, may));
    TRY(reader.field(3, "label", out.label, may));
    TRY(reader.field(4, "source", out.source, may));
    TRY(reader.field(5, "busy", out.busy, may));
    TRY(reader.field(6, "more", out.more, may));
    TRY(reader.field(7, "error", out.error, may));
    TRY(reader.field(8, "items", out.items, may));
    return {};
}

base::Result<void> decode(const Node& node, RouteEvent& out)
{
    auto reader = TRY(RecordReader::open(node, "Route", 5));
    TRY(reader.field(0, "id", out.id));
    TRY(reader.field(1, "command", out.command));
    // Carries no `may`, unlike the two members below; a null here is kept as the argument value
    // itself.
    TRY(reader.field(2, "args", out.args));
    // Both null and an absent member leave the URI empty; other input must pass `is_uri` or the
    // whole event fails.
    TRY(reader.field_with(3, "uri", optional_uri_into(out.uri), may));
    TRY(reader.field(4, "path", out.path, may));
    return {};
}

// Both `{"id":7}` and `[7]` give the id 7.
base::Result<void> decode(const Node& node, ProgressEnd& out)
{
    auto reader = TRY(RecordReader::open(node, "End", 1));
    TRY(reader.field(0, "id", out.id));
    return {};
}

} // namespace app::hosts
