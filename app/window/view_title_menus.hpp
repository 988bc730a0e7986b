// The title actions of an extension view the window shows (a tree view, shown as its quick
// pick): the commands extensions contribute to "view/title" whose when-clauses hold with
// `view` and `focusedView` set to the view's id. The "navigation" group is drawn on the view's
// title, the other groups in its "More Actions…" menu; Shift+F10 or the Menu key opens a menu
// of every title action. A chosen action runs its command in its extension's host.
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

namespace app::window {

class Ostrel;

struct ViewTitleMenu {
    // The menu opens in the next frame: by a key (with every action) or by "More Actions…".
    bool open { false };
    bool everything { false };
    // Set by the menu when it is built, so that its keys reach it past the dialog's.
    std::shared_ptr<bool> built { std::make_shared<bool>(false) };
};

// The extension view whose pick the dialog shows, if it shows one.
std::optional<std::string> shown_extension_view(const Ostrel& ostrel);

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
