/*
 * Brings a window's editors back in line after tree servers, grammars, installed extensions,
 * trusted folders or settings have changed. apply_language_settings compares the old settings with
 * the current ones and runs the other steps in an order that matters; the rest can also be called
 * on their own. Most steps undo rather than set up: a document is detached or has its language
 * reset, and the next frame chooses its server again. Ids are gathered into a list before anything
 * is detached, so that the maps in ostrel.language and ostrel.editors are not walked while they
 * change.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/language/language_restart.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/window/editor/document_trust.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_reattach.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/language/host_sinks.hpp"
#include "app/settings/model.hpp"
#include "app/window/editor/textmate.hpp"
#include "base/fs.hpp"

namespace app::window {

void restart_language_servers(Ostrel& ostrel, gui::App& app)
{
    // Without a registry there are no servers to stop, and the unsaved texts and the remote
    // editors are then left as they are too.
    if (!ostrel.language.registry)
        return;
    // The returned pointers keep the stopped connections alive to the end of the function, so the
    // address comparison below is made against living objects.
    std::vector<std::shared_ptr<language::LanguageConnection>> stopped = ostrel.language.registry->stop_tree_servers();
    {
        // These texts are shared with the archive trees, hence the mutex. The block gives the lock
        // back before any editor is detached.
        auto& unsaved = *ostrel.language.services.unsaved;
        std::lock_guard lock(unsaved.mutex);
        unsaved.texts.clear();
    }
    // Comes after the stop, because a tree is dropped when no running server has its folder. An
    // editor attached later then gets a new virtual folder instead of the old one.
    prune_tree_services(ostrel);
    std::vector<std::uint64_t> served;
    std::vector<std::uint64_t> remote;
    for (const auto& [id, synced] : ostrel.language.documents)
        for (const auto& connection : stopped)
            if (&synced->connection() == connection.get())
                served.push_back(id);
    // Members outside an archive are taken whether or not a server had them, so an editor refused
    // earlier for want of its connection gets another try.
    for (const auto& [id, document] : ostrel.editors.documents)
        if (document.member && !document.member->as_archive())
            remote.push_back(id);
    // A remote editor that was being served is in both lists: it is detached here and has its
    // language detected again below.
    for (std::uint64_t id : served)
        detach_language_document(ostrel, id, app);
    for (std::uint64_t id : remote)
        editor_set_language(ostrel, id, std::nullopt, app);
}

void reapply_grammars(Ostrel& ostrel, gui::App& app)
{
    for (auto& [id, document] : ostrel.editors.documents) {
        // A language set for the editor wins; with none, the empty optional leaves the choice to
        // the document itself.
        auto set = ostrel.language.language_overrides.find(id);
        choose_editor_highlighting(ostrel, document,
            set == ostrel.language.language_overrides.end() ? std::nullopt : std::optional<std::string>(set->second), app);
    }
}

void reload_grammar_registry(Ostrel& ostrel, gui::App& app)
{
    // Dropped before the grammars are applied, which would otherwise work from the old
    // contributions.
    ostrel.editors.language_contributions.reset();
    reapply_grammars(ostrel, app);
}

void refresh_editor_languages(Ostrel& ostrel, gui::App& app)
{
    refresh_editor_languages(ostrel, app, room_hooks<EditorHooks>().installed_manifests(ostrel));
}

void refresh_editor_languages(Ostrel& ostrel, gui::App& app, const std::vector<InstalledManifest>& manifests)
{
    // Grammars and projections are renewed before the loop below, since detection has to see what
    // the new extensions contribute.
    reload_grammar_registry(ostrel, app);
    refresh_extension_projections(ostrel, manifests, app);
    // Editors without a server document take the language the new contributions give their
    // file at once; those with one move to their new language's server.
    std::vector<std::uint64_t> attached;
    for (auto& [id, document] : ostrel.editors.documents) {
        std::string detected = editor_detected_language(ostrel, document);
        if (detected == document.language)
            continue;
        if (ostrel.language.documents.contains(id))
            attached.push_back(id);
        else
            document.language = std::move(detected);
    }
    // Their language is their file's (one set for them is detected as itself).
    for (std::uint64_t id : attached)
        editor_set_language(ostrel, id, std::nullopt, app);
}

void clear_semantic_highlights(Ostrel& ostrel, gui::App& app)
{
    // The map is emptied in one step, so the requests of editors that have since closed are
    // forgotten as well.
    auto taken = std::exchange(ostrel.language.semantic_tokens, {});
    for (const auto& [id, request] : taken) {
        editor::EditorDocument* document = ostrel.editors.documents.find(id);
        if (!document)
            continue;
        document->view.update(app, [](editor::EditorState& state, gui::Context<editor::EditorState>& cx) {
            state.set_semantic_highlight_entries({}, cx);
        });
        // The second pane has an editor state of its own, which would go on showing the old
        // colours.
        if (document->secondary)
            document->secondary->update(app, [](editor::EditorState& state, gui::Context<editor::EditorState>& cx) {
                state.set_semantic_highlight_entries({}, cx);
            });
    }
}

void broadcast_folder_configuration(hosts::ExtensionHostRegistry& hosts, const std::optional<std::string>& hosts_folder,
    const std::filesystem::path& folder, const base::json::Value& merged)
{
    if (!hosts_folder)
        return;
    // Two paths that lie within each other are the same folder. With /work/app and /work one test
    // holds and the other fails, so nothing is sent.
    std::filesystem::path served(*hosts_folder);
    if (base::path_lies_within(served, folder) && base::path_lies_within(folder, served))
        (void)hosts.broadcast(merged);
}

void grant_trust_to_language_hosts(Ostrel& ostrel, const std::vector<std::filesystem::path>& old_folders, gui::App& app)
{
    const auto& folders = ostrel.settings.settings.trusted_folders;
    if (!ostrel.language.registry)
        return;
    // A revoked folder's hosts are told nothing; they go with the editors' new scopes.
    for (const auto& folder : old_folders)
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            return;
    // The predicate also does the telling: it posts the grant, and the result of the post decides
    // whether the host is retired. With old folders {/a} and new ones {/a, /b}, an untrusted host
    // of /b/x is told, while one of /c is passed over.
    auto granted = ostrel.language.registry->retire_servers([&](const language::ServerKey& key, const language::LanguageConnection& connection) {
        if (!connection.host_state || key.scope.trusted || key.scope.single_file
            || settings::path_in_folder_list(old_folders, key.scope.folder) || !settings::path_in_folder_list(folders, key.scope.folder))
            return false;
        std::weak_ptr<language::HostMessageSink> sink;
        {
            // The sink is copied out under the lock and used after it is released, so that posting
            // does not run with the host's mutex held.
            std::lock_guard lock(connection.host_state->mutex);
            sink = connection.host_state->sinks.window;
        }
        // The host's extensions hear of the grant; the host then ends by itself.
        return language::post_to_host_if_alive(sink, language::Json { { "kind", "grantTrust" }, { "root", key.scope.folder.string() } });
    });
    for (const auto& connection : granted)
        ostrel.language.retired.insert(connection->generation());
    // Their editors are served again, by hosts of the trusted folder.
    std::vector<std::uint64_t> served;
    // An editor can have several server documents on retired hosts. Its matches come one after
    // another, so comparing with the last id is enough to list it once.
    for (const auto& [id, document] : ostrel.editors.documents)
        for (const auto& synced : editor_server_documents(ostrel, id))
            for (const auto& connection : granted)
                if (&synced->connection() == connection.get() && (served.empty() || served.back() != id))
                    served.push_back(id);
    for (std::uint64_t id : served)
        detach_language_document(ostrel, id, app);
}

namespace {

// The trusted folders changed: every editor's marker follows, and editors whose service was
// refused (a folder that needed trust) are set up again by the next frame.
void follow_trusted_folders(Ostrel& ostrel)
{
    auto& language = ostrel.language;
    for (auto& [id, document] : ostrel.editors.documents) {
        mark_untrusted_folder(ostrel, document);
        // A refused editor has no server document, so setting it up again starts nothing twice.
        if (language.services.refusals.contains(id) && !language.documents.contains(id))
            language.considered.erase(id);
    }
}

} // namespace

void apply_language_settings(Ostrel& ostrel, const settings::Settings& old, gui::App& app)
{
    const settings::Settings& now = ostrel.settings.settings;
    bool extensions = old.vscode.enabled != now.vscode.enabled || old.vscode.locale != now.vscode.locale;
    bool configuration = old.vscode.configuration != now.vscode.configuration || old.trusted_folders != now.trusted_folders;
    if (configuration || extensions)
        clear_semantic_highlights(ostrel, app);
    // Languages are settled before servers are compared below, because the server wanted follows
    // from the language.
    if (extensions)
        refresh_editor_languages(ostrel, app);
    if (old.remote_connections != now.remote_connections)
        restart_language_servers(ostrel, app);
    if (old.trusted_folders != now.trusted_folders) {
        // Has to come before the scopes are compared: that step detaches editors and prunes idle
        // connections, and a host could be gone before it heard of the grant.
        grant_trust_to_language_hosts(ostrel, old.trusted_folders, app);
        follow_trusted_folders(ostrel);
    }
    // The provider settings and the trust gate decide which server an editor gets.
    if (configuration || extensions) {
        // Editors detached here are no longer among the served documents, so the language pass
        // looks at those that kept their connection.
        reattach_changed_scopes(ostrel, app);
        reattach_changed_languages(ostrel, app);
    }
}

} // namespace app::window
