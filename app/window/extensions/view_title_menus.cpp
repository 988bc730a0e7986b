/*
 * Gathers a view's title actions, draws them as buttons and a menu, and holds the parts that row
 * menus share: finding the shown view, filling a menu and running an entry. Opening takes two
 * steps: the key handler or the "More Actions…" button sets flags in ostrel.view_title and asks
 * for a new frame, and view_title_actions reads them there and opens the menu. Building a menu
 * sets the shared `built` flag, which view_title_menu_has_keys reads to decide who gets the keys
 * and clears once the menu no longer has them. Clicks end in run_view_action, which looks at the
 * window's state again at that moment.
 */
#include "app/window/extensions/view_title_menus.hpp"

#include <utility>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/panels/display.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/extension_menus.hpp"
#include "app/window/extensions/view_item_menus.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/menu/context_menu.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using base::json::Value;
using ui_components::theme::ColorSlot;
namespace menu = ui_components::menu;

constexpr std::string_view inline_group = "navigation";

// A title action as the window runs it: the command's action id, or none when no installed
// extension contributes the command.
std::optional<std::string> action_id_of(const Ostrel& ostrel, const hosts::MenuEntry& entry)
{
    // Submenu entries have no command, so they have no action id either.
    if (!entry.command)
        return std::nullopt;
    auto [owner, command] = contributed_command(ostrel, *entry.command);
    return command ? std::optional<std::string>(command->action_id) : std::nullopt;
}

} // namespace

// A view's action goes to the view's pick, whose host runs the command in the view's own
// extension while the view stays open; without the view a title action runs as the palette
// runs it.
void run_view_action(gui::WeakEntity<Ostrel> weak, const hosts::MenuEntry& entry, const std::optional<std::string>& row,
                     gui::Window& window, gui::App& app)
{
    // Buttons and menu items hold the window's state weakly, and a click may arrive after it is
    // gone.
    auto strong = weak.upgrade();
    if (!strong || !entry.command)
        return;
    strong->update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
        const auto& state = o.modal.surface.state;
        const auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
        if (quick && quick->input && quick->input->state().view) {
            quick->input->run_view_action(*entry.command, row);
            return;
        }
        // A row id means something only within its view, so with the view closed the row's action
        // is dropped and not run without its element.
        if (row)
            return;
        // Looked up at the time of the click, so a command whose extension has gone in the
        // meantime does nothing.
        if (auto id = action_id_of(o, entry))
            run_vscode_command(o, *id, window, c);
    });
}

bool view_action_runs(const Ostrel& ostrel, const hosts::MenuEntry& entry) { return entry.enabled && action_id_of(ostrel, entry); }

// Calls itself for submenus, with the same row, owner and window, so an entry at any depth runs
// against the same row.
menu::PopupMenu append_view_actions(menu::PopupMenu m, const Ostrel& ostrel, const std::vector<hosts::MenuEntry>& entries,
    const std::optional<std::string>& row, gui::WeakEntity<Ostrel> owner, gui::WindowId window, gui::App& app)
{
    // Points into `entries`, which outlives the loop; null means that no entry has been added yet.
    const std::string* group = nullptr;
    for (const hosts::MenuEntry& entry : entries) {
        // A separator goes in where the group changes, but never at the top of an empty menu.
        // Groups a, a, b give a, a, separator, b; added to a menu that already has items, the same
        // entries start with a separator too. The emptiness test comes before the move, since `m`
        // must not be read after it.
        menu::PopupMenu next = (!group || *group != entry.group) && !m.items().empty() ? std::move(m).separator() : std::move(m);
        group = &entry.group;
        if (!entry.command) {
            auto children = entry.children;
            // The lambda captures locals of this iteration by reference, so it must run before
            // build returns and must not be kept.
            auto submenu = menu::PopupMenu::build(app, [&](menu::PopupMenu sub, gui::Context<menu::PopupMenu>& cx) {
                return append_view_actions(std::move(sub), ostrel, children, row, owner, window, cx.app());
            });
            m = std::move(next).item(menu::PopupMenuItem::submenu_item(entry.label, submenu));
            continue;
        }
        // Straight to the view's host: the palette's way through the dialog's gate would
        // refuse it while the view shows.
        auto run = [owner, window, entry, row](const menu::MenuClick&, menu::MenuHost&, gui::App& a) {
            // The window is looked up by id on the click, since the item may not hold a pointer to
            // a window that can close; if it is gone, nothing runs.
            if (gui::Window* w = a.window(window))
                run_view_action(owner, entry, row, *w, a);
        };
        // Whether the item is enabled is fixed when the menu is built; run_view_action still
        // resolves the command on the click.
        m = std::move(next).item(menu::PopupMenuItem::item(entry.label).set_disabled(!view_action_runs(ostrel, entry)).on_click(std::move(run)));
    }
    return m;
}

// Returns null unless the dialog shows a quick input that is a pick and has a view, so callers may
// dereference state().view. The pointer is owned by the modal state and is valid only while that
// stays in place.
const dialogs::QuickInput* shown_view_input(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    if (!quick || !quick->input || !quick->input->is_pick() || !quick->input->state().view)
        return nullptr;
    return quick->input.get();
}

std::optional<std::string> shown_extension_view(const Ostrel& ostrel)
{
    const dialogs::QuickInput* input = shown_view_input(ostrel);
    return input ? input->state().view : std::nullopt;
}

std::vector<hosts::MenuEntry> view_title_entries(const Ostrel& ostrel, std::string_view view, const gui::App& app)
{
    if (!ostrel.vscode)
        return {};
    Value context = vscode_context(ostrel, app);
    // Both keys get the same id, so when-clauses that ask for the focused view hold as well;
    // unlike for rows, no "viewItem" is set.
    context["view"] = std::string(view);
    context["focusedView"] = std::string(view);
    return extension_menu_entries(ostrel, context, "view/title");
}

std::function<gui::AnyElement()> view_title_actions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto view = shown_extension_view(ostrel);
    if (!view)
        return {};
    auto entries = view_title_entries(ostrel, *view, cx.app());
    if (entries.empty())
        return {};
    std::vector<hosts::MenuEntry> shown, overflow;
    // Only entries that have a command and are in "navigation" become buttons. A submenu in that
    // group goes to the overflow, since a button could not open it.
    for (auto& entry : entries)
        (entry.command && entry.group == inline_group ? shown : overflow).push_back(std::move(entry));
    // A copy from before the flag is cleared; its `built` pointer still refers to the same bool as
    // the window's state.
    ViewTitleMenu opening = ostrel.view_title;
    // Cleared so that the request opens the menu in this frame only.
    ostrel.view_title.open = false;
    std::shared_ptr<bool> built = opening.built;
    std::vector<hosts::MenuEntry> listed = overflow;
    // With buttons A and overflow B, C, the key menu lists A, B, C, while "More Actions…" lists B,
    // C because A is already on the title.
    if (opening.everything) {
        listed = shown;
        listed.insert(listed.end(), overflow.begin(), overflow.end());
    }
    auto weak = cx.weak_entity();
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    // Captures the theme by reference, so it is for use within this function only; the click
    // handlers are attached by the callers.
    auto button = [&](gui::ElementId id, const std::string& label, bool enabled) {
        return gui::div()
            .id(std::move(id))
            .role(gui::AccessibleRole::Button)
            .aria_label(label)
            .padding(gui::rems(0.25f))
            .rounded(gui::px(3))
            .text_color(theme.color(enabled ? ColorSlot::Foreground : ColorSlot::MutedForeground))
            .child(panels::safe_display_name(label).view());
    };
    auto row = gui::h_flex().gap(gui::px(4)).items_center();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        bool runs = view_action_runs(ostrel, shown[i]);
        row.child(button(gui::ElementId("view-title-action", static_cast<std::int64_t>(i)), shown[i].label, runs)
                      .cursor_pointer()
                      .on_click([weak, runs, entry = shown[i]](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                          if (runs)
                              run_view_action(weak, entry, std::nullopt, w, app);
                      }));
    }
    if (!overflow.empty())
        row.child(button(gui::ElementId("view-title-more"), "More Actions…", true)
                      .cursor_pointer()
                      .on_click([weak](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                          if (auto strong = weak.upgrade())
                              strong->update(app, [](Ostrel& o, gui::Context<Ostrel>& c) {
                                  // Sets flags only; the menu itself opens when view_title_actions
                                  // runs for the next frame.
                                  o.view_title.open = true;
                                  o.view_title.everything = false;
                                  c.notify();
                              });
                      }));
    auto owner = weak;
    gui::WindowId window_id = window.id();
    // The row sits in a shared pointer because std::function needs a target it can copy. The call
    // moves the div out of it, so each returned function is good for one title bar and a new one
    // is made per frame.
    return [row = std::make_shared<gui::Div>(std::move(row)), listed = std::move(listed), open = opening.open, owner, built, window_id]() mutable {
        // The menu wraps the whole row of buttons. The key request is dropped when nothing is
        // listed, so no empty menu opens.
        return gui::AnyElement(menu::ContextMenu(gui::ElementId("view-title-menu"), gui::AnyElement(std::move(*row)))
                                   .open_by_key(open && !listed.empty())
                                   .menu([listed, owner, built, window_id](menu::PopupMenu m, gui::Window&, gui::Context<menu::PopupMenu>& cx) {
                                       *built = true;
                                       auto strong = owner.upgrade();
                                       return strong ? append_view_actions(std::move(m), strong->read(cx.app()), listed, std::nullopt, owner, window_id, cx.app()) : m;
                                   }));
    };
}

bool view_title_menu_has_keys(const Ostrel& ostrel, gui::Window& window, const gui::App& app)
{
    const std::shared_ptr<bool>& built = ostrel.view_title.built;
    if (!*built)
        return false;
    const auto& input = ostrel.modal.input;
    // With the view gone, no field, or the focus back in the field, the menu is over. Clearing the
    // flag makes later calls return false at once until a menu is built again; it can be written
    // through the const Ostrel because the bool lies behind a shared pointer.
    if (!shown_extension_view(ostrel) || !input || window.input().is_focused(input->read(app).focus_handle())) {
        *built = false;
        return false;
    }
    return true;
}

bool view_title_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    // The modifiers must match exactly: Ctrl+Shift+F10 is not taken, and neither is the Menu key
    // with any modifier held.
    bool shift_f10 = keystroke.key == "f10" && m.shift && !m.control && !m.alt && !m.platform;
    bool menu_key = keystroke.key == "menu" && !m.any();
    if (!shift_f10 && !menu_key)
        return false;
    // On a row with actions the key opens the row's menu.
    if (view_row_menu_key(ostrel, cx))
        return true;
    auto view = shown_extension_view(ostrel);
    // Returning false leaves the key unhandled when there would be nothing to list.
    if (!view || view_title_entries(ostrel, *view, cx.app()).empty())
        return false;
    // The title's buttons cannot be counted on from the keyboard here, so `everything` is set to
    // list them too, where "More Actions…" clears it.
    ostrel.view_title.open = true;
    ostrel.view_title.everything = true;
    cx.notify();
    return true;
}

} // namespace app::window
