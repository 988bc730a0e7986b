// The JSON Schema (draft-07) of `settings.json`, built from the same record
// definitions as its reader and writer, so that the JSON language features know every
// key, type, allowed value and default while the user edits the file by hand.
#pragma once

#include <filesystem>

#include <string>
#include <string_view>
#include <vector>

#include "app/settings/configuration.hpp"
#include "base/json.hpp"

namespace app::settings {

// The definition of the `vscode` section in the document.
inline constexpr std::string_view vscode_settings_definition = "ostrel::vscode::VSCodeSettings";

// The whole document; the defaults of `left` and `right` name `home`.
base::json::Value settings_schema_document(const std::filesystem::path& home);
base::json::Value settings_schema_document();

// The schema of a `configuration` object made of the registry's settings (18 built-in and
// the extensions' languages get "[id]" override blocks, any run of "[a][b]" blocks too),
// under `definitions.{name}`; with `workspace_scope`, settings of "machine" or
// "application" scope are left out, as a folder's settings may not set them.
base::json::Value settings_json_schema(const ConfigurationRegistry& registry, const std::vector<std::string>& extension_languages,
    bool workspace_scope, std::string_view name);

// The profile's `settings.json` schema: the settings document with its `vscode.configuration`
// and `vscode.workspaces` built from the registry.
base::json::Value profile_settings_schema(const ConfigurationRegistry& registry, const std::vector<std::string>& extension_languages,
    const std::filesystem::path& home);

// "#/definitions/{name}" with "~" written "~0" and "/" written "~1".
std::string definition_reference(std::string_view name);

} // namespace app::settings
