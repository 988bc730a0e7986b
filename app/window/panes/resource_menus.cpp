/*
 * Builds the context menus that extensions contribute for files and editors, and runs the entry
 * chosen. prepare_resource_menu resolves a target and leaves its entries in
 * resource_menus.pending, from which the menu made by with_resource_menu is filled when it opens,
 * by right click or through resource_menu_key. The entries carry the pane and the target, not the
 * resolved files, and run_resource_command resolves them again before it runs anything. There is
 * one pending menu for both panes, so it records which pane it belongs to.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/panes/resource_menus.hpp"

#include <algorithm>

#include "app/commands/resource_menus.hpp"
#include "app/commands/when_context.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-components/menu/context_menu.hpp"

namespace app::window {

namespace {

using base::json::Value;
namespace fs = std::filesystem;
namespace menu = ui_components::menu;

// Every target that is not an editor gets the explorer menu.
const char* menu_id_for(const commands::Target& target)
{
    return std::holds_alternative<commands::Target::Editor>(target.value) ? "editor/context" : "explorer/context";
}

// Turns a target into the resource it stands for at this moment. It is called both when the menu
// is built and when an entry runs, and the two results may differ.
std::optional<commands::ResolvedResource> resolve(Ostrel& ostrel, std::size_t pane, const commands::Target& target)
{
    // The range test must come first, as `pane` is used as an index right after it.
    if (pane > 1 || !ostrel.panes.panes[pane].active_tab())
        return std::nullopt;
    if (const auto* explorer = std::get_if<commands::Target::Explorer>(&target.value)) {
        const panels::LocationList* list = ostrel.pane_location_list(pane);
        return list ? commands::resolve_explorer_target(*list, *explorer) : std::nullopt;
    }
    // std::get throws for any other alternative, so a new kind of target needs its own branch
    // above.
    const auto& editor = std::get<commands::Target::Editor>(target.value);
    auto id = ostrel.panes.panes[pane].active_tab()->editor_id();
    const editor::EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    std::optional<fs::path> path;
    // An archive member or a document without a path leaves `path` empty, and the resolver then
    // gets only the id.
    if (document && !document->member && !document->path.empty())
        path = document->path;
    return commands::resolve_editor_target(id, path, editor);
}

// The palette's context with the keys of the resource the menu is for.
Value resource_context(const Ostrel& ostrel, const commands::ResolvedResource& resource, const gui::App& app)
{
    // The general context comes first, so the resource keys set below replace any of the same
    // name.
    Value context = vscode_context(ostrel, app);
    const fs::path& path = resource.path;
    context["resourceScheme"] = "file";
    // For /src/a.tar.gz the file name is a.tar.gz, the directory /src and the extension .gz, the
    // last suffix alone. A name such as .bashrc has an empty extension.
    context["resourcePath"] = path.string();
    context["resourceFilename"] = path.filename().string();
    context["resourceDirname"] = path.parent_path().string();
    context["resourceExtname"] = path.extension().string();
    commands::WhenContext keys = commands::WhenContext::object();
    // The count is the size of the selection for an explorer target and 1 for an editor.
    commands::apply_resource_menu_keys(keys, resource.kind, resource.folder,
        resource.kind == commands::MenuTargetKind::Explorer ? resource.selection.size() : 1);
    for (const auto& [key, value] : keys.items())
        context[key] = Value(value);
    return context;
}

} // namespace

// Empty when there is no extension support, when the target no longer resolves, or when no entry
// applies; callers need not tell these apart.
std::vector<hosts::MenuEntry> resource_menu_entries(Ostrel& ostrel, std::size_t pane, const commands::Target& target,
                                                    const gui::App& app)
{
    if (!ostrel.vscode)
        return {};
    auto resource = resolve(ostrel, pane, target);
    if (!resource)
        return {};
    return extension_menu_entries(ostrel, resource_context(ostrel, *resource, app), menu_id_for(target));
}

bool prepare_resource_menu(Ostrel& ostrel, std::size_t pane, const commands::Target& target, const gui::App& app)
{
    auto entries = resource_menu_entries(ostrel, pane, target, app);
    if (entries.empty()) {
        // Drops an earlier menu, which would otherwise be shown for a target it was not built for.
        ostrel.resource_menus.pending.reset();
        return false;
    }
    // Pane, target and entries are stored together, so the menu opened later does not depend on
    // where the cursor is by then.
    ostrel.resource_menus.pending = PendingResourceMenu { pane, target, std::move(entries) };
    return true;
}

// Calls itself for submenus, handing the same pane and target down to every level.
menu::PopupMenu append_resource_menu_entries(menu::PopupMenu menu, std::size_t pane, const commands::Target& target,
    const std::vector<hosts::MenuEntry>& entries, gui::App& app)
{
    // Null until the first entry. Groups a, a, b added to an empty menu give one separator, before
    // b; added to a menu that already has items they give another before the first a.
    const std::string* group = nullptr;
    for (const hosts::MenuEntry& entry : entries) {
        // Through a second value: the builder returns the menu itself.
        menu::PopupMenu next = (!group || *group != entry.group) && !menu.items().empty() ? std::move(menu).separator()
                                                                                           : std::move(menu);
        group = &entry.group;
        if (entry.command) {
            // The target travels with the action, so the files are looked up when the entry is
            // chosen.
            commands::ResourceCommand action { static_cast<std::uint32_t>(pane), target, *entry.command };
            menu = std::move(next).item(
                menu::PopupMenuItem::item(entry.label).set_disabled(!entry.enabled).set_action(gui::Action(std::move(action))));
        } else {
            // An entry without a command is a submenu. The nested call has its own `group`, so
            // separators are worked out for each level separately.
            auto children = entry.children;
            auto submenu = menu::PopupMenu::build(app, [&](menu::PopupMenu m, gui::Context<menu::PopupMenu>& cx) {
                return append_resource_menu_entries(std::move(m), pane, target, children, cx.app());
            });
            menu = std::move(next).item(menu::PopupMenuItem::submenu_item(entry.label, submenu));
        }
    }
    return menu;
}

// Looks only at whether an enabled extension names the menu. True does not promise entries:
// prepare_resource_menu can still come out empty for a given target.
bool has_resource_menu_contributions(const Ostrel& ostrel, std::string_view menu_id)
{
    if (!ostrel.vscode)
        return false;
    return std::any_of(ostrel.vscode->installed.begin(), ostrel.vscode->installed.end(), [&](const hosts::HostExtension& e) {
        return enabled_extension(ostrel, e) && e.menus.contains(std::string(menu_id));
    });
}

// Wraps the panel twice: an inner mouse handler that holds back right clicks with no menu
// prepared, and around it the context menu itself.
gui::AnyElement with_resource_menu(gui::AnyElement panel, std::size_t pane, gui::WeakEntity<Ostrel> weak, Ostrel& ostrel)
{
    gui::AnyElement guarded(gui::interactive(std::move(panel))
            .on_mouse([weak](const gui::PlatformInput& event, bool over, gui::DispatchContext& cx) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (cx.phase() != gui::DispatchPhase::Bubble || !over || !down || down->button != gui::MouseButton::Right)
                    return;
                // Stays false when the window state is gone, and the click is then stopped as
                // well.
                bool ready = false;
                if (auto strong = weak.upgrade(); strong && cx.app())
                    strong->update(*cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
                        // Reading the flag clears it, so one preparation lets one right click
                        // through.
                        ready = std::exchange(o.resource_menus.prepared, false);
                    });
                if (!ready)
                    cx.stop_propagation();
            }));
    // Cleared as it is read, so a key press opens the menu for one render and not at each redraw
    // after it.
    bool by_key = std::exchange(ostrel.resource_menus.open_by_key[pane], false);
    return gui::AnyElement(menu::ContextMenu(gui::ElementId("resource-menu", static_cast<std::int64_t>(pane)), std::move(guarded))
            .open_by_key(by_key)
            .menu([weak, pane](menu::PopupMenu m, gui::Window&, gui::Context<menu::PopupMenu>& cx) {
                // A weak handle, so that a menu left open does not keep the window state alive.
                auto strong = weak.upgrade();
                if (!strong)
                    return m;
                const auto& pending = strong->read(cx.app()).resource_menus.pending;
                // The pending entries may belong to the other pane; the menu is then returned as
                // it came.
                if (!pending || pending->pane != pane)
                    return m;
                return append_resource_menu_entries(std::move(m), pending->pane, pending->target, pending->entries, cx.app());
            }));
}

// Opens the menu for the entry under the cursor on Shift+F10 or the menu key. True only when a
// menu was prepared.
bool resource_menu_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    bool shift_f10 = keystroke.key == "f10" && m.shift && !m.control && !m.alt && !m.platform;
    bool menu_key = keystroke.key == "menu" && !m.any();
    if (!shift_f10 && !menu_key)
        return false;
    std::size_t pane = ostrel.panes.layout.active_pane;
    const panels::FolderView* view = ostrel.pane_folder_view(pane);
    // The contribution test is the cheaper one and spares resolving the target when no extension
    // adds to this menu.
    if (!view || view->entries->empty() || !has_resource_menu_contributions(ostrel, "explorer/context"))
        return false;
    commands::Target target { commands::Target::Explorer { view->view_id, view->generation, view->cursor } };
    if (!prepare_resource_menu(ostrel, pane, target, cx.app()))
        return false;
    // Set only once the entries are pending; with_resource_menu takes the flag at the next render,
    // which the notify asks for.
    ostrel.resource_menus.open_by_key[pane] = true;
    cx.notify();
    return true;
}

void run_resource_command(Ostrel& ostrel, const commands::ResourceCommand& action, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    // Nothing runs while an overlay or the URL prompt is open, even if the action was sent from a
    // menu opened earlier.
    if (ostrel.modal.surface.has_overlay() || ostrel.url_prompt_open || !ostrel.vscode || action.pane > 1)
        return;
    // The folder or the active tab may have changed since the menu was built, and a target that no
    // longer resolves is dropped.
    auto resource = resolve(ostrel, action.pane, action.target);
    if (!resource)
        return;
    auto arguments = commands::menu_arguments(*resource);
    if (!arguments)
        return;
    // Comes after the checks on the resource, so an action dropped by them leaves the active pane
    // as it was.
    ostrel.activate_pane(action.pane, cx);
    auto [owner, command] = contributed_command(ostrel, action.command);
    if (!owner)
        return;
    const auto& trusted_folders = ostrel.settings.settings.trusted_folders;
    // The resource and every selected path must lie in the listed folders: one outside out of
    // three makes this false. With an empty selection all_of is true and the resource's path
    // decides alone.
    bool trusted = settings::path_in_folder_list(trusted_folders, resource->path)
        && std::all_of(resource->selection.begin(), resource->selection.end(),
            [&](const fs::path& path) { return settings::path_in_folder_list(trusted_folders, path); });
    // An extension that declares support for untrusted folders runs regardless. For others the
    // trust command opens instead, and the chosen command is not run afterwards.
    if (!trusted && !owner->untrusted_supported) {
        run_command(ostrel, "manage-workspace-trust", window, cx);
        return;
    }
    run_vscode_command(ostrel, command->action_id, window, cx, *arguments);
}

} // namespace app::window
