// The built-in TypeScript package: the folder in the extensions folder that stands for the
// TypeScript server shipped beside the program, so that it is listed, uninstalled, restored
// and replaced like any other extension, and the rule that tells an installed
// ostrelfm.typescript package apart as the native provider.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/packages/catalogue.hpp"
#include "app/settings/machine_policy.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::packages {

inline constexpr std::string_view typescript_disabled_marker = ".typescript-disabled";

// True when the disabled marker is in the folder, and when that cannot be told (any error
// but "not found"): a folder that does not answer never runs the server.
bool typescript_disabled(const std::filesystem::path& extensions_folder);

inline constexpr std::string_view typescript_initialized_marker = ".typescript-initialized";

// Creates the built-in folder once (the marker remembers it, so an uninstalled package stays
// uninstalled); `restore` creates it again whatever the marker says.
base::Result<void> ensure_builtin_typescript(const std::filesystem::path& extensions_folder, bool restore);

bool has_typescript_extension(const InstalledMap& installed);

// The package is the native provider: publisher and name match, it carries no script code or
// contributions, and under package restrictions it is the verified copy its manifest names.
bool is_trusted_typescript_package(const settings::ExtensionPolicy& policy, const std::filesystem::path& folder,
                                   const base::json::Value& manifest);

// The package.json text of the built-in folder, byte for byte.
std::string builtin_typescript_package_json();

} // namespace app::packages
