// The window's map of installed VS Code extensions: rescanned when the settings change, when
// the extension policy in force is another one (so a policy change judges every package
// again), and when the appearance menu lists themes. Pages and pickers read it; nothing edits
// a record in place.
#pragma once

#include <cstdint>

#include "app/packages/catalogue.hpp"
#include "app/settings/policy_store.hpp"

namespace app::window {

class Ostrel;

struct InstalledExtensions {
    packages::InstalledMap map;
    settings::PolicySnapshot policy;         // of the last scan
    std::uint64_t settings_revision { 0 }; // of the last scan
    bool scanned { false };
};

// Rescans the profile's extensions folder and localises every record.
void reload_installed_extensions(Ostrel& ostrel);
// The per-frame check: rescans when the settings or the policy moved on since the last scan.
void follow_installed_extensions(Ostrel& ostrel);

} // namespace app::window
