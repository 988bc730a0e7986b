// Which service serves an editor's document in the window, and how it is started: the JSON
// language service (the profile's settings.json with the settings schema, other JSON files),
// the bundled TypeScript server for TypeScript and JavaScript files of a local folder (only
// when the folder is trusted, as `editor.typescriptProvider` allows), and the bundled server
// over a folder of its own for files inside an archive or on a saved remote connection, whose
// files it reads through the window (it runs nothing of the tree and writes nothing, so trust
// is not needed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <chrono>
#include <tuple>
#include <variant>

#include "app/language-trees/archive_files.hpp"
#include "app/language/connection.hpp"
#include "app/language/service_choice.hpp"
#include "app/panels/model.hpp"
#include "app/remote/typescript_bridge.hpp"
#include "text/rope.hpp"

namespace app::settings {
struct ConfigurationRegistry;
}

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// An archive served by a TypeScript server: the folder the server sees it as and the
// workspace that answers the server's file requests.
struct TreeService {
    std::filesystem::path server_folder;
    std::shared_ptr<const language_trees::VirtualWorkspace> workspace;
    // The archive file as last seen on disk (time, size, inode), to tell the server of a change.
    std::optional<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> archive_stamp {};
    // For a tree of a saved remote connection: the editor's texts of its open documents, which
    // its file bridge answers before the remote copies.
    std::shared_ptr<remote::OpenDocumentTexts> open_texts {};
};

// A document of a remote tree as the tree's file bridge knows it, from its attachment until
// its editor closes or lets go of its server.
struct RemoteTreeDocument {
    std::shared_ptr<remote::OpenDocumentTexts> texts;
    std::shared_ptr<const language_trees::VirtualWorkspace> workspace;
    panels::PanelLocation location;
};

struct LanguageServices {
    // By the archive's root location.
    std::unordered_map<panels::PanelLocation, TreeService> trees;
    // Grows by one for each new tree service, so that no two share a folder name.
    std::uint64_t tree_counter { 0 };
    std::shared_ptr<language_trees::UnsavedTexts> unsaved = std::make_shared<language_trees::UnsavedTexts>();
    language::TrustPrompts trust;
    std::chrono::steady_clock::time_point archives_checked {};
    // Why an editor has no service (by editor id), shown in its status line.
    std::map<std::uint64_t, std::string> refusals;
    // Editors whose text never reached their server (by editor id): the generation of the
    // server, which ended first. Its end says why, for them too.
    std::map<std::uint64_t, std::uint64_t> unopened;
    // By editor id.
    std::map<std::uint64_t, RemoteTreeDocument> remote_documents;
};

// A service to start (or find running) for one document, and how the document is known there.
struct DocumentService {
    std::string server_id;
    language::WorkspaceScope scope;
    std::function<language::ServerLaunch()> launch;
    std::string uri;
    std::string language_id;
    // For a document of an archive: reads the other files of its tree (definition targets).
    std::function<::text::Rope(const std::string& uri)> tree_reader {};
    // For a document of an archive: the tree's root, under which its server is a tree server.
    std::optional<std::string> tree_root {};
    // For a document the server sees as its projection.
    std::shared_ptr<const language::DocumentProjector> projector {};
    // For a document of a remote tree: where its text is recorded for the file bridge.
    std::optional<RemoteTreeDocument> remote_document {};
};
struct ServiceRefusal {
    std::string status;
};
using ServiceOutcome = std::variant<std::monostate, DocumentService, ServiceRefusal>;

// The settings page's registry once it exists; until then the program's own settings.
const settings::ConfigurationRegistry& configuration_registry(const Ostrel& ostrel);

// The service of `document`: none when nothing serves its language, or the reason shown
// instead. Puts an untrusted folder forward for a trust prompt (once per window).
ServiceOutcome choose_document_service(Ostrel& ostrel, const editor::EditorDocument& document);

// How the language host of the installed extension `identity` starts for `scope`, as for the
// documents it serves there; empty when no such extension is installed.
std::function<language::ServerLaunch()> extension_host_launch(Ostrel& ostrel, std::string_view identity, const language::WorkspaceScope& scope);

// The archive member a server URI of a served tree names; none for other URIs.
std::optional<panels::PanelLocation> tree_location_of_uri(const Ostrel& ostrel, const std::string& uri);

// Forgets the tree services whose server has ended.
void prune_tree_services(Ostrel& ostrel);

// The editor `id` no longer serves its remote document: the file bridge forgets its text and
// reads the file from the connection again (it may have been saved meanwhile).
void forget_remote_tree_document(Ostrel& ostrel, std::uint64_t id);

// An archive served to a TypeScript server changed on disk (rewritten by the program or by
// another one): its server hears "ostrel/archiveChanged" and asks its file questions again.
// Looks at each archive at most every half second.
void notify_changed_archives(Ostrel& ostrel, std::chrono::steady_clock::time_point now);

// The folder a refused service put forward is asked about once, in the Workspace Trust
// dialog, when no dialog is open; a folder that is trusted by now, or that no longer
// resolves, is dropped. True when the dialog opened.
bool take_queued_trust_question(Ostrel& ostrel);
// The workspace settings the profile keeps for the folder (links resolved), shared by every
// host of it; none when it keeps none.
const base::json::Value* profile_workspace_values(const Ostrel& ostrel, const std::filesystem::path& folder);

} // namespace app::window
