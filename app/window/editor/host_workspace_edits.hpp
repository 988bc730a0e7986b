// Workspace edits of a running extension command ("workspace_edit" from its command host):
// the text entries read into file edits with the digest of the text the extension edited, and
// applied all or nothing to the host's trusted root and the open editors; the host hears the
// editor's new snapshot, or null when nothing was applied.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/operations/workspace_edits.hpp"
#include "app/operations/workspace_file_operations.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

// The text entries of `files`; an entry without edits is nothing to do and is left out. File
// operations are refused here: they are not text.
base::Result<std::vector<operations::FileTextEdits>> host_file_edits(const base::json::Value& files);

// Applies the files of a host's workspace edit: to the host's trusted root and the open
// editors, all or nothing. File operations (create, rename, delete) run first, in their order
// and only inside the trusted root; each text entry goes to where its file stands after the
// operations that follow it, and a failure of the text edits puts the files back.
base::Result<void> apply_host_workspace_edit(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host,
                                             const base::json::Value& files, gui::Window& window, gui::Context<Ostrel>& cx);

// A workspace edit read: its file operations in their order, and its text entries, each with
// the number of operations that come before it.
struct WorkspaceChanges {
    std::vector<operations::FileOperation> file_operations;
    std::vector<std::pair<operations::FileTextEdits, std::size_t>> texts;
    // The user asked for them (a rename, a code action): the text entries reach every file,
    // not only those inside the folders.
    bool texts_anywhere { false };
};

// One file operation entry ({kind, uri, newUri, options, contents}) read.
base::Result<operations::FileOperation> workspace_file_operation(const base::json::Value& entry);

// Applies the changes all or nothing: file operations first, in their order and only inside
// `folders`, never under an open tab (an editor under a renamed file or folder moves to the
// new place instead, in every window); then the text entries, to where their files stand, in
// open editors or inside `folders`. A failure of the text edits puts back the operations and
// the moved editors. The canonical paths of the open editors whose text changed.
base::Result<std::vector<std::filesystem::path>> apply_file_changes(Ostrel& ostrel, std::vector<std::filesystem::path> folders,
    WorkspaceChanges changes, gui::Window& window, gui::Context<Ostrel>& cx);

// The same for a host's files that may be changed inside `folders` (none: only the open
// editors'; `texts_anywhere` as in `WorkspaceChanges`); the canonical paths of the open
// editors it changed.
base::Result<std::vector<std::filesystem::path>> apply_workspace_changes(Ostrel& ostrel, std::vector<std::filesystem::path> folders,
    const base::json::Value& files, gui::Window& window, gui::Context<Ostrel>& cx, bool texts_anywhere = false);

} // namespace app::window
