/*
 * Turns a server's `WorkspaceEdit` into items that tie its text edits to one exact content, and
 * checks the paths of file operations. A caller takes a snapshot of the open documents before the
 * request, then passes it with the answer to `check_text_only_workspace_edit`, which parses the
 * JSON and sends one document at a time through `native_text_edit_for_document`. There the content
 * comes from the snapshot for an open document and from disk for another file, and its hash goes
 * into the item. The snapshot's time is what shows that a file on disk changed after the request.
 * `resource_operation_path` stands apart and needs no snapshot.
 */
#include "app/projection/native_edits.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include <fmt/format.h>

#include "app/language/records.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/json_record.hpp"
#include "base/sha256.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using base::json::Node;

namespace {

// Resolves links so that two spellings of one file compare equal. A path that cannot be resolved,
// such as one that does not exist yet, comes back unchanged instead of failing.
fs::path canonical_or_plain(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    return ec ? path : out;
}

// Compares with the snapshot's folders as they are stored, so `path` must already be canonical: a
// link inside a folder may point out of it.
bool inside_workspace(const fs::path& path, const DocumentSnapshot& snapshot)
{
    for (const auto& folder : snapshot.workspace_folders)
        if (base::path_lies_within(path, folder))
            return true;
    return false;
}

// The parts of a `WorkspaceEdit` this check tells apart, read by the record rules.
base::Result<void> read_text_edit(const Node& node, bool& annotated)
{
    auto record = TRY(base::json::RecordReader::open(node, "TextEdit", 2));
    language::ProtocolRange range;
    std::string text;
    TRY(record.field(0, "range", range));
    TRY(record.field(1, "newText", text));
    annotated = false;
    // Only a string counts as an annotation: `"annotationId": null` or a number leaves the edit
    // plain.
    if (node.is_object())
        for (const auto& member : node.members)
            annotated = annotated || (member.key == "annotationId" && member.value.kind == Node::Kind::String);
    return {};
}

// `edits` points into the `Node` tree that was read, so the tree must outlive this struct. It
// starts null, and the caller dereferences it without a test once `read_document_edit` has
// succeeded.
struct DocumentEdit {
    std::string uri;
    std::optional<std::int32_t> version;
    const Node* edits { nullptr };
    bool annotated { false };
};

base::Result<DocumentEdit> read_document_edit(const Node& node)
{
    auto record = TRY(base::json::RecordReader::open(node, "TextDocumentEdit", 2));
    DocumentEdit out;
    TRY(record.field_with(0, "textDocument", [&](const Node& document) -> base::Result<void> {
        auto identifier = TRY(base::json::RecordReader::open(document, "OptionalVersionedTextDocumentIdentifier", 2));
        TRY(identifier.field(0, "uri", out.uri));
        TRY(identifier.field(1, "version", out.version, base::json::Presence::MayBeAbsent));
        return {};
    }));
    TRY(record.field_with(1, "edits", [&](const Node& edits) -> base::Result<void> {
        if (edits.kind != Node::Kind::Array)
            return base::fail(base::json::invalid_type(edits, "a sequence"));
        for (const auto& entry : edits.items) {
            bool annotated = false;
            // The detailed error of the inner reader is dropped for one general message at the
            // position of the entry. One annotated entry marks the whole document edit.
            if (!read_text_edit(entry, annotated))
                return base::fail(base::json::error_at(entry.at, "data did not match any variant of untagged enum OneOf"));
            out.annotated = out.annotated || annotated;
        }
        out.edits = &edits;
        return {};
    }));
    return out;
}

// Tells a create, rename or delete from a text edit by shape alone: an object with a `kind` key of
// any value, or an array that starts with a string. An empty array is not an operation.
bool is_resource_operation(const Node& node)
{
    if (node.is_object()) {
        for (const auto& member : node.members)
            if (member.key == "kind")
                return true;
    }
    return node.kind == Node::Kind::Array && !node.items.empty() && node.items.front().kind == Node::Kind::String;
}

base::Result<WallTime> modification_time(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return base::fail(base::os_error(errno));
    // `WallTime` compares seconds first and nanoseconds second, which orders times correctly only
    // while nanoseconds stay below one second.
    if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000)
        return base::fail("invalid timestamp");
    return WallTime { st.st_mtim.tv_sec, st.st_mtim.tv_nsec };
}

} // namespace

DocumentSnapshot snapshot_open_documents(std::span<const OpenDocumentView> documents,
                                         std::span<const fs::path> workspace_folders)
{
    DocumentSnapshot snapshot;
    // The clock is read before any text is copied, so a file written while the snapshot is being
    // built already counts as changed.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    snapshot.taken_at = { now.tv_sec, now.tv_nsec };
    for (const auto& document : documents) {
        // Documents without a local path are left out, so an edit cannot match them later. When
        // two URIs resolve to the same file, the later one replaces the earlier.
        auto path = base::file_uri_to_path(document.uri);
        if (!path)
            continue;
        snapshot.documents[canonical_or_plain(*path)] = { document.version, std::string(document.text) };
    }
    for (const auto& folder : workspace_folders)
        snapshot.workspace_folders.push_back(canonical_or_plain(folder));
    return snapshot;
}

base::Result<void> native_text_edit_for_document(const DocumentSnapshot& snapshot, Json& out, std::string_view uri,
                                                 std::optional<std::int32_t> version, const Json& edits)
{
    // Comes before every other check, so an empty list succeeds even for a URI that is not a local
    // file.
    if (edits.is_array() && edits.empty())
        return {};
    auto local = base::file_uri_to_path(uri);
    if (!local)
        return base::fail("Workspace edit requires local files");
    std::error_code ec;
    // Failure ends the call here, unlike in `canonical_or_plain`: the lookup and the workspace
    // check below both need a path with its links resolved.
    fs::path path = fs::canonical(*local, ec);
    if (ec)
        return base::fail(fmt::format("{} (os error {})", ec.message(), ec.value()));

    std::string content;
    if (auto it = snapshot.documents.find(path); it != snapshot.documents.end()) {
        // With version 7 open, an edit for version 6 is refused, while an edit without a version
        // is taken to mean the text in the snapshot.
        if (version && *version != it->second.version)
            return base::fail("Workspace edit refers to an outdated document");
        content = it->second.text;
    } else {
        // A file that is not open has no version to compare with, so a stated one cannot be
        // confirmed.
        if (version)
            return base::fail("Workspace edit refers to an unknown document version");
        // A server may only change what the user opened or the workspace holds.
        if (!inside_workspace(path, snapshot))
            return base::fail(fmt::format("Workspace edit outside the workspace folders refused: {}", path.string()));
        // The content is read before the time is taken, so a write between the two steps shows in
        // the time. With a snapshot at 100 s and 500 ns, a file modified at 100 s and 501 ns is
        // refused and one at exactly 500 ns passes.
        content = TRY(base::read_file(path));
        WallTime modified = TRY(modification_time(path));
        if (modified > snapshot.taken_at)
            return base::fail(fmt::format("{} changed during workspace edit", path.string()));
    }
    // The digest is written as an array of 32 numbers from 0 to 255, not as hexadecimal text.
    auto digest = base::sha256(content);
    Json bytes = Json::array();
    for (unsigned char byte : digest)
        bytes.push_back(byte);
    out.push_back(Json { { "uri", std::string(uri) }, { "digest", std::move(bytes) }, { "edits", edits } });
    return {};
}

base::Result<Json> check_text_only_workspace_edit(const DocumentSnapshot& snapshot, const Json& edit)
{
    // `changes`, `document_changes` and the `edits` pointers below all point into this tree, so it
    // has to live until the function returns.
    Node node = base::json::to_node(edit);
    auto record = TRY(base::json::RecordReader::open(node, "WorkspaceEdit", 3));
    const Node* changes = nullptr;
    const Node* document_changes = nullptr;
    // An explicit null is treated like an absent field, so `{"changes": null, "documentChanges":
    // [...]}` takes the second branch.
    TRY(record.field_with(0, "changes", [&](const Node& n) -> base::Result<void> {
        if (!n.is_null())
            changes = &n;
        return {};
    }, base::json::Presence::MayBeAbsent));
    TRY(record.field_with(1, "documentChanges", [&](const Node& n) -> base::Result<void> {
        if (!n.is_null())
            document_changes = &n;
        return {};
    }, base::json::Presence::MayBeAbsent));

    Json out = Json::array();
    // Exactly one of the two forms must be present; both or neither end in the refusal at the
    // bottom. This form carries no versions, so `nullopt` is passed on.
    if (changes && !document_changes) {
        if (!changes->is_object())
            return base::fail(base::json::invalid_type(*changes, "a map"));
        for (const auto& member : changes->members) {
            if (member.value.kind != Node::Kind::Array)
                return base::fail(base::json::invalid_type(member.value, "a sequence"));
            for (const auto& entry : member.value.items) {
                bool annotated = false;
                TRY(read_text_edit(entry, annotated));
            }
            TRY(native_text_edit_for_document(snapshot, out, member.key, std::nullopt, base::json::to_value(member.value)));
        }
        return out;
    }
    if (document_changes && !changes && document_changes->kind == Node::Kind::Array
        && std::none_of(document_changes->items.begin(), document_changes->items.end(), is_resource_operation)) {
        // Every entry is parsed, then checked for annotations, before the first file is touched. A
        // malformed last entry therefore fails without any disk access.
        std::vector<DocumentEdit> documents;
        for (const auto& entry : document_changes->items)
            documents.push_back(TRY(read_document_edit(entry)));
        for (const auto& document : documents)
            if (document.annotated)
                return base::fail("Annotated edits require review");
        for (const auto& document : documents)
            TRY(native_text_edit_for_document(snapshot, out, document.uri, document.version,
                                              base::json::to_value(*document.edits)));
        return out;
    }
    return base::fail("Expected a text-only workspace edit");
}

base::Result<fs::path> resource_operation_path(std::string_view uri, std::span<const fs::path> workspace_folders)
{
    auto path = base::file_uri_to_path(uri);
    if (!path)
        return base::fail("File operations require local files");
    // Removes `.` and `..` by text, so `/w/a/../b` is judged as `/w/b`.
    fs::path normal = path->lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal.parent_path() == normal.root_path())
        normal = normal.parent_path();
    if (normal == normal.root_path() || normal.filename().empty())
        return base::fail("Cannot change a filesystem root");
    // The target may not exist yet (a create) or be a link (a delete removes the link): its
    // folder decides where it lies.
    fs::path folder = canonical_or_plain(normal.parent_path()) / normal.filename();
    // The roots are resolved like the target's folder. If `/home/w` links to `/data/w`, the target
    // `/home/w/new.txt` becomes `/data/w/new.txt` and matches only the resolved root.
    for (const auto& root : workspace_folders)
        if (base::path_lies_within(folder, canonical_or_plain(root)))
            return *path;
    return base::fail(fmt::format("File operation outside the workspace folders refused: {}", path->string()));
}

} // namespace app::projection
