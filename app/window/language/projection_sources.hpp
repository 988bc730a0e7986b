// Where the documents that the TypeScript server sees as their projection come from: rules
// that name the files a projection provider serves (by the end of their names), each set by
// its owner. The installed extensions' projection rules set theirs through
// `set_projection_rules`. A local file that a rule admits, and that no built-in service takes,
// is opened on the projected TypeScript server with the rule's provider.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/projection/projection.hpp"
#include "app/window/editor/hooks.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct ProjectionRule {
    // The end of the file names it serves, such as ".astro" (compared exactly).
    std::string suffix;
    std::shared_ptr<const projection::ProjectionProvider> provider;
};

struct WindowProjection {
    // By owner (an extension's id); the first owner's matching rule wins.
    std::map<std::string, std::vector<ProjectionRule>> rules;
};

// Replaces the rules of `owner` (none: removes them); the editors whose files a changed rule
// names are attached again on the next frame, to the service that serves them now.
void set_projection_rules(Ostrel& ostrel, const std::string& owner, std::vector<ProjectionRule> rules, gui::App& app);

// The provider of the rule that admits `path`; none when no rule does.
std::shared_ptr<const projection::ProjectionProvider> projection_provider_for(
    const Ostrel& ostrel, const std::filesystem::path& path);

// Reads the extensions' projection rules again: the rules of enabled extensions replace the
// ones an earlier read registered, and each extension whose rules fail is one line in its log.
void refresh_extension_projections(Ostrel& ostrel, const std::vector<InstalledManifest>& manifests, gui::App& app);

} // namespace app::window
