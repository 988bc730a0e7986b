/*
 * Moves open documents to another language server when their workspace scope or their chosen
 * server no longer matches the connection they have. Both functions first collect the ids that
 * differ, then let `editor_set_language` attach those documents again, and call `prune_idle` last,
 * once the old connections have lost their documents. Without a registry there is nothing to move.
 */
#include "app/window/language_reattach.hpp"

#include <set>
#include <vector>

#include "app/window/language.hpp"
#include "app/window/ostrel.hpp"

namespace app::window {

namespace {

// The registry key a connection runs under.
const language::ServerKey* key_of(const language::LanguageServerRegistry& registry, const language::LanguageConnection& connection)
{
    // Compared by address and not by server id, because one server may run once for each scope.
    // Null means the connection is no longer in the registry.
    for (const auto& [key, running] : registry.servers())
        if (running.get() == &connection)
            return &key;
    return nullptr;
}

} // namespace

void reattach_changed_scopes(Ostrel& ostrel, gui::App& app)
{
    if (!ostrel.language.registry)
        return;
    std::vector<std::uint64_t> moved;
    for (const auto& [id, synced] : ostrel.language.documents) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(id);
        const language::ServerKey* key = key_of(*ostrel.language.registry, synced->connection());
        // A connection without a key counts as moved too, so its document gets a fresh one.
        if (document && (!key || key->scope != editor_workspace_scope(ostrel, *document)))
            moved.push_back(id);
    }
    // A separate loop, since attaching a document again may change the `documents` map walked
    // above. The language is passed on unchanged here, while a changed server choice passes none.
    for (std::uint64_t id : moved)
        if (const editor::EditorDocument* document = ostrel.editors.documents.find(id))
            editor_set_language(ostrel, id, document->language, app);
    ostrel.language.registry->prune_idle();
}

void reattach_changed_languages(Ostrel& ostrel, gui::App& app)
{
    if (!ostrel.language.registry)
        return;
    std::vector<std::uint64_t> changed;
    std::set<std::string> left;
    for (const auto& [id, synced] : ostrel.language.documents) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(id);
        // A document that now chooses no server also differs from its connection, and so is
        // included.
        if (document && editor_server_id(*document) != synced->connection().server_id()) {
            changed.push_back(id);
            left.insert(synced->connection().server_id());
        }
    }
    if (changed.empty())
        return;
    for (std::uint64_t id : changed)
        editor_set_language(ostrel, id, std::nullopt, app);
    // A server another editor still chooses stays for it.
    for (const auto& [id, document] : ostrel.editors.documents)
        if (auto chosen = editor_server_id(document))
            left.erase(*chosen);
    // Example: A and B run on server `x`, and A switches to `y`. `left` holds `x`, but B still
    // chooses it, so `x` is erased and goes on running. Had B switched too, `x` would be stopped
    // in all its scopes.
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (left.contains(key.server_id))
            connection->stop();
    ostrel.language.registry->prune_idle();
}

} // namespace app::window
