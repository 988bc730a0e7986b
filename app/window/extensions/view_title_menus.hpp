// The title actions of an extension view the window shows (a tree view, shown as its quick
// pick): the commands extensions contribute to "view/title" whose when-clauses hold with
// `view` and `focusedView` set to the view's id. The "navigation" group is drawn on the view's
// title, the other groups in its "More Actions…" menu; Shift+F10 or the Menu key opens a menu
// of every title action (on a row with actions, the row's menu: see view_item_menus). A chosen
// action runs its command in its extension's host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hosts/menu_contributions.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/keystroke.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::dialogs {
class QuickInput;
}

namespace app::window {

class Ostrel;

struct ViewTitleMenu {
    // The menu opens in the next frame: by a key (with every action) or by "More Actions…".
    bool open { false };
    bool everything { false };
    // Set by the menu when it is built, so that its keys reach it past the dialog's; a row's
    // menu sets it too.
    std::shared_ptr<bool> built { std::make_shared<bool>(false) };
    // The row whose menu opens in the next frame by a key, with every action of the row.
    std::optional<std::string> row_by_key;
};

// The pick of the extension view the dialog shows, if it shows one, and that view's id.
const dialogs::QuickInput* shown_view_input(const Ostrel& ostrel);
std::optional<std::string> shown_extension_view(const Ostrel& ostrel);

// `entries` into `m`, a separator between groups, submenus as menus of their own; a chosen
// entry runs its command as an action of the shown view, given the element of `row` when
// there is one.
ui_components::menu::PopupMenu append_view_actions(ui_components::menu::PopupMenu m, const Ostrel& ostrel,
    const std::vector<hosts::MenuEntry>& entries, const std::optional<std::string>& row, gui::WeakEntity<Ostrel> owner,
    gui::WindowId window, gui::App& app);

// Whether choosing `entry` runs anything: it is enabled and an installed extension
// contributes its command.
bool view_action_runs(const Ostrel& ostrel, const hosts::MenuEntry& entry);

// Runs `entry` as an action of the shown view (of its row `row`, if given); without the view,
// a title action runs as the palette runs it and a row action not at all.
void run_view_action(gui::WeakEntity<Ostrel> owner, const hosts::MenuEntry& entry, const std::optional<std::string>& row,
                     gui::Window& window, gui::App& app);

// The "view/title" entries for `view`, in menu order.
std::vector<hosts::MenuEntry> view_title_entries(const Ostrel& ostrel, std::string_view view, const gui::App& app);

// The title's actions for the dialog's title bar while it shows an extension view that has
// any; none otherwise.
std::function<gui::AnyElement()> view_title_actions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Whether the title menu holds the keys: it was opened and the dialog's field lost the focus
// to it; the dialog takes its keys again once the field has it back.
bool view_title_menu_has_keys(const Ostrel& ostrel, gui::Window& window, const gui::App& app);

// Shift+F10 or the Menu key while an extension view with title actions shows.
bool view_title_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx);

} // namespace app::window
