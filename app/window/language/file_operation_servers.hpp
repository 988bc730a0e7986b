// The language servers and hosts told of the files the panels created, deleted, renamed or
// moved: in every window of the profile, the connections that asked for that kind and serve
// a folder holding one of the paths, one per server and root; every open document of those
// windows is synced first, so the servers hear of the change against the text the user sees.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "app/language/registry.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// Adds this window's connections for the operation to `chosen` and syncs its documents.
void collect_file_operation_connections(language::FileOperationKind kind, const std::filesystem::path& old_path,
    const std::filesystem::path& new_path, language::ChosenConnections& chosen, Ostrel& ostrel, gui::App& app);

// Deferred past the current update: tells the chosen connections of all windows of each
// operation (a create or delete names its path twice).
struct FileOperation {
    language::FileOperationKind kind;
    std::filesystem::path old_path;
    std::filesystem::path new_path;
};
void tell_language_servers_later(std::vector<FileOperation> operations, gui::App& app);

} // namespace app::window
