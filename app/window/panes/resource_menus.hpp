// The context menus of resources: a row of a folder listing (right press, Shift+F10 or the
// Menu key) and an editor, with the commands extensions contribute to "explorer/context" and
// "editor/context". Each item dispatches `ResourceCommand`; its handler runs the command with
// the resource as VS Code extensions expect it, or asks for trust first.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/actions.hpp"
#include "app/hosts/menu_contributions.hpp"
#include "app/window/extensions/extension_menus.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/keystroke.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::window {

class Ostrel;

// A menu made ready by the press (or key) that opens it, for the menu's builder to lay out.
struct PendingResourceMenu {
    std::size_t pane { 0 };
    commands::Target target {};
    std::vector<hosts::MenuEntry> entries;
};

struct ResourceMenus {
    std::optional<PendingResourceMenu> pending;
    // Set while the press that made `pending` is still being handled, so the panel's menu
    // opens for it and for no other press.
    bool prepared { false };
    std::array<bool, 2> open_by_key { false, false };
};

// The entries extensions contribute for `target` in `pane`; empty when the target does not
// resolve (a parent entry, a row that is not local, a view that reloaded, another editor).
std::vector<hosts::MenuEntry> resource_menu_entries(Ostrel& ostrel, std::size_t pane, const commands::Target& target,
                                                    const gui::App& app);

// Remembers the menu of `target` when it has entries; answers whether it has.
bool prepare_resource_menu(Ostrel& ostrel, std::size_t pane, const commands::Target& target, const gui::App& app);

// `entries` after what `menu` holds: a separator before each new group, submenus built the
// same way, commands that may not run shown disabled.
ui_components::menu::PopupMenu append_resource_menu_entries(ui_components::menu::PopupMenu menu, std::size_t pane,
    const commands::Target& target, const std::vector<hosts::MenuEntry>& entries, gui::App& app);

// Whether any enabled extension contributes to `menu_id` at all: panels without such
// contributions are left without a menu.
bool has_resource_menu_contributions(const Ostrel& ostrel, std::string_view menu_id);

// A folder panel with its rows' context menu: a right press opens it only when the press on a
// row made a menu ready, so presses elsewhere and on rows without entries open nothing.
gui::AnyElement with_resource_menu(gui::AnyElement panel, std::size_t pane, gui::WeakEntity<Ostrel> weak, Ostrel& ostrel);

// Shift+F10 or the Menu key on a listed entry opens its menu when extensions contribute to it.
bool resource_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx);

void run_resource_command(Ostrel& ostrel, const commands::ResourceCommand& action, gui::Window& window,
                          gui::Context<Ostrel>& cx);

} // namespace app::window
