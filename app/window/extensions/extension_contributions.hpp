// What the window takes from the installed VS Code extensions' manifests without running them:
// the manifests themselves (every installed copy the extension policy lets run, with or without
// an entry point), and the projection rules they declare, which become the window's
// projection rules owned by their extensions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/packages/catalogue.hpp"
#include "app/window/editor/hooks.hpp"
#include "base/json.hpp"

namespace gui {
class App;
}

namespace app::window {

class Ostrel;

// In identifier order; a copy whose manifest does not read is left out.
std::vector<InstalledManifest> installed_manifests(const Ostrel& ostrel);
// The same from the profile's catalogue as the caller has just scanned it.
std::vector<InstalledManifest> installed_manifests(const packages::InstalledMap& installed);


} // namespace app::window
