// The desktop side of "ostrel/archiveFile": the TypeScript server serving a tree inside an
// archive or a file-system provider asks for every file-system fact, and the session that
// started it answers from the archive (preferring the editor's unsaved text) or queues the
// request for the remote worker. Every tree checks the path the server sends before using it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/archives/unlock.hpp"
#include "app/language/messages.hpp"
#include "app/language/session.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"

namespace app::language_trees {

using Json = language::Json;

// The editor's current text of edited archive and provider documents, shared by the window
// (which writes it) and the sessions of tree servers (which read it); the lock is held only
// while one text is copied or replaced.
struct UnsavedTexts {
    std::mutex mutex;
    std::unordered_map<panels::PanelLocation, text::Rope> texts;
};

struct ArchiveTree {
    panels::PanelLocation root; // inside an archive
    std::filesystem::path server_folder;
    archives::FileSystemContext context;
    std::shared_ptr<UnsavedTexts> unsaved;
};

// One request of a provider tree's server for the remote worker, which answers it through
// the writer it carries.
struct ProviderTreeRequest {
    Json message;
    base::Sender<Json> writer;
};
// A file of a provider tree changed (saved or closed in the editor): the worker forgets it.
struct ProviderFileChanged {
    panels::PanelLocation location;
};
using ProviderTreeWork = std::variant<ProviderTreeRequest, ProviderFileChanged>;

struct ProviderTree {
    panels::PanelLocation root; // a provider location
    std::filesystem::path server_folder;
    base::Sender<ProviderTreeWork> queue;
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
};

using VirtualWorkspace = std::variant<ArchiveTree, ProviderTree>;

// The components of a path the server sent: empty for the root; "Invalid archive path" for an
// empty, "." or ".." component or one holding "\", ":" or NUL.
base::Result<std::vector<std::string>> tree_path_components(std::string_view path);

using Answer = language::TreeFileAnswer;

// None for a request without id (or a null one): nothing is answered. `writer` is the
// session's, for answers a remote worker gives later.
std::optional<Answer> answer_archive_file(const VirtualWorkspace* workspace, const Json& message, const base::Sender<Json>& writer);
// The handler a tree server's launch carries: the answers above for that workspace.
language::TreeFileHandler tree_file_handler(std::shared_ptr<const VirtualWorkspace> workspace);

// The tree root of a location: the archive at its root, or the provider with its first
// component; none for local paths and the bare provider root.
std::optional<panels::PanelLocation> virtual_workspace_root(const panels::PanelLocation& location);
// Where the server sees `location` of the tree: the server folder joined with the member
// path (archive) or with the components below the root (provider); none outside the tree.
std::optional<std::filesystem::path> server_path_of_location(const VirtualWorkspace& workspace, const panels::PanelLocation& location);

// Records (or with none, forgets) the editor text of an archive or provider document; when the
// document's tree is served, tells its server the file changed (through `notify`, with the
// server path) and, for a provider file that is saved or closed, queues the change for the
// remote worker first. Local documents are never recorded.
void publish_unsaved_text(UnsavedTexts& unsaved, const panels::PanelLocation& location, std::optional<text::Rope> text,
    const VirtualWorkspace* served, const std::function<void(const std::filesystem::path&)>& notify);

} // namespace app::language_trees
