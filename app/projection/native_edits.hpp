// Workspace edits that a language server asks for, turned into the program's own text-only
// edits: one item per document with the SHA-256 of the exact content the edits were made
// for, so that the editor refuses an item whose document or file changed since. Edits reach
// only documents open on the server and files inside the workspace folders; anything else
// is refused whole. Nothing here changes a file.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/framing.hpp"
#include "base/result.hpp"

namespace app::projection {

using language::Json;

struct SnapshotDocument {
    std::int32_t version { 0 };
    std::string text;
};

struct WallTime {
    std::int64_t seconds { 0 };
    std::int64_t nanoseconds { 0 };
    auto operator<=>(const WallTime&) const = default;
};

// The open documents when a request that may answer with an edit was sent.
struct DocumentSnapshot {
    std::map<std::filesystem::path, SnapshotDocument> documents; // canonical paths where possible
    WallTime taken_at;
    std::vector<std::filesystem::path> workspace_folders; // canonical
};

struct OpenDocumentView {
    std::string_view uri;
    std::int32_t version { 0 };
    std::string_view text;
};

DocumentSnapshot snapshot_open_documents(std::span<const OpenDocumentView> documents,
                                         std::span<const std::filesystem::path> workspace_folders);

// The JSON array of {"uri", "digest", "edits"} items for a text-only `WorkspaceEdit`, or the
// first reason to refuse it.
base::Result<Json> check_text_only_workspace_edit(const DocumentSnapshot& snapshot, const Json& edit);

// Appends the item of one document to `out` (nothing for an empty edit list).
base::Result<void> native_text_edit_for_document(const DocumentSnapshot& snapshot, Json& out, std::string_view uri,
                                                 std::optional<std::int32_t> version, const Json& edits);

// The local path a create, rename or delete of a workspace edit may touch: a local file
// that is not a file-system root, inside one of the workspace folders.
base::Result<std::filesystem::path> resource_operation_path(std::string_view uri,
                                                            std::span<const std::filesystem::path> workspace_folders);

} // namespace app::projection
