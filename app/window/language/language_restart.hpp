// Restarting and re-applying what the window's editors got from the situation they were
// opened in: the servers of archive and provider trees (a refresh, changed remote
// connections, a finished file operation), the grammars (reloaded with the extensions) and
// the semantic tokens and server choices that settings decide.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "gui/context.hpp"

namespace app::settings {
struct Settings;
}

namespace app::window {

class Ostrel;
struct InstalledManifest;

// Stops the tree servers, forgets the unsaved texts they read, and attaches again the
// editors they served and those of remote connections (language detected again); the
// folder servers keep running.
void restart_language_servers(Ostrel& ostrel, gui::App& app);

// Every open editor (both panes' views) gets the grammar its language and path choose now.
void reapply_grammars(Ostrel& ostrel, gui::App& app);

// The grammars are read again (the built-in ones, then the extensions'), then re-applied.
void reload_grammar_registry(Ostrel& ostrel, gui::App& app);
// The same after the installed extensions were read again: editors also take the language
// their file now has.
void refresh_editor_languages(Ostrel& ostrel, gui::App& app);
// The same with the manifests the caller has just read.
void refresh_editor_languages(Ostrel& ostrel, gui::App& app, const std::vector<InstalledManifest>& manifests);

// Every editor's semantic-token highlights are emptied and its last request forgotten, so
// that each asks again under the new settings.
void clear_semantic_highlights(Ostrel& ostrel, gui::App& app);

// A folder's merged workspace settings go to every running extension host when the hosts'
// workspace folder is that folder (compared component by component); hosts without one
// hear nothing, and a failed send is ignored: a host that missed it reads the settings
// when it starts again.
void broadcast_folder_configuration(hosts::ExtensionHostRegistry& hosts, const std::optional<std::string>& hosts_folder,
    const std::filesystem::path& folder, const base::json::Value& merged);

// Folders were trusted (none revoked) since `old_folders`: each language host of a folder
// that only now lies in a trusted one hears {"kind": "grantTrust", "root"} and is retired (it
// ends by itself), and its editors are served again by hosts of the trusted folder.
void grant_trust_to_language_hosts(Ostrel& ostrel, const std::vector<std::filesystem::path>& old_folders, gui::App& app);

// What the window's language side re-does after its settings changed from `old`.
void apply_language_settings(Ostrel& ostrel, const settings::Settings& old, gui::App& app);

} // namespace app::window
