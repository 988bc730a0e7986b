/*
 * Turns JSON nodes into the typed records of the language features, and turns completion items and
 * documentation back into JSON or into text to show. A decode overload for a record opens it under
 * a name and reads its fields one after another into out; TRY leaves at the first error, so fields
 * read before it are already written. Variant types go through decode_untagged instead, and nested
 * records have decode overloads of their own. The to_json and text_of functions run the other way,
 * from a filled record, and the two directions share no state.
 */
#include "app/language/feature_records.hpp"

#include <array>

#include <fmt/format.h>

namespace app::language {

using base::json::Node;
using base::json::Presence;

namespace {

// Passed for each field whose member is a std::optional; the calls without it fill plain members,
// which have no way to say that the field was missing.
constexpr auto optional = Presence::Optional;

// Any JSON value, kept as it came; null is none.
auto any_into(std::optional<Json>& out)
{
    // The lambda holds a reference to the caller's member, so it may run only while that record is
    // alive. The callers here hand it straight to field_with within one expression.
    return [&out](const Node& node) -> base::Result<void> {
        // Null succeeds without touching out, so the member ends as none only because it began as
        // none; a record that is decoded into twice would keep its earlier value.
        if (!node.is_null())
            out = base::json::to_value(node);
        return {};
    };
}

} // namespace

base::Result<void> decode(const Node& node, CodeActionDisabled& out)
{
    auto reader = TRY(open_record(node, "CodeActionDisabled", 1));
    TRY(reader.field(0, "reason", out.reason));
    return {};
}

base::Result<void> decode(const Node& node, CodeAction& out)
{
    // The number is the count of fields read below, and the indexes run from 0 in the order of the
    // struct's members. Here 8 goes with indexes 0 to 7, so adding a field means changing the
    // count as well as giving it an index.
    auto reader = TRY(open_record(node, "CodeAction", 8));
    TRY(reader.field(0, "title", out.title));
    TRY(reader.field(1, "kind", out.kind, optional));
    TRY(reader.field(2, "diagnostics", out.diagnostics, optional));
    TRY(reader.field(3, "edit", out.edit, optional));
    TRY(reader.field(4, "command", out.command, optional));
    TRY(reader.field(5, "isPreferred", out.is_preferred, optional));
    TRY(reader.field(6, "disabled", out.disabled, optional));
    // The member takes a value of any shape, so it is read with any_into rather than through a
    // decode overload for a fixed type.
    TRY(reader.field_with(7, "data", any_into(out.data), optional));
    return {};
}

base::Result<void> decode(const Node& node, MarkupContent& out)
{
    auto reader = TRY(open_record(node, "MarkupContent", 2));
    // The order must follow the enumerators of MarkupKind, because the position found here is cast
    // to the enum: "markdown" is at index 1, and MarkupKind(1) is Markdown.
    static constexpr std::array<std::string_view, 2> kinds { "plaintext", "markdown" };
    TRY(reader.field_with(0, "kind", [&](const Node& kind) -> base::Result<void> {
        // The node's type is checked first, so that the comparison below looks at the text of a
        // real string.
        if (kind.kind != Node::Kind::String)
            return base::fail(base::json::invalid_type(kind, "variant identifier"));
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == kind.string) {
                out.kind = MarkupKind(i);
                return {};
            }
        // Reached when no name matched. The expected names come from the same array as the
        // comparison, so a name added there shows up in the message too.
        return base::fail(base::json::error_at(kind.at,
            fmt::format("unknown variant `{}`, expected {}", kind.string, base::json::variant_expectation(kinds))));
    }));
    TRY(reader.field(1, "value", out.value));
    return {};
}

// The JSON carries no tag that names the alternative, so the choice rests on the shape of the
// node: a string, or a record with kind and value.
base::Result<void> decode(const Node& node, Documentation& out) { return decode_untagged(node, out, "Documentation"); }

base::Result<void> decode(const Node& node, CompletionItemLabelDetails& out)
{
    auto reader = TRY(open_record(node, "CompletionItemLabelDetails", 2));
    TRY(reader.field(0, "detail", out.detail, optional));
    TRY(reader.field(1, "description", out.description, optional));
    return {};
}

// Only label is required. The kind, the insert text format and mode, and the tags stay plain
// integers, so a number this program has no name for is still kept and can be written back by
// to_json. A new member needs a line here and one in to_json, or it is lost when an item is kept
// for resolving.
base::Result<void> decode(const Node& node, CompletionItem& out)
{
    auto reader = TRY(open_record(node, "CompletionItem", 18));
    TRY(reader.field(0, "label", out.label));
    TRY(reader.field(1, "labelDetails", out.label_details, optional));
    TRY(reader.field(2, "kind", out.kind, optional));
    TRY(reader.field(3, "detail", out.detail, optional));
    TRY(reader.field(4, "documentation", out.documentation, optional));
    TRY(reader.field(5, "deprecated", out.deprecated, optional));
    TRY(reader.field(6, "preselect", out.preselect, optional));
    TRY(reader.field(7, "sortText", out.sort_text, optional));
    TRY(reader.field(8, "filterText", out.filter_text, optional));
    TRY(reader.field(9, "insertText", out.insert_text, optional));
    TRY(reader.field(10, "insertTextFormat", out.insert_text_format, optional));
    TRY(reader.field(11, "insertTextMode", out.insert_text_mode, optional));
    TRY(reader.field(12, "textEdit", out.text_edit, optional));
    TRY(reader.field(13, "additionalTextEdits", out.additional_text_edits, optional));
    TRY(reader.field(14, "command", out.command, optional));
    TRY(reader.field(15, "commitCharacters", out.commit_characters, optional));
    TRY(reader.field_with(16, "data", any_into(out.data), optional));
    TRY(reader.field(17, "tags", out.tags, optional));
    return {};
}

base::Result<void> decode(const Node& node, CompletionList& out)
{
    auto reader = TRY(open_record(node, "CompletionList", 2));
    TRY(reader.field(0, "isIncomplete", out.is_incomplete));
    TRY(reader.field(1, "items", out.items));
    return {};
}

base::Result<void> decode(const Node& node, CompletionResponse& out) { return decode_untagged(node, out, "CompletionResponse"); }

base::Result<void> decode(const Node& node, InlineCompletionItem& out)
{
    auto reader = TRY(open_record(node, "InlineCompletionItem", 5));
    TRY(reader.field(0, "insertText", out.insert_text));
    TRY(reader.field(1, "filterText", out.filter_text, optional));
    TRY(reader.field(2, "range", out.range, optional));
    TRY(reader.field(3, "command", out.command, optional));
    TRY(reader.field(4, "insertTextFormat", out.insert_text_format, optional));
    return {};
}

// Read with ObjectReader, by name alone, with no field count or index, unlike the records opened
// with open_record. Both fields are required.
base::Result<void> decode(const Node& node, LanguageString& out)
{
    auto object = TRY(base::json::ObjectReader::open(node, "LanguageString"));
    TRY(object.required("language", out.language));
    TRY(object.required("value", out.value));
    return {};
}

base::Result<void> decode(const Node& node, MarkedString& out) { return decode_untagged(node, out, "MarkedString"); }

base::Result<void> decode(const Node& node, HoverContents& out) { return decode_untagged(node, out, "HoverContents"); }

base::Result<void> decode(const Node& node, Hover& out)
{
    auto reader = TRY(open_record(node, "Hover", 2));
    TRY(reader.field(0, "contents", out.contents));
    TRY(reader.field(1, "range", out.range, optional));
    return {};
}

// Takes an array of exactly two elements, start then end: [4, 9] gives start 4 and end 9. The
// length is settled before either element is read, so indexing items is within bounds and a wrong
// length leaves out untouched.
base::Result<void> decode(const Node& node, LabelOffsets& out)
{
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "an array of length 2"));
    if (node.items.size() < 2)
        return base::fail(base::json::invalid_length(node, node.items.size(), "an array of length 2"));
    // Too many elements get their own wording: [4, 9, 12] reports a length of 3 against "2
    // elements in sequence", while [4] reports 1 against "an array of length 2".
    if (node.items.size() > 2)
        return base::fail(base::json::invalid_length(node, node.items.size(), "2 elements in sequence"));
    TRY(base::json::decode(node.items[0], out.start));
    TRY(base::json::decode(node.items[1], out.end));
    return {};
}

base::Result<void> decode(const Node& node, ParameterLabel& out) { return decode_untagged(node, out, "ParameterLabel"); }

base::Result<void> decode(const Node& node, ParameterInformation& out)
{
    auto reader = TRY(open_record(node, "ParameterInformation", 2));
    TRY(reader.field(0, "label", out.label));
    TRY(reader.field(1, "documentation", out.documentation, optional));
    return {};
}

base::Result<void> decode(const Node& node, SignatureInformation& out)
{
    auto reader = TRY(open_record(node, "SignatureInformation", 4));
    TRY(reader.field(0, "label", out.label));
    TRY(reader.field(1, "documentation", out.documentation, optional));
    TRY(reader.field(2, "parameters", out.parameters, optional));
    TRY(reader.field(3, "activeParameter", out.active_parameter, optional));
    return {};
}

// The two active indexes are optional, so an answer that leaves them out stays distinct from one
// that names entry 0.
base::Result<void> decode(const Node& node, SignatureHelp& out)
{
    auto reader = TRY(open_record(node, "SignatureHelp", 3));
    TRY(reader.field(0, "signatures", out.signatures));
    TRY(reader.field(1, "activeSignature", out.active_signature, optional));
    TRY(reader.field(2, "activeParameter", out.active_parameter, optional));
    return {};
}

base::Result<void> decode(const Node& node, SemanticTokensLegend& out)
{
    auto reader = TRY(open_record(node, "SemanticTokensLegend", 2));
    TRY(reader.field(0, "tokenTypes", out.token_types));
    TRY(reader.field(1, "tokenModifiers", out.token_modifiers));
    return {};
}

base::Result<void> decode(const Node& node, SemanticTokens& out)
{
    auto reader = TRY(open_record(node, "SemanticTokens", 2));
    TRY(reader.field(0, "resultId", out.result_id, optional));
    TRY(reader.field(1, "data", out.data));
    return {};
}

// Both fields are required, which keeps this alternative of PrepareRenameResponse apart from the
// others: {"defaultBehavior": true} has neither range nor placeholder and cannot be read as this
// one.
base::Result<void> decode(const Node& node, RangeWithPlaceholder& out)
{
    auto object = TRY(base::json::ObjectReader::open(node, "RangeWithPlaceholder"));
    TRY(object.required("range", out.range));
    TRY(object.required("placeholder", out.placeholder));
    return {};
}

base::Result<void> decode(const Node& node, DefaultBehavior& out)
{
    auto object = TRY(base::json::ObjectReader::open(node, "DefaultBehavior"));
    TRY(object.required("defaultBehavior", out.default_behavior));
    return {};
}

base::Result<void> decode(const Node& node, PrepareRenameResponse& out)
{
    return decode_untagged(node, out, "PrepareRenameResponse");
}

namespace {

// One piece of an inlay label, reduced to the text that read_inlay_label joins. Its decode
// overload sits in the same namespace, so argument-dependent lookup can find it from base::json.
struct LabelPart {
    std::string value;
};

base::Result<void> decode(const Node& node, LabelPart& out)
{
    auto reader = TRY(open_record(node, "Part", 1));
    TRY(reader.field(0, "value", out.value));
    return {};
}

} // namespace

// Accepts a string, returned as it is, or an array of parts whose values are joined with nothing
// between them: parts "a: " and "int" give "a: int".
base::Result<std::string> read_inlay_label(const Json& value)
{
    Node node = base::json::to_node(value);
    if (node.kind == Node::Kind::String)
        return node.string;
    std::vector<LabelPart> parts;
    // The kind is tested first, so decode runs only on an array. The error of a part that fails is
    // dropped in favour of one message for the whole label, and no partial text is returned.
    if (node.kind != Node::Kind::Array || !base::json::decode(node, parts))
        return base::fail("data did not match any variant of untagged enum Label");
    std::string out;
    for (const auto& part : parts)
        out += part.value;
    return out;
}

Json to_json(const MarkupContent& markup)
{
    return Json { { "kind", markup.kind == MarkupKind::Markdown ? "markdown" : "plaintext" }, { "value", markup.value } };
}

// The string alternative becomes a bare JSON string and markup becomes an object, so what is
// written has the same two shapes that decode reads.
Json to_json(const Documentation& documentation)
{
    if (const auto* text = std::get_if<std::string>(&documentation))
        return *text;
    return to_json(std::get<MarkupContent>(documentation));
}

Json to_json(const CompletionItem& item)
{
    Json out = Json::object();
    out["label"] = item.label;
    // Label details that are present but empty are written as {}, which keeps them apart from an
    // item that has none.
    if (item.label_details) {
        Json details = Json::object();
        if (item.label_details->detail)
            details["detail"] = *item.label_details->detail;
        if (item.label_details->description)
            details["description"] = *item.label_details->description;
        out["labelDetails"] = std::move(details);
    }
    // Tests whether the optional holds a value, not the value itself, so deprecated set to false
    // is still written as false. It suits members that Json can take directly; the record types
    // below go through to_json.
    auto put = [&](const char* name, const auto& value) {
        if (value)
            out[name] = *value;
    };
    put("kind", item.kind);
    put("detail", item.detail);
    if (item.documentation)
        out["documentation"] = to_json(*item.documentation);
    put("deprecated", item.deprecated);
    put("preselect", item.preselect);
    put("sortText", item.sort_text);
    put("filterText", item.filter_text);
    put("insertText", item.insert_text);
    put("insertTextFormat", item.insert_text_format);
    put("insertTextMode", item.insert_text_mode);
    if (item.text_edit)
        out["textEdit"] = to_json(*item.text_edit);
    if (item.additional_text_edits)
        out["additionalTextEdits"] = to_json(*item.additional_text_edits);
    if (item.command)
        out["command"] = to_json(*item.command);
    put("commitCharacters", item.commit_characters);
    // Written even when none, unlike the other optional members. Reading the null back through
    // any_into gives none again, so the item survives the round trip.
    out["data"] = item.data ? *item.data : Json(nullptr);
    put("tags", item.tags);
    return out;
}

namespace {

// Gives the code or text alone; the language of a LanguageString is dropped.
std::string marked_text(const MarkedString& marked)
{
    if (const auto* text = std::get_if<std::string>(&marked))
        return *text;
    return std::get<LanguageString>(marked).value;
}

} // namespace

// Markup is returned as its source text whatever its kind, so Markdown marks are still in it.
std::string text_of(const Documentation& documentation)
{
    if (const auto* text = std::get_if<std::string>(&documentation))
        return *text;
    return std::get<MarkupContent>(documentation).value;
}

// A single marked string or markup gives its own text; a list is joined piece by piece.
std::string text_of(const HoverContents& contents)
{
    if (const auto* one = std::get_if<MarkedString>(&contents))
        return marked_text(*one);
    if (const auto* markup = std::get_if<MarkupContent>(&contents))
        return markup->value;
    std::string out;
    for (const auto& piece : std::get<std::vector<MarkedString>>(contents)) {
        std::string text = marked_text(piece);
        // Empty pieces are skipped before the separator is added, so they leave no extra blank
        // lines: "a", "" and "b" give "a\n\nb". A list of only empty pieces gives an empty string.
        if (text.empty())
            continue;
        if (!out.empty())
            out += "\n\n";
        out += text;
    }
    return out;
}

} // namespace app::language
