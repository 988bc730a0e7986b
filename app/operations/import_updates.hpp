// The import statements language servers and extensions rewrite after files moved, were
// renamed, created or deleted: each answer (asked before the operation) names files as they
// were, so its edits are carried to the files' new places, checked against the answering
// server's folder, merged, and applied as one all-or-nothing batch of workspace edits.
#pragma once

#include <filesystem>
#include <vector>

#include "app/operations/workspace_edits.hpp"
#include "base/result.hpp"

namespace app::operations {

// The answer of one server or host, and the folder it works in.
struct ImportUpdateSet {
    std::filesystem::path root;
    std::vector<FileTextEdits> edits;
};

// The edits of every set with the files under `from` moved to `to` (the same path for a create
// or a delete), one item per file in URI order, an edit two sets both propose kept once.
// Nothing is touched; the first problem is the error.
base::Result<std::vector<FileTextEdits>> merge_import_updates(const std::vector<ImportUpdateSet>& sets,
                                                              const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

// Merges, then applies the batch (nothing when it is empty).
base::Result<WorkspaceEditOutcome> update_imports_on_move(const std::vector<ImportUpdateSet>& sets,
                                                          const std::filesystem::path& from, const std::filesystem::path& to,
                                                          const WorkspaceEditContext& context);

} // namespace app::operations
