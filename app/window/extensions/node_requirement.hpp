// The Node.js requirement of an extension just enabled: the frame checks its group's
// `engines.node` ranges against the installed runtimes once the runtime manager is idle, and
// opens the Node.js Runtimes dialog for it when none fits or the ranges cannot be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// What an installed extension the program runs needs of Node.js: its name as shown and the
// `engines.node` ranges of its dependency group.
struct ExtensionNodeNeeds {
    std::string name;
    std::vector<std::string> requirements;
};
// None for an extension the program does not run (a theme, a grammar, one not installed).
std::optional<ExtensionNodeNeeds> extension_node_needs(const Ostrel& ostrel, const std::string& id);

// `id` was just enabled: check it on a coming frame when the program runs that extension.
void ask_node_requirement_check(Ostrel& ostrel, const std::string& id);

// Frame duty. Waits while a discovery or a version load runs and while a dialog other than
// the extension views shows; the check is then taken whatever follows. True when it opened
// the dialog.
bool check_node_requirement(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
