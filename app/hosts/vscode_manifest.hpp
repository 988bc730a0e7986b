// The installed VS Code extensions as the hosts get them: each folder's `package.json` read
// into a `HostExtension` (identity, entry point, commands, key bindings, activation events,
// dependencies, trust declaration), localised through its `package.nls*.json` files and
// `l10n` bundle, the copy a command host receives (`CommandPackage`) and what a start pass
// reads of it. No UI here.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "app/hosts/extension_catalog.hpp"
#include "app/hosts/vscode_contributions.hpp"
#include "app/packages/catalogue.hpp"
#include "app/packages/localisation.hpp"
#include "base/json.hpp"

namespace app::hosts {

struct HostExtension {
    std::string identity; // publisher.name, ASCII lower case
    std::string display_name;
    std::string version;
    std::filesystem::path folder;
    std::string main;
    std::vector<std::string> activation_events;
    std::vector<WorkspaceContainsTrigger> workspace_contains;
    // Manifest commands, then the synthesised palette commands, then the key-binding-only ones.
    std::vector<ExtensionCommand> commands;
    std::map<std::string, std::vector<ExtensionMenuItem>> menus;
    std::map<std::string, std::string> submenus;
    std::set<std::string> context_keys;
    std::vector<std::string> extension_dependencies;
    std::optional<std::string> node_engine;
    bool languages { false }; // contributes at least one language
    bool untrusted_supported { false };
    std::string locale;
    base::json::Value package_json; // localised
    std::optional<base::json::Value> bundle; // {path, messages}
};

// Every string of `value` that is a "%key%" placeholder, replaced from the bundle.
base::json::Value localize_json(const base::json::Value& value, const packages::NlsBundle& bundle);

enum class WorkspaceSupport : unsigned char { Supported = 0, Limited = 1, Unsupported = 2 };

// `capabilities.untrustedWorkspaces` of a package.json, as an object or in its positional form
// [supported, description, restrictedConfigurations]; a declaration whose description is no
// string or whose restricted settings are no list of strings is the default one.
struct TrustDeclaration {
    base::json::Value supported; // as written; null when absent
    std::optional<std::string> description;
    std::vector<std::string> restricted_configurations;
    // true: Supported; "limited" (exact case): Limited; anything else: Unsupported.
    WorkspaceSupport workspace_support() const;
};
TrustDeclaration parse_untrusted_workspace_capability(const base::json::Value& manifest);

// Reads one extension folder. None when the manifest cannot be read or has no usable entry
// point; a command whose fields are wrong is left out alone, with a line in `problems`.
std::optional<HostExtension> parse_vscode_manifest(const std::filesystem::path& folder, const base::json::Value& package_json,
                                                   const std::string& locale, std::vector<std::string>& problems);

// The extensions of the profile's extension folder, in identity order: the copy of each that
// the installed catalogue chooses (`packages::scan_installed_extensions`), unless the
// extension policy refuses it. One that names a refused extension among its
// `extensionDependencies` ("{id} requires {dependency}"), or whose `ostrelDependencies` are not
// met (`packages::check_ostrel_dependencies`, a dependency with code counting as met only when
// `enabled` holds it), is left out too, with its message in `problems`; so is one whose entry
// point lies outside its package. One that needs an extension that is not installed stays,
// with its message. An untrusted workspace runs none of the extensions with code that do not
// declare support for it, nor, transitively, what depends on one of them: such a record counts
// as unsupported whatever it declares itself.
// What a scan learnt of each installed extension it looked at, by identifier in lower case:
// why one is not run, and which run code of their own (a "main", a script or native provider
// of virtual documents) rather than only contributing files such as themes; and the catalog of
// what the extensions left in contribute, with their registry entries, the problems above and
// the `ostrelDependencies` of all.
struct ScanFacts {
    std::map<std::string, std::string> problems;
    std::set<std::string> runs_code;
    ExtensionCatalog catalog;
};
std::vector<HostExtension> scan_vscode_extensions(const std::filesystem::path& extensions_folder, const std::string& locale,
                                                  const std::vector<std::string>& enabled, std::vector<std::string>& problems,
                                                  ScanFacts* facts = nullptr);
// The same over a catalogue the caller has just scanned from `extensions_folder`, so that one
// reading of the folder serves the hosts and the editors alike.
std::vector<HostExtension> scan_vscode_extensions(const std::filesystem::path& extensions_folder,
                                                  const packages::InstalledMap& installed, const std::string& locale,
                                                  const std::vector<std::string>& enabled, std::vector<std::string>& problems,
                                                  ScanFacts* facts = nullptr);

base::json::Value command_package(const HostExtension& extension);

// What a start pass reads of the records: each with the `engines.node` texts of its
// dependency group among the enabled extensions.
std::vector<HostCandidate> host_candidates(const std::vector<HostExtension>& extensions,
                                           const std::vector<std::string>& enabled);

// What a language host loads beside `extension`: its `extensionDependencies`, transitively,
// that are installed and that `enabled` holds, each package with whether it runs in untrusted
// workspaces.
std::vector<std::pair<base::json::Value, bool>> language_host_dependencies(const HostExtension& extension,
                                                                           const std::vector<HostExtension>& installed,
                                                                           const std::vector<std::string>& enabled);

// The extension runs in a language host rather than a command host: it contributes a language
// or activates on one ("onLanguage", "onLanguage:{id}").
bool runs_in_language_host(const HostExtension& extension);

// The extension's activation says it must start with the window ("*" or "onStartupFinished").
bool activates_at_startup(const HostExtension& extension);

// A "workspaceContains:" trigger matches a path of `folder` (patterns relative to it, "**"
// across folders, case-sensitive). A literal path is looked up, a pattern without "**" walks
// no deeper than its segments; ".git" and "node_modules" are not walked, and at most `budget`
// entries are looked at.
bool workspace_contains(const HostExtension& extension, const std::filesystem::path& folder, std::size_t budget = 20000);

} // namespace app::hosts
