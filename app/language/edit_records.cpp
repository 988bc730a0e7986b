/*
 * Turns parsed JSON nodes into edit records, writes some of them back, and sorts a workspace edit
 * into the plain edits of one document. A WorkspaceEdit decodes from the top down, through the
 * variants of its document changes to text edits or file operations. The number given with a field
 * is its place in the record's array form, so field numbers, the count given to open_record and
 * the member order have to agree. The first error ends a decode, and a record filled field by
 * field may then be half written, so use it only on success.
 */
#include "app/language/edit_records.hpp"

#include <array>

#include <fmt/format.h>

#include "base/uri_syntax.hpp"

namespace app::language {

using base::json::Node;
using base::json::Presence;

namespace {

constexpr auto optional = Presence::Optional;

// The returned callable keeps a reference to out, so it must run while that string lives; here it
// is handed straight to field_with.
auto uri_into(std::string& out)
{
    return [&out](const Node& node) { return decode_uri(node, out); };
}

// A map whose keys are URIs: each key must parse as one.
template <typename T>
base::Result<void> decode_uri_map(const Node& node, std::optional<std::map<std::string, T>>& out)
{
    // Null succeeds and leaves out as it was, so a fresh record keeps its empty optional.
    if (node.is_null())
        return {};
    std::map<std::string, T> entries;
    // The keys are checked after the whole map has decoded, over node.members and not entries,
    // because a member carries the position that the error reports. Until then out is untouched.
    TRY(base::json::decode(node, entries));
    for (const auto& member : node.members)
        if (auto checked = base::check_uri_reference(member.key); !checked)
            return base::fail(base::json::error_at(member.at, checked.error().message()));
    out = std::move(entries);
    return {};
}

} // namespace

base::Result<void> decode(const Node& node, AnnotatedTextEdit& out)
{
    // The object form only: the array form is a plain TextEdit's.
    auto object = TRY(base::json::ObjectReader::open(node, "AnnotatedTextEdit"));
    TRY(object.required("range", out.range));
    TRY(object.required("newText", out.new_text));
    // This member tells the edit from a TextEdit in DocumentEditEntry: an entry without it fails
    // this decode and can only come out as the plain alternative.
    TRY(object.required("annotationId", out.annotation_id));
    return {};
}

base::Result<void> decode(const Node& node, InsertReplaceEdit& out)
{
    auto reader = TRY(open_record(node, "InsertReplaceEdit", 3));
    TRY(reader.field(0, "newText", out.new_text));
    TRY(reader.field(1, "insert", out.insert));
    TRY(reader.field(2, "replace", out.replace));
    return {};
}

base::Result<void> decode(const Node& node, CompletionTextEdit& out) { return decode_untagged(node, out, "CompletionTextEdit"); }

base::Result<void> decode(const Node& node, DocumentEditEntry& out) { return decode_untagged(node, out, "OneOf"); }

base::Result<void> decode(const Node& node, OptionalVersionedTextDocumentIdentifier& out)
{
    auto reader = TRY(open_record(node, "OptionalVersionedTextDocumentIdentifier", 2));
    TRY(reader.field_with(0, "uri", uri_into(out.uri)));
    TRY(reader.field(1, "version", out.version, optional));
    return {};
}

base::Result<void> decode(const Node& node, TextDocumentEdit& out)
{
    auto reader = TRY(open_record(node, "TextDocumentEdit", 2));
    TRY(reader.field(0, "textDocument", out.text_document));
    TRY(reader.field(1, "edits", out.edits));
    return {};
}

base::Result<void> decode(const Node& node, CreateFileOptions& out)
{
    auto reader = TRY(open_record(node, "CreateFileOptions", 2));
    TRY(reader.field(0, "overwrite", out.overwrite, optional));
    TRY(reader.field(1, "ignoreIfExists", out.ignore_if_exists, optional));
    return {};
}

base::Result<void> decode(const Node& node, DeleteFileOptions& out)
{
    auto reader = TRY(open_record(node, "DeleteFileOptions", 3));
    TRY(reader.field(0, "recursive", out.recursive, optional));
    TRY(reader.field(1, "ignoreIfNotExists", out.ignore_if_not_exists, optional));
    TRY(reader.field(2, "annotationId", out.annotation_id, optional));
    return {};
}

// Reads the tag first, then decodes the matching record into a local and moves it into out, so a
// failure leaves the former operation in place. In array form ["rename", old, new, null, null]
// gives kind 1; with the tag erased, old is field 0, new is field 1 and the nulls are fields 2 and
// 3.
base::Result<void> decode(const Node& node, ResourceOp& out)
{
    if (node.kind != Node::Kind::Object && node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "internally tagged enum ResourceOp"));
    const Node* tag = nullptr;
    if (node.kind == Node::Kind::Array) {
        if (node.items.empty())
            return base::fail(base::json::error_at(node.at, "missing field `kind`"));
        tag = &node.items.front();
    } else {
        auto object = TRY(base::json::ObjectReader::open(node, "ResourceOp"));
        tag = TRY(object.find("kind"));
        if (!tag)
            return base::fail(base::json::error_at(node.at, "missing field `kind`"));
    }
    // A name's position is the number the switch below tests, so this order and the cases must
    // change together.
    static constexpr std::array<std::string_view, 3> kinds { "create", "rename", "delete" };
    std::size_t kind = TRY(base::json::decode_tag(*tag, kinds));
    // The array form: the tag, then the variant's members in order.
    Node rest = node;
    // Only the copy loses its first item; node is const, and tag still points into it.
    if (rest.kind == Node::Kind::Array)
        rest.items.erase(rest.items.begin());
    switch (kind) {
    case 0: {
        CreateFile create;
        auto reader = TRY(open_record(rest, "CreateFile", 3));
        TRY(reader.field_with(0, "uri", uri_into(create.uri)));
        TRY(reader.field(1, "options", create.options, optional));
        TRY(reader.field(2, "annotationId", create.annotation_id, optional));
        out = std::move(create);
        break;
    }
    case 1: {
        RenameFile rename;
        auto reader = TRY(open_record(rest, "RenameFile", 4));
        TRY(reader.field_with(0, "oldUri", uri_into(rename.old_uri)));
        TRY(reader.field_with(1, "newUri", uri_into(rename.new_uri)));
        TRY(reader.field(2, "options", rename.options, optional));
        TRY(reader.field(3, "annotationId", rename.annotation_id, optional));
        out = std::move(rename);
        break;
    }
    default: {
        DeleteFile remove;
        auto reader = TRY(open_record(rest, "DeleteFile", 2));
        TRY(reader.field_with(0, "uri", uri_into(remove.uri)));
        TRY(reader.field(1, "options", remove.options, optional));
        out = std::move(remove);
        break;
    }
    }
    return {};
}

// A file operation needs kind, so an object without it cannot decode as a ResourceOp and can only
// be a TextDocumentEdit.
base::Result<void> decode(const Node& node, DocumentChangeOperation& out)
{
    return decode_untagged(node, out, "DocumentChangeOperation");
}

base::Result<void> decode(const Node& node, DocumentChanges& out) { return decode_untagged(node, out, "DocumentChanges"); }

base::Result<void> decode(const Node& node, ChangeAnnotation& out)
{
    auto reader = TRY(open_record(node, "ChangeAnnotation", 3));
    TRY(reader.field(0, "label", out.label));
    TRY(reader.field(1, "needsConfirmation", out.needs_confirmation, optional));
    TRY(reader.field(2, "description", out.description, optional));
    return {};
}

base::Result<void> decode(const Node& node, WorkspaceEdit& out)
{
    auto reader = TRY(open_record(node, "WorkspaceEdit", 3));
    // changes is the one member the array form may leave out.
    TRY(reader.field_with(0, "changes", [&](const Node& changes) { return decode_uri_map(changes, out.changes); },
        Presence::MayBeAbsent));
    TRY(reader.field(1, "documentChanges", out.document_changes, optional));
    TRY(reader.field(2, "changeAnnotations", out.change_annotations, optional));
    return {};
}

// Takes exactly 32 integers from 0 to 255. With 31 items the first length error is returned, with
// 33 the second. Bytes are stored as they pass, so a bad sixth item leaves the first five already
// written to out.
base::Result<void> decode_digest(const Node& node, Digest& out)
{
    if (node.kind != Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, "an array of length 32"));
    if (node.items.size() < out.size())
        return base::fail(base::json::invalid_length(node, node.items.size(), "an array of length 32"));
    if (node.items.size() > out.size())
        return base::fail(base::json::invalid_length(node, node.items.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Node& item = node.items[i];
        // A Signed number or one above 255 is reported as a wrong value, other kinds as a wrong
        // type: 256 fails here, 255 goes on, and a string falls to the check below.
        if (item.kind == Node::Kind::Signed || (item.kind == Node::Kind::Unsigned && item.unsigned_value > 255))
            return base::fail(base::json::error_at(item.at, fmt::format("invalid value: {}, expected u8", base::json::describe(item))));
        if (item.kind != Node::Kind::Unsigned)
            return base::fail(base::json::invalid_type(item, "u8"));
        out[i] = std::uint8_t(item.unsigned_value);
    }
    return {};
}

base::Result<void> decode(const Node& node, WorkspaceTextEdit& out)
{
    auto reader = TRY(open_record(node, "WorkspaceTextEdit", 3));
    TRY(reader.field_with(0, "uri", uri_into(out.uri)));
    TRY(reader.field_with(1, "digest", [&](const Node& digest) { return decode_digest(digest, out.digest); }));
    TRY(reader.field(2, "edits", out.edits));
    return {};
}

base::Result<void> decode(const Node& node, Edit& out)
{
    auto reader = TRY(open_record(node, "Edit", 3));
    TRY(reader.field(0, "start", out.start));
    TRY(reader.field(1, "end", out.end));
    TRY(reader.field(2, "text", out.text));
    return {};
}

Json to_json(const InsertReplaceEdit& edit)
{
    return Json { { "newText", edit.new_text }, { "insert", to_json(edit.insert) }, { "replace", to_json(edit.replace) } };
}

Json to_json(const CompletionTextEdit& edit)
{
    return std::visit([](const auto& held) { return to_json(held); }, edit);
}

Json to_json(const std::vector<TextEdit>& edits)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const auto& edit : edits)
        out.push_back(to_json(edit));
    return out;
}

// Collects from changes first and then from documentChanges, keeping the order within each. uri is
// compared as plain text, so it must be spelled as the edit spells it. For document a, changes of
// {a: [e1], b: []} give edits [e1] and other_changes false; with an e2 under b the flag turns
// true.
EditsOfDocument edits_of_document(const WorkspaceEdit& edit, std::string_view uri)
{
    EditsOfDocument out;
    if (edit.changes)
        for (const auto& [target, edits] : *edit.changes) {
            if (target != uri) {
                out.other_changes = out.other_changes || !edits.empty();
                continue;
            }
            out.edits.insert(out.edits.end(), edits.begin(), edits.end());
        }
    // Shared by both forms of documentChanges. An empty edit list for another document changes
    // nothing, so it does not set the flag.
    auto take = [&](const TextDocumentEdit& document) {
        if (document.text_document.uri != uri) {
            out.other_changes = out.other_changes || !document.edits.empty();
            return;
        }
        for (const auto& entry : document.edits) {
            // An annotated edit to this very document is not added to edits; it only raises the
            // flag, which tells the caller that edits is not the whole change.
            if (const auto* plain = std::get_if<TextEdit>(&entry))
                out.edits.push_back(*plain);
            else
                out.other_changes = true;
        }
    };
    if (edit.document_changes) {
        if (const auto* documents = std::get_if<std::vector<TextDocumentEdit>>(&*edit.document_changes)) {
            for (const auto& document : *documents)
                take(document);
        } else {
            for (const auto& operation : std::get<std::vector<DocumentChangeOperation>>(*edit.document_changes)) {
                // A file operation raises the flag whatever URI it names, this document's
                // included.
                if (const auto* document = std::get_if<TextDocumentEdit>(&operation))
                    take(*document);
                else
                    out.other_changes = true;
            }
        }
    }
    return out;
}

} // namespace app::language
