// The VS Code-style configuration registry (every known key with its schema, default,
// category and title) and the operations on configuration values: deep merge,
// configuration-default gate, layering with language blocks, and the reading of
// translatable contribution text. Used by the extension-host package model, the
// effective-configuration lookup, the settings schema, the settings page and the
// marketplace details view.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace app::settings {

namespace json = base::json;

struct ConfigurationProperty {
    std::string category;
    std::string title;
    std::optional<std::string> source_title; // none for built-in keys
    json::Value schema;                      // the property object as contributed
};

struct ConfigurationRegistry {
    json::Value defaults = json::Value::object(); // key → default, insertion order
    std::map<std::string, std::string> default_sources;
    std::set<std::string> restricted_keys;
    std::map<std::string, ConfigurationProperty> properties;
    std::set<std::string> override_keys; // language blocks present in `defaults`
    // Changes with every registration, unique in the process, so that views can cache
    // what they derive from the properties.
    std::uint64_t revision { 0 };
};

// A fresh registry holding the program's six built-in sections.
ConfigurationRegistry builtin_configuration_schema();

// Merges one `contributes.configuration` (one section object or an array of them).
void register_configuration(ConfigurationRegistry& registry, std::string_view id, std::string_view title,
                            const json::Value& contribution);

// The id used to shorten derived titles of one section.
std::string configuration_section_id(std::string_view id, std::string_view title, bool contribution_is_array,
                                     std::size_t section_count, const json::Value& section);

std::string configuration_property_title(std::string_view key, const json::Value& property, std::string_view section_id);

// One dotted segment of a key turned into words: tabSize → Tab Size.
std::string humanize_key_segment(std::string_view segment);

// "null", "boolean", "number", "string", "array" or "object".
std::string_view configuration_json_type_name(const json::Value& value);

// Deep merge: objects member by member at every depth, anything else replaces.
void merge_json(json::Value& target, const json::Value& source);

// Whether an extension's `configurationDefaults` may set `key`.
bool allows_configuration_default(const ConfigurationRegistry& registry, std::string_view key);

// Merges one extension's `configurationDefaults` through the gate above.
void apply_configuration_defaults(ConfigurationRegistry& registry, std::string_view title, const json::Value& defaults);

// `value` of `key` with the restricted keys under it removed; none when nothing is left.
std::optional<json::Value> filter_restricted_value(const ConfigurationRegistry& registry, std::string_view key,
                                                   const json::Value& value);

// One effective-value lookup.
struct Resolution {
    std::string key;
    std::optional<std::string> language_key; // "[" + language + "]"
    const ConfigurationRegistry* registry { nullptr };
    bool workspace_trusted { true };
    std::optional<json::Value> result;
};

enum class Layer { Other, Workspace };

void apply_configuration_layer(Resolution& resolution, const json::Value& layer, Layer kind);
void apply_language_overrides(Resolution& resolution, const json::Value& layer, const std::vector<std::string>& keys,
                              Layer kind);

// Defaults, user and workspace layers, then their language blocks; none when no layer
// has the key. The workspace layer is skipped for "machine" and "application" keys.
std::optional<json::Value> effective_configuration(const ConfigurationRegistry& registry, std::string_view key,
                                                   const json::Value& user, const json::Value* workspace,
                                                   bool workspace_trusted, const std::optional<std::string>& language);

// ---- Contribution text ------------------------------------------------------------

std::optional<std::string> localised_text(const json::Value& object, std::string_view name);
std::vector<json::Value> elements_of(const json::Value& value);
std::string humanize_identifier(std::string_view text);
std::vector<std::string> describe_fields(const json::Value& object, const std::vector<std::string>& names);

struct SemanticTokenSelector {
    std::string token_type;
    std::vector<std::string> modifiers;
    std::optional<std::string> language;
    bool operator==(const SemanticTokenSelector&) const = default;
};

SemanticTokenSelector parse_semantic_token_selector(std::string_view text);

} // namespace app::settings
