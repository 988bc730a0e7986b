#include "app/window/editor/editor.hpp"
#include "app/window/language/language_reattach.hpp"

#include <set>
#include <vector>

#include "app/window/editor/document_trust.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "base/file_uri.hpp"

namespace app::window {

namespace {

// The registry key a connection runs under; none for a tree's server.
const language::ServerKey* key_of(const language::LanguageServerRegistry& registry, const language::LanguageConnection& connection)
{
    for (const auto& [key, running] : registry.servers())
        if (running.get() == &connection)
            return &key;
    return nullptr;
}

// Whether the connection serves the scope `wanted` asks for: a folder server by its key, a
// tree's server by the folder it sees the tree as.
bool serves_scope(const language::LanguageServerRegistry& registry, const language::LanguageConnection& connection,
    const language::WorkspaceScope& wanted)
{
    if (const language::ServerKey* key = key_of(registry, connection))
        return key->scope == wanted;
    return connection.root() == wanted.folder;
}

} // namespace

void reattach_changed_scopes(Ostrel& ostrel, gui::App& app)
{
    if (!ostrel.language.registry)
        return;
    std::vector<std::uint64_t> moved;
    for (const auto& [id, synced] : ostrel.language.documents) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(id);
        if (!document)
            continue;
        auto wanted = editor_service_key(ostrel, *document);
        if (wanted && wanted->server_id == synced->connection().server_id()
            && !serves_scope(*ostrel.language.registry, synced->connection(), wanted->scope))
            moved.push_back(id);
    }
    for (std::uint64_t id : moved)
        detach_language_document(ostrel, id, app);
    ostrel.language.registry->prune_idle();
}

bool reattach_changed_trust(Ostrel& ostrel, gui::App& app)
{
    // Only editors whose own file changed trust move: a document served under another scope
    // on purpose (a projection, a folder of its own) keeps its connection.
    std::set<std::uint64_t> changed;
    for (auto& [id, document] : ostrel.editors.documents) {
        auto before = document.untrusted_folder;
        mark_untrusted_folder(ostrel, document);
        if (document.untrusted_folder != before)
            changed.insert(id);
    }
    if (!ostrel.language.registry || changed.empty())
        return !changed.empty();
    std::vector<std::uint64_t> moved;
    std::set<const language::LanguageConnection*> left;
    for (const auto& [id, synced] : ostrel.language.documents) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(id);
        if (!changed.contains(id) || !document || document->member || !key_of(*ostrel.language.registry, synced->connection()))
            continue;
        moved.push_back(id);
        for (const auto& served : editor_server_documents(ostrel, id))
            left.insert(&served->connection());
    }
    for (std::uint64_t id : moved)
        detach_language_document(ostrel, id, app);
    // A trusted connection one of them left whose folder no longer leads into a trusted folder.
    auto ended = ostrel.language.registry->retire_servers([&](const language::ServerKey& key, const language::LanguageConnection& connection) {
        return left.contains(&connection) && key.scope.trusted && ostrel.is_restricted(panels::PanelLocation::local(key.scope.folder));
    });
    for (const auto& connection : ended) {
        ostrel.language.retired.insert(connection->generation());
        connection->stop();
    }
    return true;
}

void reattach_changed_languages(Ostrel& ostrel, gui::App& app)
{
    // An editor that nothing served is looked at again when something would serve it now
    // (an extension for its language enabled), on the next frame.
    for (auto& [id, document] : ostrel.editors.documents)
        if (!ostrel.language.documents.contains(id) && ostrel.language.considered.contains(id) && editor_service_key(ostrel, document))
            ostrel.language.considered.erase(id);
    if (!ostrel.language.registry)
        return;
    std::vector<std::uint64_t> changed;
    std::set<std::string> left;
    for (const auto& [id, synced] : ostrel.language.documents) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(id);
        if (!document)
            continue;
        auto wanted = editor_service_key(ostrel, *document);
        // A local file renamed keeps its editor, but the server knows it by its old name.
        auto uri = document->member ? std::nullopt : base::path_to_file_uri(document->path);
        bool renamed = uri && *uri != synced->uri();
        if (editor_detected_language(ostrel, *document) != document->language || !wanted
            || wanted->server_id != synced->connection().server_id() || renamed) {
            changed.push_back(id);
            left.insert(synced->connection().server_id());
        }
    }
    if (changed.empty())
        return;
    for (std::uint64_t id : changed)
        if (const editor::EditorDocument* document = ostrel.editors.documents.find(id)) {
            if (editor_detected_language(ostrel, *document) != document->language)
                editor_set_language(ostrel, id, std::nullopt, app);
            else
                detach_language_document(ostrel, id, app);
        }
    // A server another editor still chooses stays for it.
    for (const auto& [id, document] : ostrel.editors.documents)
        if (auto chosen = editor_service_key(ostrel, document))
            left.erase(chosen->server_id);
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (left.contains(key.server_id))
            connection->stop();
    ostrel.language.registry->prune_idle();
}

} // namespace app::window
