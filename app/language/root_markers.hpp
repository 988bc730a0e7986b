// Workspace root markers: per language, the file names whose folder is a document's
// workspace root (tsconfig.json for TypeScript, …). Declared in extension manifests; the
// program's own manifest comes built in. A server starts once per root found this way.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/language/framing.hpp"
#include "base/result.hpp"

namespace app::language {

struct WorkspaceRootMarkers {
    // Language id → marker names, in the order first added, each once.
    std::map<std::string, std::vector<std::string>> by_language;

    const std::vector<std::string>& markers_for(const std::string& language_id) const;
};

// Adds a manifest's rules; on any failure the table is left as it was.
base::Result<void> parse_workspace_manifest(WorkspaceRootMarkers& markers, const Json& manifest);

// The table of the built-in manifest.
WorkspaceRootMarkers builtin_workspace_manifest();

// The nearest folder at or above `start` that holds one of the language's markers; none
// when no folder up to the root does (the document is then served on its own).
std::optional<std::filesystem::path> find_workspace_root(const WorkspaceRootMarkers& markers, const std::string& language_id,
    const std::filesystem::path& start);

} // namespace app::language
