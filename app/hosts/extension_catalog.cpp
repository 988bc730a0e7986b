/*
 * Builds one catalog from the manifests of all extensions: languages, JSON schemas, viewers,
 * virtual documents, settings and their defaults. A first pass reads each extension and registers
 * its settings; configuration defaults wait for a second pass, when the schema knows every
 * extension's settings. Manifest values of an unexpected type are mostly skipped, so one bad entry
 * does not stop the rest. Where contributions collide, the order of the extensions usually
 * decides.
 */
#include "app/hosts/extension_catalog.hpp"

#include <fstream>
#include <sstream>

#include "app/hosts/vscode_manifest.hpp"
#include "app/packages/localisation.hpp"
#include "base/file_uri.hpp"
#include "base/jsonc.hpp"

namespace app::hosts {

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The result points into the object and lives only as long as it does; a value that is no object
// simply has no members.
const Value* member(const Value& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Folds ASCII letters only and leaves other bytes alone, so UTF-8 names stay intact.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool inside(const fs::path& root, const fs::path& path)
{
    // Relative to /x/ext, /x/ext/a gives "a" and is inside, while /x/other gives "../other" and is
    // not. The folder itself gives "." and counts as inside.
    auto rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// A file inside the extension's folder, links followed; none when it leaves the folder or
// does not exist.
std::optional<fs::path> contained_file(const fs::path& root, const std::string& relative)
{
    std::error_code ec;
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec)
        return std::nullopt;
    // Resolving links before the test means a link is judged by its destination. An absolute name
    // replaces the root in the join, so it passes only if it leads back into the folder.
    fs::path file = fs::canonical(canonical_root / relative, ec);
    if (ec || !inside(canonical_root, file))
        return std::nullopt;
    return file;
}

std::optional<std::string> read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file yields empty text, not nullopt.
    std::ostringstream out;
    out << in.rdbuf();
    return in.bad() ? std::nullopt : std::optional(out.str());
}

bool has_scheme(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(url[0]))
        return false;
    for (char c : url.substr(1, colon - 1))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-')
            return false;
    return true;
}

void read_languages(ExtensionCatalog& catalog, const fs::path& root, const Value& contributes)
{
    const Value* languages = member(contributes, "languages");
    if (!languages || !languages->is_array())
        return;
    for (const Value& language : *languages) {
        const std::string* id = string_member(language, "id");
        if (!id)
            continue;
        // The id is recorded before the optional parts are read, so a language without usable
        // names or configuration is still known.
        catalog.language_ids.insert(*id);
        for (const char* list : { "extensions", "filenames" }) {
            const Value* names = member(language, list);
            if (!names || !names->is_array())
                continue;
            auto& table = std::string_view(list) == "extensions" ? catalog.file_extensions : catalog.file_names;
            for (const Value& name : *names)
                if (name.is_string())
                    table[lower(name.get<std::string>())] = *id;
        }
        const std::string* configuration = string_member(language, "configuration");
        if (!configuration)
            continue;
        auto file = contained_file(root, *configuration);
        auto text = file ? read_text(*file) : std::nullopt;
        // A missing file is turned into a failed result so that it and a parse error leave by the
        // same test.
        auto document = text ? base::jsonc::Document::parse(*text) : base::Result<base::jsonc::Document>(base::fail("unread"));
        if (!document)
            continue;
        Value parsed = document->value();
        // The tokens are copied because parsed ends with this iteration. A configuration without
        // comments leaves tokens from an earlier contribution in place.
        if (const Value* comments = member(parsed, "comments"); comments && comments->is_object())
            catalog.comment_tokens[*id] = *comments;
    }
}

void read_json_validation(ExtensionCatalog& catalog, const fs::path& root, const Value& contributes)
{
    const Value* items = member(contributes, "jsonValidation");
    if (!items || !items->is_array())
        return;
    std::error_code ec;
    // Resolved once for all items; if the root cannot be resolved, none of the extension's
    // validations are read, web addresses included.
    fs::path canonical_root = fs::canonical(root, ec);
    if (ec)
        return;
    for (const Value& item : *items) {
        const std::string* url = string_member(item, "url");
        if (!url)
            continue;
        std::string resolved;
        if (has_scheme(*url)) {
            std::string scheme = lower(url->substr(0, url->find(':')));
            // Any other scheme drops the item, "file" included; local schemas have to be written
            // as relative paths.
            if (scheme != "https" && scheme != "http")
                continue;
            resolved = *url;
        } else {
            // A relative address names a file of the extension's own folder, or nothing.
            if (url->empty() || url->front() == '/')
                continue;
            // The path is worked out from its text alone, so the file need not exist yet:
            // "./schemas/a.json" becomes schemas/a.json under the root, and "../a.json" is turned
            // away below.
            fs::path location = (canonical_root / *url).lexically_normal();
            if (!inside(canonical_root, location))
                continue;
            auto uri = base::path_to_file_uri(location);
            if (!uri)
                continue;
            catalog.allowed_local_schemas.insert(location);
            resolved = *uri;
        }
        // fileMatch may be one string or an array; array members that are not strings are passed
        // over.
        std::vector<std::string> written;
        if (const Value* match = member(item, "fileMatch"); match && match->is_string()) {
            written.push_back(match->get<std::string>());
        } else if (match && match->is_array()) {
            for (const Value& pattern : *match)
                if (pattern.is_string())
                    written.push_back(pattern.get<std::string>());
        }
        JsonValidation validation { {}, resolved };
        // A pattern that does not compile is left out of validation.patterns but stays in the
        // written list. With one good and one bad pattern the item is kept, with one glob and both
        // texts in fileMatch; with none compiled it is dropped.
        for (const auto& pattern : written)
            if (auto glob = search::Glob::compile(pattern, search::GlobCase::Sensitive, search::GlobSyntax::Path))
                validation.patterns.push_back(std::move(*glob));
        if (validation.patterns.empty())
            continue;
        catalog.json_schema_associations.push_back(Value { { "uri", resolved }, { "fileMatch", written } });
        catalog.json_validation.push_back(std::move(validation));
    }
}

// The keys a contribution's properties name, in its order.
std::vector<std::string> contributed_keys(const Value& configuration)
{
    std::vector<std::string> keys;
    // A configuration is either one section or an array of them, and both forms go through this
    // reader.
    auto read = [&](const Value& section) {
        if (const Value* properties = member(section, "properties"); properties && properties->is_object())
            for (auto it = properties->begin(); it != properties->end(); ++it)
                keys.push_back(it.key());
    };
    if (configuration.is_array())
        for (const Value& section : configuration)
            read(section);
    else
        read(configuration);
    return keys;
}

// The size test excludes "[]", which names no language.
bool is_language_key(const std::string& key) { return key.size() > 2 && key.front() == '[' && key.back() == ']'; }

// A configuration default may set only a setting the schema knows and lets defaults change.
bool accepted_default(const settings::ConfigurationRegistry& schema, const std::string& key)
{
    return schema.properties.contains(key) && settings::allows_configuration_default(schema, key);
}

} // namespace

ExtensionCatalog build_extension_catalog(const std::vector<CatalogExtension>& extensions, std::string_view locale)
{
    ExtensionCatalog catalog;
    // Taken before any extension registers settings, so the restricted keys that extensions add
    // can be told from those the schema starts with.
    const std::set<std::string> builtin_restricted = catalog.settings_schema.restricted_keys;
    // The pointers refer into the manifests in extensions, which outlive this call's use of them.
    std::vector<std::pair<std::string, const Value*>> defaults; // display name, configurationDefaults
    for (const CatalogExtension& extension : extensions) {
        const Value& manifest = extension.package_json;
        const Value* contributes = member(manifest, "contributes");
        // Stands in for a missing or malformed contributes, so the lookups below need no special
        // case; the untrusted-workspace capability is still read.
        const Value none = Value::object();
        if (!contributes || !contributes->is_object())
            contributes = &none;

        if (const Value* viewer = member(*contributes, "ostrelViewer"); viewer && viewer->is_object()) {
            const std::string* label = string_member(*viewer, "label");
            const Value* files = member(*viewer, "extensions");
            if (label && files && files->is_array())
                for (const Value& file : *files)
                    if (file.is_string())
                        catalog.viewer_providers.try_emplace(lower(file.get<std::string>()),
                            ViewerProvider { extension.identifier, extension.root, *label });
        }
        if (const Value* documents = member(*contributes, "ostrelVirtualDocuments"))
            catalog.virtual_documents.insert_or_assign(extension.identifier,
                VirtualDocumentProvider { extension.identifier, extension.root, *documents });

        // Loaded before the display name and the configuration, as both are localised through it.
        packages::NlsBundle bundle = packages::load_package_nls(locale, extension.root);
        const std::string* display = string_member(manifest, "displayName");
        std::string display_name = packages::localize_manifest_string(bundle, display ? *display : extension.identifier);

        read_languages(catalog, extension.root, *contributes);
        read_json_validation(catalog, extension.root, *contributes);

        if (const Value* configuration = member(*contributes, "configuration")) {
            Value localised = localize_json(*configuration, bundle);
            const std::string* name = string_member(manifest, "name");
            settings::register_configuration(catalog.settings_schema, name ? *name : extension.identifier, display_name, localised);
            // The default is taken from the schema after registration, not from the manifest, so
            // the catalog repeats what the schema holds; keys without a default there are left
            // out.
            for (const auto& key : contributed_keys(localised))
                if (auto found = catalog.settings_schema.defaults.find(key); found != catalog.settings_schema.defaults.end())
                    catalog.default_values[key] = *found;
        }
        for (auto& key : parse_untrusted_workspace_capability(manifest).restricted_configurations)
            catalog.restricted_settings.insert(std::move(key));
        if (const Value* configuration_defaults = member(*contributes, "configurationDefaults"))
            defaults.emplace_back(display_name, configuration_defaults);
    }
    // Adds the keys restricted by the settings' own registration to those named by the workspace
    // capability above.
    for (const auto& key : catalog.settings_schema.restricted_keys)
        if (!builtin_restricted.contains(key))
            catalog.restricted_settings.insert(key);

    // Runs after every configuration is registered, so an extension may set a default for
    // another's setting whichever is listed first.
    for (const auto& [display_name, values] : defaults) {
        if (!values->is_object())
            continue;
        Value accepted = Value::object();
        for (auto it = values->begin(); it != values->end(); ++it) {
            // A language block is filtered key by key. If "[python]" holds one accepted setting
            // and one unknown, only the accepted one stays; a block left empty is dropped and
            // never becomes an override key.
            if (is_language_key(it.key())) {
                if (!it.value().is_object())
                    continue;
                Value kept = Value::object();
                for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                    if (accepted_default(catalog.settings_schema, inner.key()))
                        kept[inner.key()] = inner.value();
                if (!kept.empty())
                    accepted[it.key()] = std::move(kept);
            } else if (accepted_default(catalog.settings_schema, it.key())) {
                accepted[it.key()] = it.value();
            }
        }
        settings::apply_configuration_defaults(catalog.settings_schema, display_name, accepted);
        // Values are read back after the defaults are applied, so this must follow that call. When
        // several extensions set the same key, the last is recorded as its contributor.
        for (auto it = accepted.begin(); it != accepted.end(); ++it) {
            catalog.default_values[it.key()] = catalog.settings_schema.defaults[it.key()];
            catalog.default_contributors[it.key()] = display_name;
            if (is_language_key(it.key()))
                catalog.language_override_keys.insert(it.key());
        }
    }
    return catalog;
}

} // namespace app::hosts
