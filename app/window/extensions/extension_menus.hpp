// The menus VS Code extensions contribute, as the window's menus read them: the entries of a
// menu where a context holds, and the extension behind a contributed command.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "app/hosts/menu_contributions.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "base/json.hpp"

namespace app::window {

class Ostrel;

// Whether the user enabled the installed extension.
bool enabled_extension(const Ostrel& ostrel, const hosts::HostExtension& extension);

// The entries enabled extensions contribute to `menu_id` where `context` holds (the palette's
// context keys and the menu's own): titles of their commands and whether each may run now.
std::vector<hosts::MenuEntry> extension_menu_entries(const Ostrel& ostrel, const base::json::Value& context,
                                                     std::string_view menu_id);

// The extension and the command of a contributed command id; both null when none has it.
std::pair<const hosts::HostExtension*, const hosts::ExtensionCommand*> contributed_command(const Ostrel& ostrel,
                                                                                          std::string_view command_id);

} // namespace app::window
