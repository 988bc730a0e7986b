// The projection rules installed extensions declare ("ostrelVirtualDocuments" of their
// manifests): which file extensions a script or the extension's native provider turns into
// TypeScript. Every rule of an extension is checked before any is taken; one that fails drops
// them all with one message. Extensions are taken in identifier order, so the first one keeps
// a file extension that a later one claims too.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/projection/projection.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::projection {

inline constexpr std::size_t max_projection_rules = 32;

struct ProjectionRuleSource {
    std::string identifier; // publisher.name, lower case
    std::filesystem::path folder; // the extension's files
    base::json::Value rules; // the manifest's value
};

struct ProjectionRuleContext {
    // Whether the settings enable the extension; a disabled one registers nothing.
    std::function<bool(const std::string& identifier)> enabled;
    // Whether "file.<extension>" is a TypeScript or JavaScript file, which the TypeScript
    // server takes itself.
    std::function<bool(const std::string& extension)> typescript_file;
    // The verified executable of the extension's installed native provider package.
    std::function<base::Result<std::filesystem::path>(const std::filesystem::path& folder, const std::string& identifier)>
        native_executable;
};

struct ExtensionProjections {
    struct Entry {
        std::string identifier;
        std::shared_ptr<const ProjectionProvider> provider;
    };
    std::map<std::string, Entry> providers; // by file extension, without its dot
    std::vector<std::string> messages; // "{identifier}: {reason}", in order
};

ExtensionProjections build_extension_projections(std::vector<ProjectionRuleSource> sources,
    const ProjectionRuleContext& context);

} // namespace app::projection
