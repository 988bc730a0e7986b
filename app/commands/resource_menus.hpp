// Resource context menus: resolving the resource a menu was opened on (a row of a folder
// view, or an editor tab) into local paths, and the arguments object that extension
// commands of "explorer/context" and "editor/context" receive. The panel and editor views
// build the menus; the `ResourceCommand` handler runs the chosen command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/actions.hpp"
#include "app/commands/when_context.hpp"
#include "app/panels/location_list.hpp"

namespace app::commands {

struct ResolvedResource {
    MenuTargetKind kind { MenuTargetKind::Explorer };
    std::optional<std::uint64_t> editor_id {};
    std::filesystem::path path;
    std::vector<std::filesystem::path> selection; // explorer only
    bool folder { false };
};

// A row of the folder view with this id and load generation; none when it reloaded since,
// for the parent entry, or for entries without a local path. A marked row takes all
// marked rows as its selection.
std::optional<ResolvedResource> resolve_explorer_target(const panels::LocationList& list, const Target::Explorer& target);

// The editor of the active tab, when it has the target's id and a local document.
std::optional<ResolvedResource> resolve_editor_target(std::optional<std::uint64_t> active_editor,
                                                      const std::optional<std::filesystem::path>& document,
                                                      const Target::Editor& target);

// "file://" and the percent-encoded absolute path; none for a relative path.
std::optional<std::string> file_uri(const std::filesystem::path& path);

// {"$ostrelMenuUri": uri, "selection": [uris] or null}; none when a path is not absolute.
std::optional<nlohmann::json> menu_arguments(const ResolvedResource& resource);

} // namespace app::commands
