#include "app/language/records.hpp"

namespace app::language {

using base::json::Node;
using base::json::ObjectReader;

base::Result<void> decode(const Node& node, ProtocolPosition& out)
{
    auto reader = TRY(ObjectReader::open(node, "Position"));
    TRY(reader.required("line", out.line));
    TRY(reader.required("character", out.character));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolRange& out)
{
    auto reader = TRY(ObjectReader::open(node, "Range"));
    TRY(reader.required("start", out.start));
    TRY(reader.required("end", out.end));
    return {};
}

base::Result<void> decode(const Node& node, ProtocolLocation& out)
{
    auto reader = TRY(ObjectReader::open(node, "Location"));
    TRY(reader.required("uri", out.uri));
    TRY(reader.required("range", out.range));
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
    auto reader = TRY(ObjectReader::open(node, "DiagnosticRelatedInformation"));
    TRY(reader.required("location", out.location));
    TRY(reader.required("message", out.message));
    return {};
}

base::Result<void> decode(const Node& node, Diagnostic& out)
{
    auto reader = TRY(ObjectReader::open(node, "Diagnostic"));
    TRY(reader.required("range", out.range));
    TRY(reader.field("severity", out.severity));
    // The variant lives in std, where the optional decoder's lookup would not find ours.
    if (const Node* code = TRY(reader.find("code")); code && !code->is_null()) {
        NumberOrString value;
        TRY(decode(*code, value));
        out.code = std::move(value);
    }
    if (const Node* description = TRY(reader.find("codeDescription")); description && !description->is_null()) {
        auto inner = TRY(ObjectReader::open(*description, "CodeDescription"));
        std::string href;
        TRY(inner.required("href", href));
        out.code_description = std::move(href);
    }
    TRY(reader.field("source", out.source));
    TRY(reader.required("message", out.message));
    TRY(reader.field("relatedInformation", out.related_information));
    TRY(reader.field("tags", out.tags));
    if (const Node* data = TRY(reader.find("data")); data && !data->is_null())
        out.data = base::json::to_value(*data);
    return {};
}

base::Result<void> decode(const Node& node, PublishDiagnosticsParams& out)
{
    auto reader = TRY(ObjectReader::open(node, "PublishDiagnosticsParams"));
    TRY(reader.required("uri", out.uri));
    TRY(reader.required("diagnostics", out.diagnostics));
    TRY(reader.field("version", out.version));
    return {};
}

base::Result<void> decode(const Node& node, Command& out)
{
    auto reader = TRY(ObjectReader::open(node, "Command"));
    TRY(reader.required("title", out.title));
    TRY(reader.required("command", out.command));
    TRY(reader.field("arguments", out.arguments));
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

} // namespace app::language
