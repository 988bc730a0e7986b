/*
 * Turns the commands contributed for a view's rows into buttons on the row, a right-press menu and
 * a key menu. For each frame set_view_row_actions evaluates the entries and leaves two closures in
 * the surface data, which the surface calls with a row index. The key handler opens nothing
 * itself: it stores the row's id in view_title.row_by_key and asks for a new frame, and the next
 * set_view_row_actions takes the id and opens that row's menu. Menu items and clicks go through
 * append_view_actions and run_view_action, shared with the title menu, as is the view_title.built
 * flag.
 */
#include "app/window/extensions/view_item_menus.hpp"

#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/dialogs/quick_input.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/panels/display.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/extensions/extension_menus.hpp"
#include "app/window/extensions/view_title_menus.hpp"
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

constexpr std::string_view inline_group = "inline";

using Entries = std::vector<hosts::MenuEntry>;

// An entry without a command is a submenu; it cannot be a button, so it goes to the menu even when
// its group is "inline".
bool is_inline(const hosts::MenuEntry& entry) { return entry.command && entry.group == inline_group; }

// What one row offers: its inline buttons, the entries of its right-press menu, and all of
// them in the order its key menu lists them.
struct RowActions {
    Entries buttons;
    Entries pressed;
    Entries keyed;
};

// Keeps the incoming order within each part. For A (inline), B (another group), C (inline) the
// buttons are A, C, the right-press menu is B, and the key menu is A, C, B.
RowActions split(Entries entries)
{
    RowActions out;
    for (auto& entry : entries)
        (is_inline(entry) ? out.buttons : out.pressed).push_back(std::move(entry));
    // Copied only after the loop, since the entries are moved into the two parts first.
    out.keyed = out.buttons;
    out.keyed.insert(out.keyed.end(), out.pressed.begin(), out.pressed.end());
    return out;
}

} // namespace

std::vector<hosts::MenuEntry> view_item_entries(
    const Ostrel& ostrel, std::string_view view, const std::optional<std::string>& item, const gui::App& app)
{
    if (!ostrel.vscode)
        return {};
    Value context = vscode_context(ostrel, app);
    context["view"] = std::string(view);
    context["focusedView"] = std::string(view);
    // A row without a context value leaves "viewItem" unset, which is not the same as setting it
    // to an empty string.
    if (item)
        context["viewItem"] = *item;
    return extension_menu_entries(ostrel, context, "view/item/context");
}

void set_view_row_actions(dialogs::SurfaceViewData& data, Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Cleared before any early return, so that closures made for an earlier view or an earlier set
    // of rows never stay in the data.
    data.row_actions = {};
    data.row_menu = {};
    // Taken out even when no view is shown, so one key press opens a menu in one frame at most and
    // an outdated request cannot open one later.
    std::optional<std::string> opening = std::exchange(ostrel.view_title.row_by_key, std::nullopt);
    const dialogs::QuickInput* input = shown_view_input(ostrel);
    if (!input || !ostrel.vscode)
        return;
    // Dereferencing is allowed because shown_view_input returns only picks whose view is set.
    const std::string& view = *input->state().view;
    // One evaluation per context value: a tree's rows share a few.
    std::map<std::optional<std::string>, std::shared_ptr<const RowActions>> by_context;
    // Kept in the order of input->rows(), because the surface asks by index. Rows with the same
    // context value share one RowActions, and the shared pointers keep it alive inside the
    // closures.
    auto rows = std::make_shared<std::vector<std::pair<std::string, std::shared_ptr<const RowActions>>>>();
    bool any = false;
    for (const auto& row : input->rows()) {
        auto found = by_context.find(row.context);
        if (found == by_context.end())
            found = by_context
                        .emplace(row.context,
                            std::make_shared<const RowActions>(
                                split(view_item_entries(ostrel, view, row.context, cx.app()))))
                        .first;
        // The key list contains the buttons and the menu entries, so testing it alone covers both.
        any = any || !found->second->keyed.empty();
        rows->emplace_back(row.id, found->second);
    }
    if (!any)
        return;

    auto weak = cx.weak_entity();
    gui::WindowId window_id = window.id();
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    gui::Hsla enabled_color = theme.color(ColorSlot::Foreground);
    gui::Hsla disabled_color = theme.color(ColorSlot::MutedForeground);
    // Which buttons can run is known now; the menus ask again when they open.
    auto runs = std::make_shared<std::map<const hosts::MenuEntry*, bool>>();
    // The map is keyed by the entry's address. That holds because the RowActions are const and are
    // kept alive by `rows`, which the closure captures together with `runs`.
    for (const auto& [context, actions] : by_context)
        for (const auto& entry : actions->buttons)
            (*runs)[&entry] = view_action_runs(ostrel, entry);
    data.row_actions
        = [rows, runs, weak, enabled_color, disabled_color](std::size_t i) -> std::optional<gui::AnyElement> {
        if (i >= rows->size() || (*rows)[i].second->buttons.empty())
            return std::nullopt;
        const auto& [row_id, actions] = (*rows)[i];
        auto strip = gui::h_flex().gap(gui::px(4)).padding_x(gui::px(4)).items_center();
        for (std::size_t n = 0; n < actions->buttons.size(); ++n) {
            const hosts::MenuEntry& entry = actions->buttons[n];
            // Every button of every context was entered above, so this lookup finds an entry and
            // does not insert one.
            bool can_run = (*runs)[&entry];
            strip.child(gui::div()
                            .id(gui::ElementId(fmt::format("view-item-action-{}-{}", i, n)))
                            .role(gui::AccessibleRole::Button)
                            .aria_label(entry.label)
                            .padding_x(gui::rems(0.25f))
                            .rounded(gui::px(3))
                            .cursor_pointer()
                            .text_color(can_run ? enabled_color : disabled_color)
                            .child(panels::safe_display_name(entry.label).view())
                            .on_click([weak, can_run, entry, row = row_id](
                                          const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                                // A button that cannot run is still drawn, in the muted colour,
                                // and swallows its click. The closure holds copies of the entry
                                // and the row id, so it does not depend on later frames.
                                if (can_run)
                                    run_view_action(weak, entry, row, w, app);
                            }));
        }
        return gui::AnyElement(std::move(strip));
    };

    Entries title = view_title_entries(ostrel, view, cx.app());
    std::string heading = input->title_text();
    std::shared_ptr<bool> built = ostrel.view_title.built;
    data.row_menu = [rows, opening, title, heading, built, weak, window_id](std::size_t i, gui::AnyElement element) {
        if (i >= rows->size())
            return element;
        const auto& [row_id, actions] = (*rows)[i];
        // Matched by id and not by index, so the request still finds its row if the rows have
        // moved since the key press.
        bool by_key = opening && *opening == row_id;
        // A right press offers what the row does not show as buttons; a key, everything.
        const Entries& listed = by_key ? actions->keyed : actions->pressed;
        // A row with inline buttons only has nothing for a right press, so it is returned bare,
        // without a menu around it.
        if (listed.empty())
            return element;
        Entries titled = by_key ? title : Entries {};
        auto build = [listed, titled, heading, row = row_id, built, weak, window_id](
                         menu::PopupMenu m, gui::Window&, gui::Context<menu::PopupMenu>& cx) {
            *built = true;
            // The closure holds the window's state weakly; if that is gone when the menu opens,
            // the menu stays empty.
            auto strong = weak.upgrade();
            if (!strong)
                return m;
            // The list of entries is fixed from the frame, but append_view_actions checks against
            // the current state whether each of them can run.
            const Ostrel& o = strong->read(cx.app());
            m = append_view_actions(std::move(m), o, listed, row, weak, window_id, cx.app());
            if (titled.empty())
                return m;
            // The view's own actions, which the row's menu would otherwise hide from the keys.
            auto submenu = menu::PopupMenu::build(cx.app(), [&](menu::PopupMenu sub, gui::Context<menu::PopupMenu>& c) {
                // No row is passed, so the title actions in this submenu run for the view as a
                // whole.
                return append_view_actions(std::move(sub), o, titled, std::nullopt, weak, window_id, c.app());
            });
            return std::move(m).separator().item(menu::PopupMenuItem::submenu_item(heading, submenu));
        };
        return gui::AnyElement(
            menu::ContextMenu(gui::ElementId("view-item-menu", static_cast<std::int64_t>(i)), std::move(element))
                .open_by_key(by_key)
                .menu(std::move(build)));
    };
}

// Returning false leaves the key to view_title_menu_key, which then tries the view's title
// actions.
bool view_row_menu_key(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    const dialogs::QuickInput* input = shown_view_input(ostrel);
    if (!input || !input->active())
        return false;
    for (const auto& row : input->rows()) {
        if (row.id != *input->active())
            continue;
        // Checked before the request is stored, so a row without actions does not use up the key.
        if (view_item_entries(ostrel, *input->state().view, row.context, cx.app()).empty())
            return false;
        ostrel.view_title.row_by_key = row.id;
        cx.notify();
        return true;
    }
    return false;
}

} // namespace app::window
