// What the installed VS Code extensions contribute declaratively, read once per scan so that the
// program uses it without starting a host: the settings schema with their settings and
// defaults, the settings an untrusted workspace may not set, JSON schema associations, language
// file associations and comment tokens, viewer providers and virtual-document entries. Built
// in identifier order; a malformed contribution is skipped on its own.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/hosts/host_state_push.hpp"
#include "app/settings/configuration.hpp"
#include "base/json.hpp"
#include "search/glob.hpp"

namespace app::hosts {

struct CatalogExtension {
    std::string identifier; // publisher.name, lower case
    std::filesystem::path root;
    base::json::Value package_json; // as read, not localised
};

struct ViewerProvider {
    std::string identifier;
    std::filesystem::path root;
    std::string label;
};

struct VirtualDocumentProvider {
    std::string identifier;
    std::filesystem::path root;
    base::json::Value value; // as contributed
};

struct JsonValidation {
    std::vector<search::Glob> patterns;
    std::string url;
};

// One member of an extension's `ostrelDependencies`: the dependency in lower case and its
// requirement (empty when it is no string).
struct ProgramDependency {
    std::string identifier;
    std::string requirement;
    bool operator==(const ProgramDependency&) const = default;
};

struct ExtensionCatalog {
    settings::ConfigurationRegistry settings_schema = settings::builtin_configuration_schema();
    std::vector<base::json::Value> json_schema_associations; // {uri, fileMatch}
    std::vector<JsonValidation> json_validation;
    std::set<std::filesystem::path> allowed_local_schemas;
    std::set<std::string> language_ids;
    std::map<std::string, std::string> file_extensions; // lower case, with its dot
    std::map<std::string, std::string> file_names;      // lower case
    std::map<std::string, base::json::Value> comment_tokens;
    std::map<std::string, ViewerProvider> viewer_providers; // by lower-case file extension
    std::map<std::string, VirtualDocumentProvider> virtual_documents;
    std::set<std::string> restricted_settings;
    // What the command host gets as its defaults layer: the settings extensions contribute and
    // the configuration defaults they set.
    base::json::Value default_values = base::json::Value::object();
    std::map<std::string, std::string> default_contributors;
    std::set<std::string> language_override_keys;
    // Filled by the scan that made the catalog: what each installed extension's
    // `ostrelDependencies` name, read before any extension was left out; the hosts' registry
    // (the extensions without code and the enabled ones with code, each flagged when an
    // untrusted workspace may not run it); why an installed extension does not run, by its id.
    std::map<std::string, std::vector<ProgramDependency>> program_dependencies;
    std::vector<RegistryEntry> registry_entries;
    std::map<std::string, std::string> problems;
};

ExtensionCatalog build_extension_catalog(const std::vector<CatalogExtension>& extensions, std::string_view locale);

} // namespace app::hosts
