// The edits servers and hosts propose: text edits plain, annotated or insert-or-replace, edits
// of one document, workspace edits with their file operations and change annotations, and the
// program's own digest-guarded file edits and editor edits. Read by the protocol's record rules
// (records.hpp) and written back in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/language/records.hpp"

namespace app::language {

struct AnnotatedTextEdit {
    ProtocolRange range;
    std::string new_text;
    std::string annotation_id;
    bool operator==(const AnnotatedTextEdit&) const = default;
};

// insert replaces the range on inserting, replace on overwriting the word.
struct InsertReplaceEdit {
    std::string new_text;
    ProtocolRange insert;
    ProtocolRange replace;
    bool operator==(const InsertReplaceEdit&) const = default;
};

// A completion item's edit: a `TextEdit` when it has a range, else an `InsertReplaceEdit`.
using CompletionTextEdit = std::variant<TextEdit, InsertReplaceEdit>;

// An entry of a document's edits: annotated when it names an annotation.
using DocumentEditEntry = std::variant<AnnotatedTextEdit, TextEdit>;

struct OptionalVersionedTextDocumentIdentifier {
    std::string uri;
    std::optional<std::int32_t> version;
    bool operator==(const OptionalVersionedTextDocumentIdentifier&) const = default;
};

struct TextDocumentEdit {
    OptionalVersionedTextDocumentIdentifier text_document;
    std::vector<DocumentEditEntry> edits;
    bool operator==(const TextDocumentEdit&) const = default;
};

struct CreateFileOptions {
    std::optional<bool> overwrite;
    std::optional<bool> ignore_if_exists;
    bool operator==(const CreateFileOptions&) const = default;
};
using RenameFileOptions = CreateFileOptions;

struct DeleteFileOptions {
    std::optional<bool> recursive;
    std::optional<bool> ignore_if_not_exists;
    std::optional<std::string> annotation_id;
    bool operator==(const DeleteFileOptions&) const = default;
};

struct CreateFile {
    std::string uri;
    std::optional<CreateFileOptions> options;
    std::optional<std::string> annotation_id;
    bool operator==(const CreateFile&) const = default;
};

struct RenameFile {
    std::string old_uri;
    std::string new_uri;
    std::optional<RenameFileOptions> options;
    std::optional<std::string> annotation_id;
    bool operator==(const RenameFile&) const = default;
};

// A deletion's annotation is in its options.
struct DeleteFile {
    std::string uri;
    std::optional<DeleteFileOptions> options;
    bool operator==(const DeleteFile&) const = default;
};

// Tagged by "kind": "create", "rename", "delete" (or 0, 1, 2).
using ResourceOp = std::variant<CreateFile, RenameFile, DeleteFile>;

using DocumentChangeOperation = std::variant<ResourceOp, TextDocumentEdit>;

// Only text document edits, or operations among which any text document edits stand.
using DocumentChanges = std::variant<std::vector<TextDocumentEdit>, std::vector<DocumentChangeOperation>>;

struct ChangeAnnotation {
    std::string label;
    std::optional<bool> needs_confirmation;
    std::optional<std::string> description;
    bool operator==(const ChangeAnnotation&) const = default;
};

struct WorkspaceEdit {
    std::optional<std::map<std::string, std::vector<TextEdit>>> changes;
    std::optional<DocumentChanges> document_changes;
    std::optional<std::map<std::string, ChangeAnnotation>> change_annotations;
    bool operator==(const WorkspaceEdit&) const = default;
};

// The SHA-256 of the content a host computed its edits on.
using Digest = std::array<std::uint8_t, 32>;

struct WorkspaceTextEdit {
    std::string uri;
    Digest digest {};
    std::vector<TextEdit> edits;
    bool operator==(const WorkspaceTextEdit&) const = default;
};

// One replacement in an open editor's text, in UTF-16 positions.
struct Edit {
    ProtocolPosition start;
    ProtocolPosition end;
    std::string text;
    bool operator==(const Edit&) const = default;
};

base::Result<void> decode(const base::json::Node& node, AnnotatedTextEdit& out);
base::Result<void> decode(const base::json::Node& node, InsertReplaceEdit& out);
base::Result<void> decode(const base::json::Node& node, CompletionTextEdit& out);
base::Result<void> decode(const base::json::Node& node, DocumentEditEntry& out);
base::Result<void> decode(const base::json::Node& node, OptionalVersionedTextDocumentIdentifier& out);
base::Result<void> decode(const base::json::Node& node, TextDocumentEdit& out);
base::Result<void> decode(const base::json::Node& node, CreateFileOptions& out);
base::Result<void> decode(const base::json::Node& node, DeleteFileOptions& out);
base::Result<void> decode(const base::json::Node& node, ResourceOp& out);
base::Result<void> decode(const base::json::Node& node, DocumentChangeOperation& out);
base::Result<void> decode(const base::json::Node& node, DocumentChanges& out);
base::Result<void> decode(const base::json::Node& node, ChangeAnnotation& out);
base::Result<void> decode(const base::json::Node& node, WorkspaceEdit& out);
base::Result<void> decode_digest(const base::json::Node& node, Digest& out);
base::Result<void> decode(const base::json::Node& node, WorkspaceTextEdit& out);
base::Result<void> decode(const base::json::Node& node, Edit& out);

Json to_json(const InsertReplaceEdit& edit);
Json to_json(const CompletionTextEdit& edit);
Json to_json(const std::vector<TextEdit>& edits);

// The plain edits a workspace edit makes to the document `uri`, in their order, and whether
// it touches anything else (another document, a file operation, an annotated edit).
struct EditsOfDocument {
    std::vector<TextEdit> edits;
    bool other_changes { false };
};
EditsOfDocument edits_of_document(const WorkspaceEdit& edit, std::string_view uri);

} // namespace app::language
