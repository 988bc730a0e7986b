#include "app/language/records.hpp"

#include "base/json_record.hpp"

namespace app::language {

using base::json::Node;
using base::json::Presence;
using base::json::RecordReader;

constexpr auto optional = Presence::MayBeAbsent;

base::Result<void> decode(const Node& node, ProtocolPosition& out)
{
    auto reader = TRY(RecordReader::open(node, "Position", 2));
    TRY(reader.field(0, "line", out.line));
    TRY(reader.field(1, "character", out.character));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolRange& out)
{
    auto reader = TRY(RecordReader::open(node, "Range", 2));
    TRY(reader.field(0, "start", out.start));
    TRY(reader.field(1, "end", out.end));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolLocation& out)
{
    auto reader = TRY(RecordReader::open(node, "Location", 2));
    TRY(reader.field(0, "uri", out.uri));
    TRY(reader.field(1, "range", out.range));
    return {};
}

base::Result<void> decode(const Node& node, NumberOrString& out)
{
    std::int32_t number = 0;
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
    auto reader = TRY(RecordReader::open(node, "DiagnosticRelatedInformation", 2));
    TRY(reader.field(0, "location", out.location));
    TRY(reader.field(1, "message", out.message));
    return {};
}

base::Result<void> decode(const Node& node, Diagnostic& out)
{
    auto reader = TRY(RecordReader::open(node, "Diagnostic", 9));
    TRY(reader.field(0, "range", out.range));
    TRY(reader.field(1, "severity", out.severity, optional));
    // The variant lives in std, where the optional decoder's lookup would not find ours.
    TRY(reader.field_with(2, "code", [&](const Node& code) -> base::Result<void> {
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
        auto inner = TRY(RecordReader::open(description, "CodeDescription", 1));
        std::string href;
        TRY(inner.field(0, "href", href));
        out.code_description = std::move(href);
        return {};
    }, optional));
    TRY(reader.field(4, "source", out.source, optional));
    TRY(reader.field(5, "message", out.message));
    TRY(reader.field(6, "relatedInformation", out.related_information, optional));
    TRY(reader.field(7, "tags", out.tags, optional));
    TRY(reader.field_with(8, "data", [&](const Node& data) -> base::Result<void> {
        if (!data.is_null())
            out.data = base::json::to_value(data);
        return {};
    }, optional));
    return {};
}

base::Result<void> decode(const Node& node, PublishDiagnosticsParams& out)
{
    auto reader = TRY(RecordReader::open(node, "PublishDiagnosticsParams", 3));
    TRY(reader.field(0, "uri", out.uri));
    TRY(reader.field(1, "diagnostics", out.diagnostics));
    TRY(reader.field(2, "version", out.version, optional));
    return {};
}

base::Result<void> decode(const Node& node, Command& out)
{
    auto reader = TRY(RecordReader::open(node, "Command", 3));
    TRY(reader.field(0, "title", out.title));
    TRY(reader.field(1, "command", out.command));
    TRY(reader.field(2, "arguments", out.arguments, optional));
    return {};
}

base::Result<void> decode(const Node& node, TextEdit& out)
{
    auto reader = TRY(RecordReader::open(node, "TextEdit", 2));
    TRY(reader.field(0, "range", out.range));
    TRY(reader.field(1, "newText", out.new_text));
    return {};
}

Json to_json(const ProtocolPosition& position) { return Json { { "line", position.line }, { "character", position.character } }; }

Json to_json(const ProtocolRange& range) { return Json { { "start", to_json(range.start) }, { "end", to_json(range.end) } }; }

namespace {

Json optional_json(const auto& value)
{
    if (!value)
        return nullptr;
    return Json(*value);
}

} // namespace

Json to_json(const Diagnostic& diagnostic)
{
    Json out = Json::object();
    out["range"] = to_json(diagnostic.range);
    out["severity"] = optional_json(diagnostic.severity);
    if (diagnostic.code)
        out["code"] = std::visit([](const auto& code) { return Json(code); }, *diagnostic.code);
    else
        out["code"] = nullptr;
    out["codeDescription"] = diagnostic.code_description ? Json { { "href", *diagnostic.code_description } } : Json(nullptr);
    out["source"] = optional_json(diagnostic.source);
    out["message"] = diagnostic.message;
    if (diagnostic.related_information) {
        Json related = Json::array();
        for (const auto& info : *diagnostic.related_information)
            related.push_back(Json { { "location", { { "uri", info.location.uri }, { "range", to_json(info.location.range) } } },
                { "message", info.message } });
        out["relatedInformation"] = std::move(related);
    } else {
        out["relatedInformation"] = nullptr;
    }
    out["tags"] = optional_json(diagnostic.tags);
    // A null data reads as none, so none is left out rather than written as null.
    if (diagnostic.data)
        out["data"] = *diagnostic.data;
    return out;
}

Json to_json(const Command& command)
{
    Json out = Json::object();
    out["title"] = command.title;
    out["command"] = command.command;
    out["arguments"] = command.arguments ? Json(*command.arguments) : Json(nullptr);
    return out;
}

Json to_json(const TextEdit& edit) { return Json { { "range", to_json(edit.range) }, { "newText", edit.new_text } }; }

} // namespace app::language
