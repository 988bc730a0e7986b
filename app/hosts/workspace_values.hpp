// The workspace settings a command host gets for its folder: the profile's values kept for
// that folder with the folder's own `.vscode/settings.json` over them, and, while the folder
// is not trusted, without the settings extensions declare off limits there (server paths,
// programs to run). The window sends them with every `workspace` request.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace app::hosts {

struct HostExtension;
struct ExtensionCatalog;

// The `default` of every setting the installed extensions contribute; `scoped_to_user`, when
// given, gains the keys whose scope ("machine", "application") keeps them to the user's own
// settings.
base::json::Value contributed_configuration(const std::vector<HostExtension>& installed,
                                            std::vector<std::string>* scoped_to_user);

// Setting keys a workspace folder may not set for the hosts, command and language hosts
// alike: those whose scope keeps them to the user's own settings and, while the folder is not
// trusted, those the extensions declare restricted.
std::vector<std::string> workspace_off_limits_keys(const std::vector<HostExtension>& installed,
                                                   const ExtensionCatalog* catalog, bool trusted);

// `values` without the members that are, lie below or lie above a listed key, whether written
// as dotted names ("a.b": 1) or nested ({"a": {"b": 1}}); an object above a listed key keeps
// its other members.
base::json::Value without_restricted_keys(const base::json::Value& values, std::span<const std::string> restricted);

// The values with `off_limits` (the keys the folder may not set in its trust state) left out;
// none when the folder's settings cannot be read (callers then send an empty object).
std::optional<base::json::Value> workspace_values_for_folder(const std::filesystem::path& folder,
                                                             const base::json::Value* profile_values,
                                                             std::span<const std::string> off_limits);

} // namespace app::hosts
