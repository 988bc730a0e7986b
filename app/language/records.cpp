/*
 * Converts the language-protocol records between parsed JSON nodes and their structs. A decoder
 * opens its record with a name and a field count, then reads the fields by index and member name;
 * the first failure returns at once, so the output may be partly filled when an error comes back.
 * Larger records build on smaller ones: a diagnostic reads a range, which reads two positions. The
 * to_json functions go the other way and write the same member names.
 */
#include "app/language/records.hpp"

#include "base/json_record.hpp"
#include "base/uri_syntax.hpp"

namespace app::language {

using base::json::Node;
using base::json::Presence;
using base::json::RecordReader;

constexpr auto optional = Presence::Optional;

// `fields` is the length an array form is measured against, so it must equal the number of fields
// the caller goes on to read.
base::Result<RecordReader> open_record(const Node& node, std::string_view name, std::size_t fields)
{
    return RecordReader::open(node, name, fields, base::json::Surplus::FewerElements);
}

base::Result<void> decode_uri(const Node& node, std::string& out)
{
    // The text lands in `out` before it is checked, so after a syntax error `out` still holds the
    // refused string.
    TRY(base::json::decode(node, out));
    // The checker knows nothing of the message around the string, so its text is wrapped again
    // with the node's place.
    if (auto checked = base::check_uri_reference(out); !checked)
        return base::fail(base::json::error_at(node.at, checked.error().message()));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolPosition& out)
{
    auto reader = TRY(open_record(node, "Position", 2));
    TRY(reader.field(0, "line", out.line));
    TRY(reader.field(1, "character", out.character));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolRange& out)
{
    auto reader = TRY(open_record(node, "Range", 2));
    TRY(reader.field(0, "start", out.start));
    TRY(reader.field(1, "end", out.end));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolLocation& out)
{
    auto reader = TRY(open_record(node, "Location", 2));
    // `field_with` is used so that the URI passes through decode_uri; a plain `field` would take
    // the string without the syntax check.
    TRY(reader.field_with(0, "uri", [&](const Node& uri) { return decode_uri(uri, out.uri); }));
    TRY(reader.field(1, "range", out.range));
    return {};
}

base::Result<void> decode(const Node& node, NumberOrString& out)
{
    // Read into a local, so `out` keeps its old value unless one of the two forms fits.
    std::int32_t number = 0;
    // The integer is tried first and its error dropped, since a string may still fit. A number the
    // 32-bit decoder refuses is no string either and ends in the error below.
    if (decode(node, number)) {
        out = number;
        return {};
    }
    if (node.kind == Node::Kind::String) {
        out = node.string;
        return {};
    }
    return base::fail("data did not match any variant of untagged enum NumberOrString");
}

base::Result<void> decode(const Node& node, DiagnosticRelatedInformation& out)
{
    auto reader = TRY(open_record(node, "DiagnosticRelatedInformation", 2));
    TRY(reader.field(0, "location", out.location));
    TRY(reader.field(1, "message", out.message));
    return {};
}

base::Result<void> decode(const Node& node, Diagnostic& out)
{
    // The nine fields are indexes 0 to 8 below, in the order of the struct's members; a new field
    // needs the count raised with it.
    auto reader = TRY(open_record(node, "Diagnostic", 9));
    TRY(reader.field(0, "range", out.range));
    TRY(reader.field(1, "severity", out.severity, optional));
    // The variant lives in std, where the optional decoder's lookup would not find ours.
    TRY(reader.field_with(2, "code", [&](const Node& code) -> base::Result<void> {
        // A null leaves the member untouched, which in a fresh Diagnostic means none, the same as
        // an absent member.
        if (code.is_null())
            return {};
        NumberOrString value;
        TRY(decode(code, value));
        out.code = std::move(value);
        return {};
    }, optional));
    TRY(reader.field_with(3, "codeDescription", [&](const Node& description) -> base::Result<void> {
        if (description.is_null())
            return {};
        // The nested record is flattened to its one string here; to_json wraps it in an object
        // with `href` again.
        auto inner = TRY(open_record(description, "CodeDescription", 1));
        std::string href;
        TRY(inner.field_with(0, "href", [&](const Node& uri) { return decode_uri(uri, href); }));
        // Set after the URI check has passed, so a refused href never shows up as a description.
        out.code_description = std::move(href);
        return {};
    }, optional));
    TRY(reader.field(4, "source", out.source, optional));
    TRY(reader.field(5, "message", out.message));
    // This element type lives in app::language, so the generic decoders can reach its decoder by
    // argument-dependent lookup, and no lambda is needed.
    TRY(reader.field(6, "relatedInformation", out.related_information, optional));
    TRY(reader.field(7, "tags", out.tags, optional));
    TRY(reader.field_with(8, "data", [&](const Node& data) -> base::Result<void> {
        // Kept as a JSON value without looking inside. A null counts as none and is therefore not
        // written back.
        if (!data.is_null())
            out.data = base::json::to_value(data);
        return {};
    }, optional));
    return {};
}

base::Result<void> decode(const Node& node, PublishDiagnosticsParams& out)
{
    auto reader = TRY(open_record(node, "PublishDiagnosticsParams", 3));
    TRY(reader.field_with(0, "uri", [&](const Node& uri) { return decode_uri(uri, out.uri); }));
    TRY(reader.field(1, "diagnostics", out.diagnostics));
    TRY(reader.field(2, "version", out.version, optional));
    return {};
}

base::Result<void> decode(const Node& node, Command& out)
{
    auto reader = TRY(open_record(node, "Command", 3));
    TRY(reader.field(0, "title", out.title));
    TRY(reader.field(1, "command", out.command));
    TRY(reader.field(2, "arguments", out.arguments, optional));
    return {};
}

base::Result<void> decode(const Node& node, TextEdit& out)
{
    auto reader = TRY(open_record(node, "TextEdit", 2));
    TRY(reader.field(0, "range", out.range));
    TRY(reader.field(1, "newText", out.new_text));
    return {};
}

Json to_json(const ProtocolPosition& position) { return Json { { "line", position.line }, { "character", position.character } }; }

Json to_json(const ProtocolRange& range) { return Json { { "start", to_json(range.start) }, { "end", to_json(range.end) } }; }

// Members in declaration order; a member that is none is left out, never written as null.
Json to_json(const Diagnostic& diagnostic)
{
    Json out = Json::object();
    out["range"] = to_json(diagnostic.range);
    if (diagnostic.severity)
        out["severity"] = *diagnostic.severity;
    // The variant decides the JSON type: an integer 12 is written as 12, a text "12" as "12", so a
    // server gets its code back in the form it sent.
    if (diagnostic.code)
        out["code"] = std::visit([](const auto& code) { return Json(code); }, *diagnostic.code);
    if (diagnostic.code_description)
        out["codeDescription"] = Json { { "href", *diagnostic.code_description } };
    if (diagnostic.source)
        out["source"] = *diagnostic.source;
    out["message"] = diagnostic.message;
    if (diagnostic.related_information) {
        // Started as an array because a list that is present but empty must be written as [], not
        // as null or left out.
        Json related = Json::array();
        for (const auto& info : *diagnostic.related_information)
            related.push_back(Json { { "location", { { "uri", info.location.uri }, { "range", to_json(info.location.range) } } },
                { "message", info.message } });
        out["relatedInformation"] = std::move(related);
    }
    if (diagnostic.tags)
        out["tags"] = *diagnostic.tags;
    if (diagnostic.data)
        out["data"] = *diagnostic.data;
    return out;
}

Json to_json(const Command& command)
{
    Json out = Json::object();
    out["title"] = command.title;
    out["command"] = command.command;
    // A present but empty list is still written, as [], and so stays distinct from no arguments.
    if (command.arguments)
        out["arguments"] = *command.arguments;
    return out;
}

Json to_json(const std::optional<Command>& command) { return command ? to_json(*command) : Json(nullptr); }

Json to_json(const TextEdit& edit) { return Json { { "range", to_json(edit.range) }, { "newText", edit.new_text } }; }

} // namespace app::language
