// The end of an extension rebuild: the running command hosts hear the new package list and
// retire, runtime discovery starts again, and every package id gets its folder in the logs.
// Called by the window's extension scan and when the enabled extensions change.
#pragma once

#include "base/json.hpp"

namespace app::window {

class Ostrel;

// The registry entries ({id, root, packageJSON}) of the enabled installed extensions, in the
// scan's order: what every command host of the window is told runs in some host.
base::json::Value host_registry_entries(const Ostrel& ostrel);

// Each live command host gets {kind "registry", entries, retiring true} and is retired (it ends
// on that event; the next command starts hosts for the new list). Discovery of Node.js
// runtimes is due again when the list is not empty or the downloaded runtimes' folder exists,
// and every package id of the list is recorded with the extension logs.
void hand_over_host_packages(Ostrel& ostrel);

} // namespace app::window
