// The module resolver of projected documents: where an import specifier of a generated
// TypeScript document leads, the way Node.js and TypeScript look it up: relative and absolute
// paths with the configured extensions tried in order ("./a.js" also finds "a.ts"), folders
// by their package.json and index files, bare names in the node_modules folders up the
// tree, and a package's "exports" map with subpath patterns and condition names. Synchronous
// and without caches, since a projection resolves a handful of imports on the session thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::projection {

struct ResolverOptions {
    std::vector<std::string> extensions; // with their dots, tried in order
    std::vector<std::string> conditions; // besides "default", which always matches
};

class ModuleResolver {
public:
    explicit ModuleResolver(ResolverOptions options);

    // The file `specifier`, imported from the file `importer`, names. Fails with
    // "Cannot find module '{specifier}'" or with the package's own error.
    base::Result<std::filesystem::path> resolve(std::string_view specifier,
                                                const std::filesystem::path& importer) const;

private:
    base::Result<std::filesystem::path> resolve_package(const std::filesystem::path& folder, std::string_view subpath,
                                                        std::string_view specifier) const;
    bool file_or_folder(const std::filesystem::path& path, std::filesystem::path& found, int depth) const;
    bool as_file(const std::filesystem::path& path, std::filesystem::path& found) const;
    bool as_folder(const std::filesystem::path& path, std::filesystem::path& found, int depth) const;

    ResolverOptions m_options;
};

// The options projected documents resolve their imports with.
ResolverOptions projection_resolver_options();

} // namespace app::projection
