// The entries extensions contribute to one of the program's context menus ("explorer/context"
// for a listing row, "editor/context" for an editor): items whose when-clause holds, submenus
// resolved through the extensions' submenu definitions, in VS Code's order of groups. No UI
// here; the window lays the entries out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hosts/vscode_manifest.hpp"
#include "base/json.hpp"

namespace app::hosts {

// What the caller knows of one command id: its title and whether it may run now.
struct MenuCommand {
    std::string title;
    bool enabled { true };
};

struct MenuEntry {
    std::string label;
    std::string group;
    double order { 0 };
    std::optional<std::string> command; // none: a submenu of `children`
    bool enabled { true };
    std::vector<MenuEntry> children;
};

// The entries of `menu_id` over `extensions` in their order. `stack` holds the menu ids being
// collected (empty for a top-level call): a submenu cycle or a nesting deeper than twelve
// menus collects nothing.
std::vector<MenuEntry> collect_menu_entries(const std::vector<const HostExtension*>& extensions,
    const std::map<std::string, MenuCommand>& commands, const base::json::Value& context, std::string_view menu_id,
    std::vector<std::string>& stack);

} // namespace app::hosts
